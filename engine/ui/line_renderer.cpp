#include "engine/ui/line_renderer.h"

#include <stdexcept>
#include <string>

#include "engine/component_registry.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(LineRenderer);

std::size_t LineRenderer::Checked(int index) const {
  if (index < 0 || index >= PositionCount())
    throw std::out_of_range("LineRenderer: point " + std::to_string(index) + " of " + std::to_string(PositionCount()));
  return static_cast<std::size_t>(index);
}

void LineRenderer::SetPositionCount(int count) {
  if (count < 0) throw std::invalid_argument("LineRenderer: a point count cannot be negative, got " + std::to_string(count));
  if (count == PositionCount()) return;
  m_Positions.resize(static_cast<std::size_t>(count));
  ++m_Version;
}

Vec3 LineRenderer::GetPosition(int index) const { return m_Positions[Checked(index)]; }

void LineRenderer::SetPosition(int index, Vec3 position) { SetField(m_Positions[Checked(index)], position); }

void LineRenderer::SetPositions(std::vector<Vec3> positions) {
  if (positions == m_Positions) return;
  m_Positions = std::move(positions);
  ++m_Version;
}

void LineRenderer::SetStartWidth(float width) { SetField(m_StartWidth, width); }
void LineRenderer::SetEndWidth(float width) { SetField(m_EndWidth, width); }
void LineRenderer::SetWidth(float width) {
  SetStartWidth(width);
  SetEndWidth(width);
}
void LineRenderer::SetStartColor(ColorF color) { SetField(m_StartColor, color); }
void LineRenderer::SetEndColor(ColorF color) { SetField(m_EndColor, color); }
void LineRenderer::SetColor(ColorF color) {
  SetStartColor(color);
  SetEndColor(color);
}

void LineRenderer::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.Read("positions", m_Positions);
  read.Read("startWidth", m_StartWidth);
  read.Read("endWidth", m_EndWidth);
  read.Read("startColor", m_StartColor);
  read.Read("endColor", m_EndColor);
}
