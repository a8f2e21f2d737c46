// The bezier line: control points and samples for a table of ends, the
// redraw only when the end moves, Reset on enable, and the drawn curve.
#include "widgets/custom_line_render.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "../engine/present/golden.h"
#include "engine/engine.h"
#include "engine/present/software_renderer.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/line_renderer.h"
#include "engine/ui/rect_transform.h"

namespace {

using BezierUtils = CustomLineRender::BezierUtils;

// Compares each component on its own, so a failure shows which axis is off; `what` names the point
// in the message.
void ExpectNear(Vec3 actual, Vec3 expected, const std::string& what, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class BezierLine : public ::testing::Test {
 protected:
  // The line's object with its LineRenderer and an end child; `enable`
  // false builds it disabled.
  void Build(bool reset = true, Vec3 end = {}) {
    Screen::SetSize(400, 240);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    lineObject = SceneObject::Create("Line", canvas);
    lineObject->AddComponent<RectTransform>();
    line = lineObject->AddComponent<LineRenderer>();
    endObject = SceneObject::Create("End", lineObject);
    endObject->SetLocalPosition(end);
    // Reset and EndObject must be set before the curve is first enabled, since enabling draws the
    // line and, with Reset, moves the end. Adding the component to an inactive object holds that
    // back until the SetActive(true) below.
    lineObject->SetActive(false);
    curve = lineObject->AddComponent<CustomLineRender>();
    curve->Reset = reset;
    curve->EndObject = endObject;
    lineObject->SetActive(true);  // enable: the first curve
  }
  // The control point the curve was drawn with: the middle sample of
  // t = 0.5 is (start + 2 control + end) / 4 with start at the origin.
  Vec3 Control(Vec3 end) const {
    // Solves mid = (2 control + end) / 4 for the control point. For the end (500, 0) the middle
    // sample is (250, 62.5), which gives (500 - 250, 125 - 0) = (250, 125). The index PointCount /
    // 2 is t = 0.5 only for an even PointCount, such as the 10 used by the tests that call this.
    const Vec3 mid = line->GetPosition(curve->PointCount / 2);
    return {2 * mid.x - end.x / 2, 2 * mid.y - end.y / 2, 2 * mid.z - end.z / 2};
  }

  Engine engine;
  std::shared_ptr<SceneObject> lineObject, endObject;
  std::shared_ptr<LineRenderer> line;
  std::shared_ptr<CustomLineRender> curve;
};

// Side is the end vector turned by a quarter in the xy plane, to whichever side makes its y
// positive: (500, 0) becomes (0, 500) and (-400, 300) becomes (300, 400). With x = 0 neither turn
// points up, and the expected one is (-300, 0) for (0, 300). The z component is carried over
// unchanged.
struct EndCase {
  const char* Name;
  Vec3 End;
  Vec3 Side;     // GetVerticalDir(end)
  Vec3 Control;  // side * k + end * Offset1
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }
};

class BezierEnds : public BezierLine, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BezierEnds, ControlPointBowsTowardsPositiveY) {
  const EndCase& c = GetParam();
  ExpectNear(CustomLineRender::GetVerticalDir(c.End), c.Side, "side");
  // Built without Reset, which would move the end to the origin and flatten the curve before it
  // could be measured.
  Build(false, c.End);
  // A PointCount of 10 gives 11 positions, as both ends are included. Fatal on a mismatch, because
  // index 10 is read below.
  ASSERT_EQ(line->PositionCount(), 11);
  ExpectNear(line->GetPosition(0), {0, 0, 0}, "start");
  ExpectNear(line->GetPosition(10), c.End, "end");
  ExpectNear(Control(c.End), c.Control, "control");
}

// Offset1 is 0.5 in these rows, and k fits |x| / 2000 up to a limit of 0.375. For UpLeft, k = 400
// / 2000 = 0.2, so the control point is (300, 400) * 0.2 + (-400, 300) * 0.5 = (-140, 230). For x
// = 1000 the quotient would be 0.5, so the limit applies. In the last row k = 0.1 and z is 0.7 +
// 3.5 = 4.2.
INSTANTIATE_TEST_SUITE_P(
    Table, BezierEnds,
    ::testing::Values(EndCase{"Right", {500, 0, 0}, {0, 500, 0}, {250, 125, 0}},   // k = 0.25
                      EndCase{"UpLeft", {-400, 300, 0}, {300, 400, 0}, {-140, 230, 0}},  // k = 0.2
                      EndCase{"FarRightCapsK", {1000, 0, 0}, {0, 1000, 0}, {500, 375, 0}},  // k = 0.375
                      EndCase{"StraightUp", {0, 300, 0}, {-300, 0, 0}, {0, 150, 0}},  // k = 0: straight
                      EndCase{"DownRightKeepsZ", {200, -100, 7}, {100, 200, 7}, {110, -30, 4.2f}}),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.Name); });

TEST(BezierUtilsTest, SamplesOfTheQuadraticCurve) {
  // Sample i lies at t = i / 10, with weights 2t(1 - t) for the control point and t * t for the
  // end. At t = 0.5 these are 0.5 and 0.25, so y = 0.5 * 125 = 62.5.
  const auto points = BezierUtils::GetBeizerList({0, 0, 0}, {250, 125, 0}, {500, 0, 0}, 10);
  ASSERT_EQ(points.size(), 11u);
  ExpectNear(points[5], {250, 62.5f, 0}, "t = 0.5");
  ExpectNear(points[1], {50, 22.5f, 0}, "t = 0.1: 0.18 * control + 0.01 * end");
  // Compared exactly: the last sample has to be the end itself, without rounding error.
  EXPECT_EQ(points[10], (Vec3{500, 0, 0}));
  // A count of 0 leaves no step to divide the curve by; the result is the start point, whatever
  // the control point and the end are.
  const auto one = BezierUtils::GetBeizerList({3, 4, 5}, {9, 9, 9}, {7, 7, 7}, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Vec3{3, 4, 5})) << "the start alone";
  EXPECT_THROW((void)BezierUtils::GetBeizerList({}, {}, {}, -1), std::invalid_argument);
}

TEST_F(BezierLine, RedrawsOnlyWhenTheEndMoves) {
  Build(false, {500, 0, 0});
  // The line's version stands in for a redraw counter: if it is the same after a frame, the
  // positions were not written again.
  const auto version = line->Version();
  endObject->SetLocalPosition({500.000001f, 0, 0});
  engine.Tick(1.0 / 60);
  EXPECT_EQ(line->Version(), version) << "a move below 0.00001 does not redraw";
  endObject->SetLocalPosition({-400, 300, 0});
  engine.Tick(1.0 / 60);
  EXPECT_EQ(curve->DrawnEnd(), (Vec3{-400, 300, 0}));
  ExpectNear(Control({-400, 300, 0}), {-140, 230, 0}, "the new curve");
}

// Reset moves the end object itself to the origin, not just the drawn line. Start, control point
// and end then coincide, and so do all 11 samples.
TEST_F(BezierLine, ResetCollapsesTheLineOnEveryEnable) {
  Build(true, {500, 0, 0});
  EXPECT_EQ(endObject->LocalPosition(), (Vec3{0, 0, 0}));
  ASSERT_EQ(line->PositionCount(), 11);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(line->GetPosition(i), (Vec3{0, 0, 0})) << i;
  endObject->SetLocalPosition({300, 0, 0});
  engine.Tick(1.0 / 60);
  EXPECT_EQ(line->GetPosition(10), (Vec3{300, 0, 0}));
  // Switching the component off and on has to reset just as activating its object does in Build.
  curve->SetEnabled(false);
  curve->SetEnabled(true);
  EXPECT_EQ(line->GetPosition(10), (Vec3{0, 0, 0})) << "shown again: back at the origin";
}

TEST_F(BezierLine, PointCountZeroIsTheOriginAlone) {
  Build(false, {500, 0, 0});
  curve->PointCount = 0;
  // A new PointCount alone does not cause a redraw, as that follows the movement of the end.
  // Moving the end makes the next frame use the new count.
  endObject->SetLocalPosition({100, 0, 0});
  engine.Tick(1.0 / 60);
  ASSERT_EQ(line->PositionCount(), 1);
  EXPECT_EQ(line->GetPosition(0), (Vec3{0, 0, 0}));
}

// EndObject is given as a path to a child that stands after the component in the file, so it can
// be matched only once that child exists. A negative PointCount has to fail while the scene loads,
// not later when the line is drawn.
TEST_F(BezierLine, SceneFileSettings) {
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "L", "components": [
      {"type": "LineRenderer", "settings": {}},
      {"type": "CustomLineRender", "settings": {"Reset": false, "EndObject": "L/E", "PointCount": 4, "Offset1": 0.25, "Offset2": 1}}],
      "children": [{"name": "E", "components": []}]}]})"),
                                                    "inline");
  auto loaded = roots.front()->GetComponent<CustomLineRender>();
  EXPECT_FALSE(loaded->Reset);
  EXPECT_EQ(loaded->EndObject, roots.front()->FindChild("E"));
  EXPECT_EQ(loaded->PointCount, 4);
  EXPECT_EQ(loaded->Offset1, 0.25f);
  EXPECT_EQ(loaded->Offset2, 1);
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "M", "components": [
      {"type": "CustomLineRender", "settings": {"PointCount": -2}}]}]})"),
                                              "inline"),
               std::exception);
}

TEST_F(BezierLine, GoldenCurvesToTheRightAndLeft) {
  // The first curve is drawn here with the default PointCount. The finer one follows at the end of
  // the set-up, when the end is moved by half a unit.
  Build(false, {-170, 90, 0});
  lineObject->GetComponent<RectTransform>()->SetAnchoredPosition({0, -90});
  line->SetWidth(6);
  line->SetStartColor({0.3f, 0.8f, 1, 1});
  line->SetEndColor({1, 0.4f, 0.3f, 1});
  // A second line from the same point, to the right and a little down.
  auto rightObject = SceneObject::Create("RightLine", lineObject->Parent());
  rightObject->AddComponent<RectTransform>()->SetAnchoredPosition({0, -90});
  auto rightLine = rightObject->AddComponent<LineRenderer>();
  rightLine->SetWidth(6);
  rightLine->SetColor({0.5f, 1, 0.4f, 1});
  auto rightEnd = SceneObject::Create("End", rightObject);
  rightEnd->SetLocalPosition({180, -10, 0});
  auto right = rightObject->AddComponent<CustomLineRender>();
  // Unlike in Build, this component is added to an active object and gets its settings afterwards,
  // so its curve has to come from the tick below.
  right->Reset = false;
  right->PointCount = 24;
  right->EndObject = rightEnd;
  curve->PointCount = 24;
  // The small step in y is what makes the left line redraw with its 24 segments; without it the
  // picture would still show the first, coarser curve.
  endObject->SetLocalPosition({-170, 90.5f, 0});
  engine.Tick(1.0 / 60);
  EXPECT_EQ(rightLine->PositionCount(), 25) << "the first frame's update draws the line added while enabled";
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "widgets_bezier_line"));
}

}  // namespace
