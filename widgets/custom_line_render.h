#pragma once
// CustomLineRender: a curved line from its object's origin to a movable end
// object, drawn through the LineRenderer on the same object: the module's
// "drag an arrow to a target" lines. The curve is a quadratic Bezier whose
// control point sits Offset1 of the way to the end, pushed sideways towards
// +y by Offset2 * min(|end.x|, kMaxReach) / 1000 of the line's length.
//
//   auto curve = arrow->AddComponent<CustomLineRender>();   // beside a LineRenderer
//   curve->EndObject = tip;                                 // a direct child of `arrow`
//   tip->SetLocalPosition({500, 0, 0});                     // redrawn in the next frame
//
// The end is the end object's local position, used as a point in the line's
// own space. The curve is rebuilt when the component is enabled (after
// moving the end back to the origin when Reset is on) and in each update
// hook in which the end moved by kMoveEpsilonSq (squared) or more since the
// last rebuild. The line gets PointCount + 1 points.
//
// Settings: "Reset", "EndObject" (an object path), "PointCount", "Offset1",
// "Offset2". A negative PointCount is a configuration error (the rebuild
// throws std::invalid_argument). Main thread only.
//
// Cost: one distance check per update hook; a rebuild evaluates PointCount + 1
// curve points and replaces the line's points (one allocation), and the line
// rebuilds its mesh in O(points) in the next rebuild step.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"
#include "engine/component.h"

class LineRenderer;
class SceneObject;

class CustomLineRender : public Component {
 public:
  static constexpr bool kDefaultReset = true;
  static constexpr std::int32_t kDefaultPointCount = 10;
  static constexpr float kDefaultOffset1 = 0.5f;
  static constexpr float kDefaultOffset2 = 0.5f;
  // Horizontal reach past which the sideways push stops growing.
  static constexpr float kMaxReach = 750;
  // A smaller squared move of the end does not redraw.
  static constexpr float kMoveEpsilonSq = 9.9999994e-11f;

  // Samples of a quadratic Bezier curve.
  class BezierUtils {
   public:
    // segmentNum + 1 points at t = i / segmentNum; point 0 is startPoint
    // exactly. A negative segmentNum throws std::invalid_argument.
    [[nodiscard]] static std::vector<Vec3> GetBeizerList(Vec3 startPoint, Vec3 controlPoint, Vec3 endPoint, int segmentNum);

   private:
    // Despite the name, the quadratic curve at t: u = 1 - t,
    // u*u*p0 + ((u + u)*t)*p1 + (t*t)*p2 per axis.
    [[nodiscard]] static Vec3 CalculateCubicBezierPoint(float t, Vec3 p0, Vec3 p1, Vec3 p2);
  };

  bool Reset = kDefaultReset;
  std::shared_ptr<SceneObject> EndObject;
  std::int32_t PointCount = kDefaultPointCount;
  float Offset1 = kDefaultOffset1;
  float Offset2 = kDefaultOffset2;

  // dir turned a quarter turn so that y = |dir.x| (never negative).
  [[nodiscard]] static Vec3 GetVerticalDir(Vec3 dir) noexcept;

  // The end the current curve was drawn for.
  [[nodiscard]] Vec3 DrawnEnd() const noexcept { return m_kEnd; }

 protected:
  void OnEnable() override;
  void OnUpdate() override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  void Refresh();

  std::shared_ptr<LineRenderer> m_kLineRender;
  Vec3 m_kEnd{0, 0, 0};
};
