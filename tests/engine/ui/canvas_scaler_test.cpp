// The scaler's factor for a table of screens and modes, seen on the canvas
// after one frame.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/rect_transform.h"

namespace {

using Mode = CanvasScaler::ScaleMode;
using Match = CanvasScaler::ScreenMatchMode;

// One row of the table: the scaler's settings and the screen size, then the two values expected on
// the canvas. The rows below fill it by position, so a field added or moved here shifts the values
// of each row.
struct ScalerCase {
  // Also the suffix of the generated test's name, so it must be unique and hold only characters
  // that googletest allows there, such as letters and digits.
  std::string Name;
  Mode ScaleMode;
  Match MatchMode;
  // 0 follows the width and 1 the height; the row with 3 expects the same factor as 1.
  float MatchWeight;
  CanvasScaler::Unit Unit;
  int Width, Height;
  float Factor;
  float ReferencePixelsPerUnit;
};
// googletest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const ScalerCase& c, std::ostream* os) { *os << c.Name; }

// Each row gets a fresh fixture, so its engine exists before the body sets the screen size and no
// canvas carries over to the next row.
class CanvasScalerTable : public ::testing::TestWithParam<ScalerCase> {
 protected:
  Engine engine;
};

// Design 1334 x 750; the engine's screen reports 160 dpi.
TEST_P(CanvasScalerTable, SetsTheCanvasScale) {
  const ScalerCase& c = GetParam();
  Screen::SetSize(c.Width, c.Height);
  auto object = SceneObject::Create("Canvas");
  auto canvas = object->AddComponent<Canvas>();
  auto scaler = object->AddComponent<CanvasScaler>();
  scaler->SetUiScaleMode(c.ScaleMode);
  // Set in every row, though only the constant pixel mode should use it: DesignSize expects 1, so
  // a 2 leaking into the screen size mode would show.
  scaler->SetScaleFactorSetting(2);
  scaler->SetReferenceResolution({1334, 750});
  scaler->SetScreenMatchMode(c.MatchMode);
  scaler->SetMatchWidthOrHeight(c.MatchWeight);
  scaler->SetPhysicalUnit(c.Unit);
  engine.Tick(0.02);
  EXPECT_NEAR(canvas->ScaleFactor(), c.Factor, 1e-4f);
  EXPECT_NEAR(canvas->ReferencePixelsPerUnit(), c.ReferencePixelsPerUnit, 1e-4f);
  // In units the canvas is the screen divided by the factor: 1920 x 1080 at factor 2 is 960 x 540.
  // The tolerance is wider here because the table rounds its factors: 2668 / 1.33333 is about
  // 2001.005, not 2001.
  const Vec2 size = object->GetComponent<RectTransform>()->Rect().Size();
  EXPECT_NEAR(size.x, static_cast<float>(c.Width) / c.Factor, 0.01f) << "the canvas covers the screen in units";
  EXPECT_NEAR(size.y, static_cast<float>(c.Height) / c.Factor, 0.01f);
}

constexpr auto kPt = CanvasScaler::Unit::Points;
// The screen rows compare width / 1334 with height / 750. For 2668 x 750 these are 2 and 1, and a
// weight of 0.5 gives the geometric mean, sqrt(2 * 1) = 1.41421, not 1.5. For 2668 x 1000 they are
// 2 and 1.33333: Expand takes the smaller, Shrink the larger. The physical rows divide 160 dpi by
// the units in an inch, 72 or 1, and expect 100 * 72 / 96 = 75 or 100 * 1 / 96 reference pixels
// per unit.
INSTANTIATE_TEST_SUITE_P(
    Screens, CanvasScalerTable,
    ::testing::Values(ScalerCase{"ConstantPixels", Mode::ConstantPixelSize, Match::MatchWidthOrHeight, 0, kPt, 1920, 1080, 2, 100},
                      ScalerCase{"DesignSize", Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0.5f, kPt, 1334, 750, 1, 100},
                      ScalerCase{"TwiceAsWideHalfMatch", Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0.5f, kPt, 2668, 750,
                                 1.41421f, 100},
                      ScalerCase{"MatchWidth", Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0, kPt, 1334, 1500, 1, 100},
                      ScalerCase{"MatchHeight", Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 1, kPt, 1334, 1500, 2, 100},
                      ScalerCase{"MatchClampedToHeight", Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 3, kPt, 1334, 1500, 2,
                                 100},
                      ScalerCase{"Expand", Mode::ScaleWithScreenSize, Match::Expand, 0, kPt, 2668, 1000, 1.33333f, 100},
                      ScalerCase{"Shrink", Mode::ScaleWithScreenSize, Match::Shrink, 0, kPt, 2668, 1000, 2, 100},
                      ScalerCase{"PhysicalPoints", Mode::ConstantPhysicalSize, Match::MatchWidthOrHeight, 0, kPt, 1280, 720,
                                 160.0f / 72, 75},
                      ScalerCase{"PhysicalInches", Mode::ConstantPhysicalSize, Match::MatchWidthOrHeight, 0,
                                 CanvasScaler::Unit::Inches, 1280, 720, 160, 100.0f / 96}),
    [](const ::testing::TestParamInfo<ScalerCase>& row) { return row.param.Name; });

// Measures a fixed size instead of the screen.
class FixedSizeScaler : public CanvasScaler {
 protected:
  // Ignores the screen and the reference resolution, so a 3 on the canvas can only come from this
  // override.
  void HandleScaleWithScreenSize() override { SetScaleFactor(3); }
};

// The steps build on each other: the screen stays at 2668 x 1500 after the resize, and the later
// checks count on the factor 2 it gives.
TEST(CanvasScaler, TheScreenSizeHandlerIsOverridableAndFollowsTheScreen) {
  Engine engine;
  Screen::SetSize(1334, 750);
  auto object = SceneObject::Create("Canvas");
  auto canvas = object->AddComponent<Canvas>();
  auto scaler = object->AddComponent<CanvasScaler>();
  scaler->SetUiScaleMode(Mode::ScaleWithScreenSize);
  scaler->SetReferenceResolution({1334, 750});
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 1);
  // Both sides double, so the width and height ratios are both 2 and the match mode and weight
  // make no difference.
  Screen::SetSize(2668, 1500);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 2) << "a new screen size shows in the next frame";

  auto other = SceneObject::Create("Other");
  auto otherCanvas = other->AddComponent<Canvas>();
  other->AddComponent<FixedSizeScaler>()->SetUiScaleMode(Mode::ScaleWithScreenSize);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(otherCanvas->ScaleFactor(), 3);

  // A nested canvas is part of its root: its scaler leaves it alone.
  auto nested = SceneObject::Create("Nested", object);
  auto nestedCanvas = nested->AddComponent<Canvas>();
  auto nestedScaler = nested->AddComponent<CanvasScaler>();
  // 5 differs from the root's 2 and from the expected 1, so a nested scaler that wrote its setting
  // would be noticed.
  nestedScaler->SetScaleFactorSetting(5);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(nestedCanvas->ScaleFactor(), 1);

  // A zero reference gives no usable factor: the last one stays.
  scaler->SetReferenceResolution({0, 0});
  // Dividing 2668 x 1500 by zero has no finite result, so the canvas must still show 2 after this
  // frame.
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 2);
}

}  // namespace

namespace {

TEST(CanvasScalerSettings, ComeFromASceneFile) {
  Engine engine;
  // Must come before the load: no frame runs in this test, so the factor is worked out from the
  // size set here.
  Screen::SetSize(2668, 1500);
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "UI", "components": [
      {"type": "Canvas"},
      {"type": "CanvasScaler", "settings": {"uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1334, 750],
        "screenMatchMode": "Expand", "matchWidthOrHeight": 0.5, "referencePixelsPerUnit": 50, "physicalUnit": "Inches",
        "fallbackScreenDPI": 120, "defaultSpriteDPI": 72}}]}]})"),
                                 "ui.json");
  auto scaler = SceneObject::Find("UI")->GetComponent<CanvasScaler>();
  ASSERT_TRUE(scaler);
  EXPECT_EQ(scaler->GetScreenMatchMode(), CanvasScaler::ScreenMatchMode::Expand);
  EXPECT_EQ(scaler->PhysicalUnit(), CanvasScaler::Unit::Inches);
  EXPECT_FLOAT_EQ(scaler->MatchWidthOrHeight(), 0.5f);
  EXPECT_FLOAT_EQ(scaler->FallbackScreenDpi(), 120);
  EXPECT_FLOAT_EQ(scaler->DefaultSpriteDpi(), 72);
  auto canvas = SceneObject::Find("UI")->GetComponent<Canvas>();
  // Expand takes the smaller of 2668 / 1334 and 1500 / 750, both 2. There was no tick, so the load
  // itself must have applied it.
  EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 2) << "applied when enabled";
  EXPECT_FLOAT_EQ(canvas->ReferencePixelsPerUnit(), 50);
}

}  // namespace
