// The camera adapter: viewport and design width for a table of screens.
#include "widgets/camera_adaper.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"

namespace {

// Feeds screen sizes to a camera adapter and checks the viewport it sets and the design width it
// publishes. The adapter acts at its start, so a test sets the screen size, adds the components
// and ticks the engine once before reading results. Screens between 1334 x 750 and 1600 x 750 in
// shape keep the full viewport; others get bars, and the width stays at the nearer limit.
struct ScreenCase {
  const char* Name;
  int Width, Height;
  RectF Viewport;
  float RealWidth;
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.Name; }
};

class CameraAdaperScreens : public ::testing::TestWithParam<ScreenCase> {
 protected:
  Engine engine;
};

TEST_P(CameraAdaperScreens, ViewportStaysInTheDesignAspectRange) {
  const ScreenCase& c = GetParam();
  Screen::SetSize(c.Width, c.Height);
  auto object = SceneObject::Create("UICamera");
  auto camera = object->AddComponent<Camera>();
  auto adapter = object->AddComponent<CameraAdaper>();
  engine.Tick(1.0 / 30);  // start
  EXPECT_EQ(adapter->mainCamera, camera);
  const RectF v = camera->Rect();
  // The table's fractions are rounded to five decimals, so half of the last place is the
  // tolerance.
  EXPECT_NEAR(v.x, c.Viewport.x, 5e-5f);
  EXPECT_NEAR(v.y, c.Viewport.y, 5e-5f);
  EXPECT_NEAR(v.width, c.Viewport.width, 5e-5f);
  EXPECT_NEAR(v.height, c.Viewport.height, 5e-5f);
  EXPECT_NEAR(CameraAdaper::RealWidth(), c.RealWidth, 1e-3f);
  EXPECT_EQ(CameraAdaper::RealHeight(), 750);
  // A new shape after the start must leave the viewport alone; v is a copy taken before the
  // change.
  Screen::SetSize(1000, 1000);
  engine.Tick(1.0 / 30);
  EXPECT_EQ(camera->Rect(), v) << "set once, at start";
}

// The design height is 750, and inside the range the width is 750 times the aspect ratio. For the
// portrait row, 1334 / 750 * 1334 is about 2372.7 and 750 / 2372.7 = 0.31609; the remainder is
// halved to place the viewport, (1 - 0.31609) / 2 = 0.34196.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraAdaperScreens,
    ::testing::Values(ScreenCase{"Narrowest1334x750", 1334, 750, {0, 0, 1, 1}, 1334},
                      ScreenCase{"Widest1600x750", 1600, 750, {0, 0, 1, 1}, 1600},
                      ScreenCase{"InsideTheRange1500x750", 1500, 750, {0, 0, 1, 1}, 1500},
                      // 1024 / (768 / 750 * 1334): bars above and below.
                      ScreenCase{"Tablet1024x768", 1024, 768, {0, 0.12519f, 1, 0.74963f}, 1334},
                      // 1080 / (2340 / 1600 * 750): bars left and right.
                      ScreenCase{"Phone2340x1080", 2340, 1080, {0.00769f, 0, 0.98462f, 1}, 1600},
                      // 1.77778 is just below 1334 / 750.
                      ScreenCase{"FullHd1920x1080", 1920, 1080, {0, 0.00025f, 1, 0.99950f}, 1334},
                      ScreenCase{"Portrait750x1334", 750, 1334, {0, 0.34196f, 1, 0.31609f}, 1334}),
    [](const ::testing::TestParamInfo<ScreenCase>& row) { return std::string(row.param.Name); });

// The failure at start is logged as a single error that names the object, and does not escape from
// Tick. The second Tick shows that later frames run too.
TEST(CameraAdaperMisuse, WithoutACameraTheStartFailsAndTheFrameGoesOn) {
  Engine engine;
  Screen::SetSize(1024, 768);
  auto object = SceneObject::Create("NoCamera");
  auto adapter = object->AddComponent<CameraAdaper>();
  LogCapture log;
  EXPECT_NO_THROW(engine.Tick(1.0 / 30));
  EXPECT_EQ(adapter->mainCamera, nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Level, LogLevel::Error);
  EXPECT_NE(log.Lines()[0].Text.find("CameraAdaper on \"NoCamera\" needs a Camera"), std::string::npos) << log.Lines()[0].Text;
  EXPECT_NO_THROW(engine.Tick(1.0 / 30));
}

// Uses the tablet size from the table, so the same height proves that the adapter was created from
// its type name and started.
TEST(CameraAdaperScene, RegisteredForSceneFiles) {
  Engine engine;
  Screen::SetSize(1024, 768);
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Cam", "components": [
      {"type": "Camera", "settings": {}}, {"type": "CameraAdaper", "settings": {}}]}]})"),
                                                    "inline");
  engine.Tick(1.0 / 30);
  EXPECT_NEAR(roots.front()->GetComponent<Camera>()->Rect().height, 0.74963f, 5e-5f);
}

}  // namespace
