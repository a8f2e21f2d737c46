// The canvas scaler that measures a camera canvas's own pixels: the scale
// for a table of sizes, match modes and target displays.
#include "widgets/custom_canvas_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/display.h"

namespace {

// One row of the table. Fields that do not apply to a row still get a value, such as a viewport
// without CameraMode, to show that they have no influence on the scale.
struct ScaleCase {
  const char* Name;
  int ScreenWidth, ScreenHeight;
  RectF CameraViewport;  // the canvas is drawn by a camera with this viewport
  bool CameraMode;
  int TargetDisplay;
  Vec2 SecondDisplay;  // rendering size of display 1
  CanvasScaler::ScreenMatchMode Mode;
  float Match;
  float Scale;
  friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.Name; }
};

class CustomCanvasScalerCases : public ::testing::TestWithParam<ScaleCase> {
 protected:
  Engine engine;
};

using Match = CanvasScaler::ScreenMatchMode;

TEST_P(CustomCanvasScalerCases, ScaleFromTheMeasuredSize) {
  const ScaleCase& c = GetParam();
  Screen::SetSize(c.ScreenWidth, c.ScreenHeight);
  // Written for each row, with 0 x 0 where the row gives {}, so that a row does not depend on the
  // size that an earlier row gave display 1.
  Display::SetRenderingSize(1, static_cast<int>(c.SecondDisplay.x), static_cast<int>(c.SecondDisplay.y));
  auto cameraObject = SceneObject::Create("UICamera");
  auto camera = cameraObject->AddComponent<Camera>();
  camera->SetRect(c.CameraViewport);
  auto object = SceneObject::Create("Canvas");
  auto canvas = object->AddComponent<Canvas>();
  // The camera exists in both modes but is attached to the canvas only here. In the overlay rows
  // its viewport must therefore have no effect.
  if (c.CameraMode) {
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
  }
  canvas->SetTargetDisplay(c.TargetDisplay);
  // The object is inactive while the scaler is added and configured, so enabling it below finds
  // the settings complete. No frame is ticked in this test: the expected scale has to be in place
  // as soon as SetActive(true) returns.
  object->SetActive(false);
  auto scaler = object->AddComponent<CustomCanvasScaler>();
  scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->SetReferenceResolution({1334, 750});
  scaler->SetScreenMatchMode(c.Mode);
  scaler->SetMatchWidthOrHeight(c.Match);
  scaler->SetReferencePixelsPerUnitSetting(50);
  object->SetActive(true);
  // The test does not hand the canvas to the scaler, which has to find it on its own object.
  EXPECT_EQ(scaler->mCanvas, canvas);
  EXPECT_NEAR(canvas->ScaleFactor(), c.Scale, 1e-4f);
  EXPECT_EQ(canvas->ReferencePixelsPerUnit(), 50);
}

constexpr RectF kWhole{0, 0, 1, 1};

// Each scale comes from the two ratios width / 1334 and height / 750. For 2668 x 750 they are 2
// and 1: weight 0.5 averages their logarithms, 2^0.5 = 1.414, while weight 3 counts as 1 and gives
// the height ratio 1. For 2668 x 1125 they are 2 and 1.5, of which Expand takes 1.5 and Shrink 2.
// Display 1 at 2668 x 1500 has 2 for both, although the screen itself would give 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomCanvasScalerCases,
    ::testing::Values(
        ScaleCase{"HalfWayOnTheLogScale", 2668, 750, kWhole, false, 0, {}, Match::MatchWidthOrHeight, 0.5f, std::sqrt(2.0f)},
        ScaleCase{"WidthOnly", 2668, 1500, kWhole, false, 0, {}, Match::MatchWidthOrHeight, 0, 2},
        ScaleCase{"WeightClampedToHeight", 2668, 750, kWhole, false, 0, {}, Match::MatchWidthOrHeight, 3, 1},
        ScaleCase{"ExpandTakesTheSmaller", 2668, 1125, kWhole, false, 0, {}, Match::Expand, 0, 1.5f},
        ScaleCase{"ShrinkTakesTheLarger", 2668, 1125, kWhole, false, 0, {}, Match::Shrink, 0, 2},
        // The camera draws into the upper half of a 1334 x 1500 screen: the
        // canvas is 1334 x 750 pixels, scale 1, where the screen gives 1.414.
        ScaleCase{"CameraCanvasUsesItsPixelRect", 1334, 1500, {0, 0.5f, 1, 0.5f}, true, 0, {}, Match::MatchWidthOrHeight,
                  0.5f, 1},
        ScaleCase{"OverlayUsesTheScreen", 1334, 1500, {0, 0.5f, 1, 0.5f}, false, 0, {}, Match::MatchWidthOrHeight, 0.5f,
                  std::sqrt(2.0f)},
        ScaleCase{"SecondDisplaysSize", 1334, 750, kWhole, false, 1, {2668, 1500}, Match::Expand, 0, 2},
        ScaleCase{"DisplayZeroIgnoresOtherDisplays", 1334, 750, kWhole, false, 0, {2668, 1500}, Match::Expand, 0, 1}),
    [](const ::testing::TestParamInfo<ScaleCase>& row) { return std::string(row.param.Name); });

TEST(CustomCanvasScalerScene, ReadsTheBaseScalersSettings) {
  Engine engine;
  Screen::SetSize(2668, 1500);
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "C", "components": [
      {"type": "Canvas", "settings": {}},
      {"type": "CustomCanvasScaler", "settings": {"uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1334, 750]}}]}]})"),
                                                    "inline");
  // Nothing is toggled by hand here, so one frame runs before the scale is read. Both ratios are 2
  // (2668 / 1334 and 1500 / 750), so the result does not hinge on the match mode or weight that
  // the settings leave out.
  engine.Tick(1.0 / 30);
  EXPECT_NEAR(roots.front()->GetComponent<Canvas>()->ScaleFactor(), 2, 1e-5f);
}

}  // namespace
