// A slider pressed and dragged through the EventSystem: the value follows
// the pointer along the bar in every direction; clamping, whole numbers,
// the value-changed event, the release override, scene settings.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/slider.h"

namespace {

// Reports the value at release, as a game's slider does.
class ReleaseReportingSlider : public Slider {
 public:
  std::vector<float> Released;
  void OnPointerUp(const PointerEvent& event) override {
    // The base handler runs first, so the value recorded is the one left after the slider has
    // dealt with the release.
    Slider::OnPointerUp(event);
    Released.push_back(Value());
  }
};

// A 1280 x 720 screen, canvas at scale 2 (640 x 360 units). The bar is
// 200 x 40 units in the middle: on screen x 440..840, y 320..400. Its fill
// area and handle area stretch over it.
class SliderFixture : public ::testing::Test {
 protected:
  SliderFixture() {
    // Fixes the pixel size that the screen coordinates in the tests are worked out from; another
    // size would move the bar away from x 440..840.
    Screen::SetSize(1280, 720);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>()->SetScaleFactor(2);
    bar = SceneObject::Create("Bar", canvas);
    bar->AddComponent<RectTransform>()->SetSizeDelta({200, 40});
    bar->AddComponent<Image>();
    slider = bar->AddComponent<ReleaseReportingSlider>();
    fill = Stretched("Fill", Stretched("FillArea", bar));
    handle = Stretched("Handle", Stretched("HandleArea", bar));
    // The slider narrows the handle's anchors to a single x, so this delta alone gives it its
    // width of 20 units; the zero keeps it as high as its area. The fill has no delta and covers
    // exactly the span between its anchors.
    handle->SetSizeDelta({20, 0});
    slider->SetFillRect(fill);
    slider->SetHandleRect(handle);
    // Collects each notified value in order, which lets the tests tell a changed value from a
    // repeated one.
    slider->OnValueChanged().AddListener([this](float v) { changes.push_back(v); });
    engine.Tick(0.02);
  }
  std::shared_ptr<RectTransform> Stretched(const char* name, const std::shared_ptr<SceneObject>& parent) {
    auto rect = SceneObject::Create(name, parent)->AddComponent<RectTransform>();
    // Anchors at the parent's opposite corners with a zero size delta make the rectangle cover the
    // parent and follow its size.
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetSizeDelta({0, 0});
    return rect;
  }
  std::shared_ptr<RectTransform> Stretched(const char* name, const std::shared_ptr<RectTransform>& parent) {
    return Stretched(name, parent->ObjectPtr());
  }
  // Like the two helpers below, runs one tick per event, so each pointer step is handled before
  // the next check.
  void Press(Vec2 at) {
    EventSystem::Current()->InjectPointerDown(at);
    engine.Tick(0.02);
  }
  void MoveTo(Vec2 at) {
    EventSystem::Current()->InjectPointerMove(at);
    engine.Tick(0.02);
  }
  void Release(Vec2 at) {
    EventSystem::Current()->InjectPointerUp(at);
    engine.Tick(0.02);
  }

  Engine engine;
  std::shared_ptr<SceneObject> bar;
  std::shared_ptr<ReleaseReportingSlider> slider;
  std::shared_ptr<RectTransform> fill, handle;
  std::vector<float> changes;
};

struct PointerCase {
  // Also becomes the test's name suffix, so it must be unique and made of letters and digits.
  std::string Name;
  Slider::Direction Direction;
  Vec2 Press;
  float Value;  // min 0, max 10
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.Name; }

class SliderPointer : public SliderFixture, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(SliderPointer, ThePressSetsTheValueAlongTheBar) {
  const PointerCase& c = GetParam();
  // Widens the range from its default 0..1 to 0..10, the scale the expected values use.
  slider->SetMaxValue(10);
  slider->SetDirection(c.Direction);
  Press(c.Press);
  EXPECT_NEAR(slider->Value(), c.Value, 1e-4f);
}

// The bar is 400 pixels wide and 80 high. Pixel 540 is (540 - 440) / 400 = 0.25 along it, giving
// 2.5, or 7.5 when reversed. Height 330 is (330 - 320) / 80 = 0.125 from the bottom, giving 1.25,
// or 8.75 from the top.
INSTANTIATE_TEST_SUITE_P(
    Directions, SliderPointer,
    ::testing::Values(PointerCase{"LeftEnd", Slider::Direction::LeftToRight, {441, 360}, 0.025f},
                      PointerCase{"Quarter", Slider::Direction::LeftToRight, {540, 360}, 2.5f},
                      PointerCase{"QuarterReversed", Slider::Direction::RightToLeft, {540, 360}, 7.5f},
                      PointerCase{"BottomToTopLowEdge", Slider::Direction::BottomToTop, {640, 330}, 1.25f},
                      PointerCase{"TopToBottomLowEdge", Slider::Direction::TopToBottom, {640, 330}, 8.75f}),
    [](const ::testing::TestParamInfo<PointerCase>& row) { return row.param.Name; });

TEST_F(SliderFixture, ADragFollowsThePointerAndStaysInsideTheEnds) {
  Press({640, 360});
  EXPECT_FLOAT_EQ(slider->Value(), 0.5f);
  // Four pixels of 400 are 0.01 of the range.
  MoveTo({644, 360});
  EXPECT_FLOAT_EQ(slider->Value(), 0.51f) << "no drag threshold: the first small move counts";
  MoveTo({740, 360});
  EXPECT_FLOAT_EQ(slider->Value(), 0.75f);
  MoveTo({1200, 360});  // far past the right end
  EXPECT_FLOAT_EQ(slider->Value(), 1);
  MoveTo({0, 360});
  EXPECT_FLOAT_EQ(slider->Value(), 0);
  Release({0, 360});
  // Five values for one press and four moves: the release at the same spot adds none. Vector
  // equality compares the floats exactly, unlike the checks above.
  EXPECT_EQ(changes, (std::vector<float>{0.5f, 0.51f, 0.75f, 1, 0}));
  EXPECT_EQ(slider->Released, (std::vector<float>{0})) << "the release override saw the final value";

  // The fill covers 0..value of its area and the handle sits at the value.
  slider->SetValue(0.25f);
  EXPECT_EQ(fill->AnchorMax(), (Vec2{0.25f, 1}));
  EXPECT_EQ(fill->AnchorMin(), (Vec2{0, 0}));
  // Both anchors share x = 0.25, so the handle is pinned to the value while its y anchors still
  // span the full height.
  EXPECT_EQ(handle->AnchorMin(), (Vec2{0.25f, 0}));
  EXPECT_EQ(handle->AnchorMax(), (Vec2{0.25f, 1}));

  // Reversed, the fill grows from the far end: (1 - n)..1, as the header says.
  slider->SetDirection(Slider::Direction::RightToLeft);
  // The value stays 0.25; changing the direction alone moves both rectangles at once, without a
  // tick: the fill runs 0.75..1 and the handle sits at 1 - 0.25.
  EXPECT_EQ(fill->AnchorMin(), (Vec2{0.75f, 0}));
  EXPECT_EQ(fill->AnchorMax(), (Vec2{1, 1}));
  EXPECT_EQ(handle->AnchorMin(), (Vec2{0.75f, 0}));
}

TEST_F(SliderFixture, WholeNumbersClampingAndEventsOnlyOnChange) {
  // The maximum goes first, since a minimum of 2 above the default maximum of 1 would turn the
  // range upside down. The value 0 still fits 0..6, so the event comes with the minimum, which
  // lifts it to 2.
  slider->SetMaxValue(6);
  slider->SetMinValue(2);
  EXPECT_FLOAT_EQ(slider->Value(), 2) << "re-clamped into the new range";
  slider->SetWholeNumbers(true);
  Press({540, 360});  // a quarter: 3
  EXPECT_FLOAT_EQ(slider->Value(), 3);
  MoveTo({560, 360});  // 3.4 rounds to 3: no event
  Release({560, 360});
  // The 2 comes from raising the minimum and the 3 from the press, 2 + 0.25 * 4. Pixel 560 is 0.3
  // of the bar, 2 + 0.3 * 4 = 3.2, which rounds to the 3 already held.
  EXPECT_EQ(changes, (std::vector<float>{2, 3}));
  // Neither call adds an event: the first repeats the current value, and the second changes it
  // silently. At 5 in the range 2..6 the normalized value is (5 - 2) / 4 = 0.75.
  slider->SetValue(3);
  slider->SetValueWithoutNotify(5);
  EXPECT_FLOAT_EQ(slider->Value(), 5);
  EXPECT_FLOAT_EQ(slider->NormalizedValue(), 0.75f);
  EXPECT_EQ(changes.size(), 2u);
  slider->SetValue(100);
  EXPECT_FLOAT_EQ(slider->Value(), 6);

  slider->SetInteractable(false);
  // The left end would give 2 if the press were taken.
  Press({440, 360});
  EXPECT_FLOAT_EQ(slider->Value(), 6) << "not interactable";
}

TEST(Slider, ComesFromASceneFile) {
  Engine engine;
  // The slider's settings name its fill and handle by scene path, although both are children
  // listed after it, so the references must still resolve once the whole tree is read.
  const auto scene = nlohmann::json::parse(R"({"objects": [
    {"name": "UI", "components": [{"type": "Canvas"}], "children": [
      {"name": "Bar", "components": [
        {"type": "Slider", "settings": {"minValue": 1, "maxValue": 5, "wholeNumbers": true, "value": 3.6,
                                        "direction": "TopToBottom", "fillRect": "UI/Bar/Fill", "handleRect": "UI/Bar/Knob"}}],
       "children": [{"name": "Fill", "components": [{"type": "RectTransform"}]},
                    {"name": "Knob", "components": [{"type": "RectTransform"}]}]}]}]})");
  engine.GetScene().LoadFromJson(scene, "slider.json");
  auto slider = SceneObject::Find("UI/Bar")->GetComponent<Slider>();
  ASSERT_TRUE(slider);
  // 3.6 is rounded because the scene asks for whole numbers.
  EXPECT_FLOAT_EQ(slider->Value(), 4);
  EXPECT_EQ(slider->GetDirection(), Slider::Direction::TopToBottom);
  EXPECT_EQ(slider->FillRect(), SceneObject::Find("UI/Bar/Fill")->GetComponent<RectTransform>());
  // 4 in the range 1..5 is 0.75 of the way, and from top to bottom that lies at 1 - 0.75 = 0.25 of
  // the height. No tick has run yet.
  EXPECT_EQ(slider->HandleRect()->AnchorMin(), (Vec2{0, 0.25f})) << "placed when enabled";
}

}  // namespace

namespace {

// A camera with bars above and below draws the canvas: the press maps
// through that camera, not through screen pixels.
TEST(Slider, OnACameraCanvasThePressMapsThroughThePressCamera) {
  Engine engine;
  Screen::SetSize(1280, 720);
  auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
  // On a 720-pixel screen this leaves a picture 540 pixels high with bars of 90 above and below.
  camera->SetRect({0, 0.125f, 1, 0.75f});
  auto canvas = SceneObject::Create("Canvas")->AddComponent<Canvas>();
  canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  auto bar = SceneObject::Create("Bar", canvas->ObjectPtr());
  bar->AddComponent<RectTransform>()->SetSizeDelta({200, 40});  // on screen x 540..740 around the pixel rectangle's centre
  bar->AddComponent<Image>();
  auto slider = bar->AddComponent<Slider>();
  engine.Tick(0.02);
  const RectF pixels = camera->PixelRect();
  const Vec2 centre = pixels.Center();
  // 50 pixels left of the centre is 50 pixels into a bar 200 wide: 50 / 200 = 0.25.
  EventSystem::Current()->InjectPointerDown({centre.x - 50, centre.y});
  engine.Tick(0.02);
  EXPECT_NEAR(slider->Value(), 0.25f, 1e-4f);
}

}  // namespace
