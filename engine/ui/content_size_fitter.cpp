/*
 * Writes the element's minimum or preferred size back to its own RectTransform, one axis at a
 * time. Setters and enabling only mark the layout dirty; the sizes change later, when the layout
 * rebuild calls Fit for each axis.
 */
#include "engine/ui/content_size_fitter.h"

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/layout_utility.h"
#include "engine/ui/rect_transform.h"

SHELL_REGISTER_COMPONENT(ContentSizeFitter);

void ContentSizeFitter::SetHorizontalFit(FitMode mode) {
  // An unchanged mode returns early, so it causes no layout rebuild.
  if (mode == m_HorizontalFit) return;
  m_HorizontalFit = mode;
  SetLayoutDirty();
}

void ContentSizeFitter::SetVerticalFit(FitMode mode) {
  if (mode == m_VerticalFit) return;
  m_VerticalFit = mode;
  SetLayoutDirty();
}

// Axis 0 is horizontal and 1 vertical; the size is read and written on that axis alone.
void ContentSizeFitter::Fit(int axis) {
  const FitMode mode = axis == 0 ? m_HorizontalFit : m_VerticalFit;
  auto rect = GetComponent<RectTransform>();
  if (mode == FitMode::Unconstrained || !rect) return;
  rect->SetSizeOnAxis(axis, mode == FitMode::MinSize ? LayoutUtility::GetMinSize(*rect, axis)
                                                     : LayoutUtility::GetPreferredSize(*rect, axis));
}

void ContentSizeFitter::OnCreated() {
  CanvasUpdater::Install();
  // Fit has nothing to size without a RectTransform, so one is added when missing.
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
}

void ContentSizeFitter::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  for (auto [key, field] : {std::pair{"horizontalFit", &m_HorizontalFit}, std::pair{"verticalFit", &m_VerticalFit}})
    read.ReadEnum(key, *field,
                  {{"Unconstrained", FitMode::Unconstrained}, {"MinSize", FitMode::MinSize}, {"PreferredSize", FitMode::PreferredSize}});
}
