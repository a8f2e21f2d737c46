// Cameras: viewport -> pixel rectangle -> camera canvas; screen points seen
// through a camera; pointer events carrying the camera of the press.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/settings_reader.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/display.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/raycaster.h"

namespace {

// One row of the viewport table. The viewport is given in fractions of the screen, while the
// expected rectangle is in pixels with its origin at the lower left.
struct ViewportCase {
  const char* Name;
  Vec2 Screen;
  RectF Viewport;
  float ScaleFactor;
  RectF PixelRect;   // the camera's, and so its canvas's
  Vec2 CanvasSize;   // canvas units
};

void PrintTo(const ViewportCase& c, std::ostream* os) { *os << c.Name; }

class CameraViewport : public ::testing::TestWithParam<ViewportCase> {};

TEST_P(CameraViewport, GivesTheCameraCanvasItsPixelRect) {
  const ViewportCase& c = GetParam();
  EngineConfig config;
  // Set before the engine is built, so the camera and the canvas see this screen size from the
  // start.
  config.ScreenSize = c.Screen;
  Engine engine(config);
  auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
  camera->SetRect(c.Viewport);
  auto canvas = SceneObject::Create("Canvas")->AddComponent<Canvas>();
  canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  canvas->SetScaleFactor(c.ScaleFactor);
  engine.Tick(0.1);

  EXPECT_EQ(camera->PixelRect(), c.PixelRect);
  EXPECT_EQ(canvas->PixelRect(), c.PixelRect);
  EXPECT_EQ(canvas->EventCamera(), camera);
  const RectF rect = canvas->GetComponent<RectTransform>()->Rect();
  // Canvas units are pixels divided by the scale factor: in Pillarbox 1920 / 2 = 960 and 1000 / 2
  // = 500.
  EXPECT_FLOAT_EQ(rect.width, c.CanvasSize.x);
  EXPECT_FLOAT_EQ(rect.height, c.CanvasSize.y);

  // The canvas's lower-left corner is seen at the pixel rectangle's.
  Vec2 seen;
  // Corner 0 is the lower-left one. The assertion is fatal because the point is only meaningful
  // when the call succeeds.
  ASSERT_TRUE(camera->WorldToScreenPoint(canvas->GetComponent<RectTransform>()->WorldCorners()[0], seen));
  EXPECT_NEAR(seen.x, c.PixelRect.x, 1e-3);
  EXPECT_NEAR(seen.y, c.PixelRect.y, 1e-3);
}

// Letterbox: 960 * 0.125 = 120 and 960 * 0.75 = 720. PartlyOffTheScreen spans x 500 to 1500 and y
// -250 to 250, which is clipped to the 1000 x 500 screen and leaves 500 x 250 pixels at (500, 0).
// A scale below 1 enlarges the canvas: 640 / 0.5 = 1280.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraViewport,
    ::testing::Values(ViewportCase{"WholeScreen", {1280, 720}, {0, 0, 1, 1}, 1, {0, 0, 1280, 720}, {1280, 720}},
                      ViewportCase{"Letterbox", {1280, 960}, {0, 0.125f, 1, 0.75f}, 1, {0, 120, 1280, 720}, {1280, 720}},
                      ViewportCase{"Pillarbox", {2400, 1000}, {0.1f, 0, 0.8f, 1}, 2, {240, 0, 1920, 1000}, {960, 500}},
                      ViewportCase{"PartlyOffTheScreen", {1000, 500}, {0.5f, -0.5f, 1, 1}, 1, {500, 0, 500, 250}, {500, 250}},
                      ViewportCase{"RightHalfScaled", {1280, 720}, {0.5f, 0, 0.5f, 1}, 0.5f, {640, 0, 640, 720}, {1280, 1440}}),
    [](const ::testing::TestParamInfo<ViewportCase>& row) { return std::string(row.param.Name); });

class CameraCanvas : public ::testing::Test {
 protected:
  CameraCanvas() {
    // The engine member is already constructed when this body runs, so the size applies to the
    // running engine.
    Screen::SetSize(1280, 960);
    auto cameraObject = SceneObject::Create("UICamera");
    cameraObject->SetWorldPosition({0, 0, -10});
    camera = cameraObject->AddComponent<Camera>();
    camera->SetRect({0, 0.125f, 1, 0.75f});  // pixels (0, 120, 1280, 720)
    canvas = SceneObject::Create("Canvas")->AddComponent<Canvas>();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    button = SceneObject::Create("Button", canvas->ObjectPtr())->AddComponent<Image>();
    // The canvas centre is at pixel (640, 480), so the button is centred on (740, 480) and covers
    // x 640 to 840 and y 430 to 530. The points in the tests below are chosen from these bounds.
    button->GetRectTransform()->SetSizeDelta({200, 100});
    button->GetRectTransform()->SetAnchoredPosition({100, 0});  // centre of the canvas + (100, 0)
    // One tick before the tests start, so they see the canvas already placed by the camera.
    engine.Tick(0.1);
  }
  Engine engine;
  std::shared_ptr<Camera> camera;
  std::shared_ptr<Canvas> canvas;
  std::shared_ptr<Image> button;
};

TEST_F(CameraCanvas, ScreenPointsAreSeenThroughTheCamera) {
  const auto& rect = *button->GetRectTransform();
  Vec2 local;
  ASSERT_TRUE(ScreenPointToLocalPointInRectangle(rect, {740, 480}, local, camera.get()));  // the pixel rect's centre + 100
  EXPECT_NEAR(local.x, 0, 1e-3);
  EXPECT_NEAR(local.y, 0, 1e-3);
  // Local coordinates count from the button's centre: 760 - 740 = 20 and 470 - 480 = -10.
  ASSERT_TRUE(ScreenPointToLocalPointInRectangle(rect, {760, 470}, local, camera.get()));
  EXPECT_NEAR(local.x, 20, 1e-3);
  EXPECT_NEAR(local.y, -10, 1e-3);
  // Just inside the lower-left corner at (640, 430); the next point, at x = 639, is one pixel too
  // far left.
  EXPECT_TRUE(RectangleContainsScreenPoint(rect, {645, 431}, camera.get()));
  EXPECT_FALSE(RectangleContainsScreenPoint(rect, {639, 431}, camera.get()));
  EXPECT_FALSE(RectangleContainsScreenPoint(rect, {740, 480}, nullptr)) << "without the camera the point misses";

  // With no pixels there is no mapping from screen to camera, and the conversion must report false
  // instead of dividing by a zero width.
  camera->SetRect({0, 0, 0, 1});  // covers no pixels
  EXPECT_FALSE(ScreenPointToLocalPointInRectangle(rect, {740, 480}, local, camera.get()));
}

// Records the cameras delivered with a press and a click, and repeats the point conversion from
// inside a handler, as a real component would.
class CameraProbe : public Component, public PointerDownHandler, public PointerClickHandler {
 public:
  std::shared_ptr<Camera> Pressed, Clicked;
  // Starts away from the expected (20, -10), so a handler that did not run is noticed.
  Vec2 Local{-1, -1};
  void OnPointerDown(const PointerEvent& e) override { Pressed = e.PressCamera.lock(); }
  void OnPointerClick(const PointerEvent& e) override {
    Clicked = e.CurrentCamera.lock();
    // The temporary from lock() lives until the end of the full expression, so the raw pointer
    // stays valid during the call. It is null when the press had no camera.
    ScreenPointToLocalPointInRectangle(*GetComponent<RectTransform>(), e.Position, Local, e.PressCamera.lock().get());
  }
};

TEST_F(CameraCanvas, PointerEventsCarryTheCameraOfThePress) {
  auto probe = button->Object().AddComponent<CameraProbe>();
  const auto hits = Raycaster::RaycastAll({760, 470});
  // Fatal, since the next check reads the first hit.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].EventCamera, camera);
  EventSystem::Current()->InjectPointerClick({760, 470});
  engine.Tick(0.1);
  EXPECT_EQ(probe->Pressed, camera);
  EXPECT_EQ(probe->Clicked, camera);
  EXPECT_NEAR(probe->Local.x, 20, 1e-3);
  EXPECT_NEAR(probe->Local.y, -10, 1e-3);

  // An overlay canvas's events carry no camera.
  canvas->SetRenderMode(RenderMode::ScreenSpaceOverlay);
  // Lets the canvas take up its overlay layout before the next click. It then spans the whole 1280
  // x 960 screen, whose centre is again (640, 480), so the button is still hit at (740, 480).
  engine.Tick(0.1);
  EventSystem::Current()->InjectPointerClick({740, 480});
  engine.Tick(0.1);
  // The earlier press stored a camera here, so null shows that a new press arrived and overwrote
  // it.
  EXPECT_EQ(probe->Pressed, nullptr);
}

TEST_F(CameraCanvas, ADestroyedCameraLeavesAnOverlay) {
  // The fixture still holds a strong handle to the camera component, so the canvas cannot rely on
  // a pointer expiring; the camera has to count as gone once it is destroyed.
  SceneObject::Destroy(camera->ObjectPtr());
  engine.Tick(0.1);
  EXPECT_EQ(canvas->EventCamera(), nullptr);
  // The letterbox disappears with the camera, and the canvas falls back to the full screen.
  EXPECT_EQ(canvas->PixelRect(), (RectF{0, 0, 1280, 960}));
}

TEST(Displays, CameraAndCanvasComeFromASceneFile) {
  EngineConfig config;
  config.ScreenSize = {1000, 1000};
  Engine engine(config);
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [
    {"name": "Camera", "components": [{"type": "Camera", "settings": {"rect": [0, 0.25, 1, 0.5], "depth": 2, "orthographicSize": 3}}]},
    {"name": "UI", "components": [{"type": "Canvas", "settings": {"renderMode": "ScreenSpaceCamera", "worldCamera": "Camera", "planeDistance": 7}}]}]})"),
                                 "ui.json");
  auto canvas = SceneObject::Find("UI")->GetComponent<Canvas>();
  auto camera = SceneObject::Find("Camera")->GetComponent<Camera>();
  EXPECT_EQ(canvas->WorldCamera(), camera);
  EXPECT_EQ(camera->Depth(), 2);
  // The viewport takes the middle half of the height: 1000 * 0.25 = 250 and 1000 * 0.5 = 500. This
  // holds straight after loading, before a tick.
  EXPECT_EQ(canvas->PixelRect(), (RectF{0, 250, 1000, 500}));
  // The orthographic size is half the visible height, so 3 means 6 units spread over 500 pixels.
  EXPECT_FLOAT_EQ(camera->UnitsPerPixel(), 6.0f / 500);
  engine.Tick(0.1);
  // The camera stands at z = 0, so a plane distance of 7 puts the canvas at z = 7 once the tick
  // has placed it.
  EXPECT_FLOAT_EQ(canvas->Object().WorldPosition().z, 7);

  // A size of 0 would make the visible height zero, so the value is refused at load time.
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [
    {"name": "C", "components": [{"type": "Camera", "settings": {"orthographicSize": 0}}]}]})"), "bad.json"),
               SettingsError);
}

}  // namespace
