/*
 * Draws a curve from the local origin to EndObject. OnUpdate compares the end's position with
 * m_kEnd, the one last drawn, and calls Refresh when they differ enough. Refresh stores the new
 * end, derives a control point through GetVerticalDir, samples the curve and replaces the line's
 * points. OnEnable refreshes without the comparison, so a curve is built even if the end has not
 * moved.
 */
#include "widgets/custom_line_render.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/line_renderer.h"

SHELL_REGISTER_COMPONENT(CustomLineRender);

std::vector<Vec3> CustomLineRender::BezierUtils::GetBeizerList(Vec3 startPoint, Vec3 controlPoint, Vec3 endPoint,
                                                               int segmentNum) {
  if (segmentNum < 0) throw std::invalid_argument("a Bezier list needs 0 or more segments, got " + std::to_string(segmentNum));
  std::vector<Vec3> points(static_cast<std::size_t>(segmentNum) + 1);
  points[0] = startPoint;
  // With segmentNum 0 the loop is skipped, which avoids dividing by zero and leaves just the start
  // point.
  for (int i = 1; i <= segmentNum; ++i)
    points[static_cast<std::size_t>(i)] = CalculateCubicBezierPoint(
        static_cast<float>(i) / static_cast<float>(segmentNum), startPoint, controlPoint, endPoint);
  return points;
}

Vec3 CustomLineRender::BezierUtils::CalculateCubicBezierPoint(float t, Vec3 p0, Vec3 p1, Vec3 p2) {
  const float u = 1 - t;
  const float a = u * u, b = (u + u) * t, c = t * t;
  return {a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y, a * p0.z + b * p1.z + c * p2.z};
}

Vec3 CustomLineRender::GetVerticalDir(Vec3 dir) noexcept {
  // Of the two quarter turns this takes the one that does not point down: (3, 4) becomes (-4, 3)
  // and (-3, 4) becomes (4, 3).
  if (dir.x >= 0) return {-dir.y, dir.x, dir.z};
  return {dir.y, -dir.x, dir.z};
}

void CustomLineRender::OnEnable() {
  if (!m_kLineRender) m_kLineRender = GetComponent<LineRenderer>();
  if (Reset && EndObject) EndObject->SetLocalPosition({0, 0, 0});
  Refresh();
}

void CustomLineRender::OnUpdate() {
  if (!EndObject) return;
  const Vec3 e = EndObject->LocalPosition();
  const float dx = m_kEnd.x - e.x, dy = m_kEnd.y - e.y, dz = m_kEnd.z - e.z;
  if (dx * dx + dy * dy + dz * dz < kMoveEpsilonSq) return;
  Refresh();
}

void CustomLineRender::Refresh() {
  // Without an end or a line there is nothing to draw (a half-built object).
  if (!EndObject || !m_kLineRender) return;
  const Vec3 e = EndObject->LocalPosition();
  m_kEnd = e;
  const Vec3 side = GetVerticalDir(e);
  // With the end at (500, 0, 0) and both offsets 0.5, side is (0, 500, 0) and k = 0.5 * 500 / 1000
  // = 0.25, so control is (250, 125, 0).
  const float k = Offset2 * std::min(std::fabs(e.x), kMaxReach) / 1000;
  const Vec3 control{side.x * k + e.x * Offset1, side.y * k + e.y * Offset1, side.z * k + e.z * Offset1};
  const std::vector<Vec3> points = BezierUtils::GetBeizerList({0, 0, 0}, control, e, PointCount);
  m_kLineRender->SetPositionCount(PointCount + 1);
  for (int i = 0; i <= PointCount; ++i) m_kLineRender->SetPosition(i, points[static_cast<std::size_t>(i)]);
}

void CustomLineRender::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.Read("Reset", Reset);
  read.ReadObject("EndObject", EndObject);
  read.Read("PointCount", PointCount);
  if (PointCount < 0) read.Fail("PointCount", "must be 0 or more, got " + std::to_string(PointCount));
  read.Read("Offset1", Offset1);
  read.Read("Offset2", Offset2);
}
