/*
 * Maps between a display's pixels and the world through an orthographic view. PixelRect() turns
 * the fractional viewport into pixels, UnitsPerPixel() derives the scale from it, and both point
 * conversions combine that scale with the object's world position. Nothing is cached, so a resized
 * display or a moved object counts from the next call.
 */
#include "engine/ui/camera.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/display.h"

SHELL_REGISTER_COMPONENT(Camera);

void Camera::SetRect(RectF viewport) {
  if (viewport == m_Rect) return;
  m_Rect = viewport;
}

void Camera::SetTargetDisplay(int display) {
  if (display < 0 || display >= Display::kMaxDisplays)
    throw std::invalid_argument("Camera::SetTargetDisplay: no display " + std::to_string(display));
  m_TargetDisplay = display;
}

void Camera::SetOrthographicSize(float size) {
  // Written as a negation so that NaN is refused too.
  if (!(size > 0))
    throw std::invalid_argument("Camera::SetOrthographicSize: the size must be above 0, got " + std::to_string(size));
  m_OrthographicSize = size;
}

RectF Camera::PixelRect() const {
  const Vec2 display = Display(m_TargetDisplay).RenderingSize();
  const float x0 = std::clamp(m_Rect.xMin(), 0.0f, 1.0f), x1 = std::clamp(m_Rect.xMax(), 0.0f, 1.0f);
  const float y0 = std::clamp(m_Rect.yMin(), 0.0f, 1.0f), y1 = std::clamp(m_Rect.yMax(), 0.0f, 1.0f);
  // A viewport wholly off the display clamps to one edge, 1.2 to 1.5 becoming 1 to 1. The result
  // has zero size, which UnitsPerPixel() turns into 0.
  if (x1 <= x0 || y1 <= y0) return {x0 * display.x, y0 * display.y, 0, 0};
  return RectF::MinMax({x0 * display.x, y0 * display.y}, {x1 * display.x, y1 * display.y});
}

float Camera::UnitsPerPixel() const {
  const RectF pixels = PixelRect();
  return pixels.height > 0 && pixels.width > 0 ? 2 * m_OrthographicSize / pixels.height : 0;
}

bool Camera::ScreenToWorldPoint(Vec2 screenPoint, Vec3& world) const {
  const float unit = UnitsPerPixel();
  auto object = ObjectPtr();
  if (unit == 0 || !object) return false;
  // On a full 1280x720 view of size 5, the point (640, 720) is 360 pixels above the centre, and
  // 360 * 10 / 720 puts it 5 units above the camera.
  const Vec2 offset = (screenPoint - PixelRect().Center()) * unit;
  world = object->WorldPosition() + Vec3{offset.x, offset.y, 0};
  return true;
}

bool Camera::WorldToScreenPoint(Vec3 world, Vec2& screenPoint) const {
  const float unit = UnitsPerPixel();
  auto object = ObjectPtr();
  // Also keeps 1 / unit below from dividing by zero.
  if (unit == 0 || !object) return false;
  const Vec3 offset = world - object->WorldPosition();
  screenPoint = PixelRect().Center() + Vec2{offset.x, offset.y} * (1 / unit);
  return true;
}

std::vector<std::shared_ptr<Camera>> Camera::AllCameras() {
  std::vector<std::shared_ptr<Camera>> cameras;
  for (const auto& root : Engine::Current().GetScene().Roots())
    for (auto& camera : root->GetComponentsInChildren<Camera>())
      if (camera->IsActiveAndEnabled()) cameras.push_back(std::move(camera));
  // Stable, so cameras of equal depth stay in the scene order they were collected in.
  std::stable_sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a->Depth() < b->Depth(); });
  return cameras;
}

void Camera::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.Read("rect", m_Rect);
  read.Read("depth", m_Depth);
  // The local keeps the field unchanged when Read() returns false.
  if (int display = 0; read.Read("targetDisplay", display)) {
    if (display < 0 || display >= Display::kMaxDisplays)
      read.Fail("targetDisplay", "must be 0 to " + std::to_string(Display::kMaxDisplays - 1) + ", got " + std::to_string(display));
    m_TargetDisplay = display;
  }
  if (float size = 0; read.Read("orthographicSize", size)) {
    if (!(size > 0)) read.Fail("orthographicSize", "must be above 0, got " + std::to_string(size));
    m_OrthographicSize = size;
  }
}
