// DrawOrder's walk against the per-graphic answers it replaces: every
// placement must be ScreenMap's and ClipRect::ScreenClipOf's very floats
// (the renderers' pixels depend on them bit for bit), in drawing order, for
// rotated, scaled and fractional transforms, nested clips, clips above the
// canvas, a camera, and the two cases where the walk asks instead (an object
// with more clips than a step holds, a canvas deeper than the chain).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/present/draw_order.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/image.h"

namespace {

// Builds a scene of nested, turned and scaled elements, walks it with DrawOrder and, for each
// graphic visited, works out the placement again from the graphic alone. The two are compared by
// their bytes, so a product taken in another order that rounds differently fails. The fixture
// holds the engine and makes the elements; the parameter chooses a camera and the depth above the
// canvas. The names gathered by the visitor are checked last, which also proves that the walk
// reached its graphics.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(Vec2 a, Vec2 b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y); }
// Two absent clips are the same, and an absent one differs from any present one, even an empty
// rectangle. The floats compare by memory, so 0.0 and -0.0 differ here although == calls them
// equal.
bool SameBits(const std::optional<RectF>& a, const std::optional<RectF>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (SameBits(a->x, b->x) && SameBits(a->y, b->y) && SameBits(a->width, b->width) && SameBits(a->height, b->height));
}

// One variant of the scene. The name becomes the end of the test's name, so it must be unique and
// fit for an identifier.
struct Case {
  const char* name;
  bool camera;
  int levelsAbove;  // plain objects above the root canvas
};

class DrawOrderWalk : public ::testing::TestWithParam<Case> {
 protected:
  // Turns about z only and scales x and y alike; a child's placement therefore gathers the
  // rotation and scale of the parents it is nested in.
  std::shared_ptr<SceneObject> Element(const std::string& name, const std::shared_ptr<SceneObject>& parent, Vec2 size, Vec2 at,
                                       float degrees = 0, float scale = 1) {
    auto object = SceneObject::Create(name, parent);
    auto rect = object->AddComponent<RectTransform>();
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(at);
    object->SetLocalEulerAngles({0, 0, degrees});
    object->SetLocalScale({scale, scale, 1});
    return object;
  }
  Engine engine;
};

TEST_P(DrawOrderWalk, PlacesEveryGraphicAsTheGraphicItselfWouldAsk) {
  const Case c = GetParam();
  Screen::SetSize(320, 200);
  std::shared_ptr<SceneObject> above;
  // Each turn hangs a new object under the last, so `above` ends as the deepest one. Three levels
  // have x offsets 0, 0.3 and 0.6 and go down 0.7 each; with no level `above` stays null and the
  // canvas gets no parent.
  for (int i = 0; i < c.levelsAbove; ++i) {
    above = SceneObject::Create("Above" + std::to_string(i), above);
    above->SetLocalPosition({0.3f * static_cast<float>(i % 3), -0.7f, 0});
    if (i == 0) {
      above->AddComponent<RectTransform>()->SetSizeDelta({1000.5f, 900.25f});
      above->AddComponent<ClipRect>();  // a clip above the canvas counts too
    }
  }
  auto canvasObject = SceneObject::Create("Canvas", above);
  auto canvas = canvasObject->AddComponent<Canvas>();
  if (c.camera) {
    auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
    camera->Object().SetLocalPosition({13.3f, -7.1f, -10});
    camera->SetRect({0.1f, 0.2f, 0.7f, 0.6f});
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
  }
  canvas->SetScaleFactor(0.96f);

  auto panel = Element("Panel", canvasObject, {210.3f, 150.7f}, {11.1f, -3.7f}, 12.5f, 0.83f);
  panel->AddComponent<ClipRect>();
  panel->AddComponent<Image>();
  auto inner = Element("Inner", panel, {90.9f, 60.1f}, {-20.45f, 9.3f}, -33, 1.17f);
  inner->AddComponent<ClipRect>();
  auto icon = Element("Icon", inner, {17.3f, 17.3f}, {3.33f, 4.44f});
  icon->AddComponent<Image>();
  icon->AddComponent<Image>();  // two graphics on one object share its placement
  auto many = Element("ThreeClips", panel, {50, 40}, {30.7f, -12.2f}, 4);
  for (int i = 0; i < 3; ++i) many->AddComponent<ClipRect>();
  auto underMany = Element("UnderThreeClips", many, {10, 10}, {1.5f, 2.5f});
  underMany->AddComponent<Image>();
  auto hidden = Element("Hidden", panel, {10, 10}, {});
  hidden->AddComponent<Image>();
  // An inactive object must not be visited, so its name is missing from the expected order below.
  hidden->SetActive(false);
  auto offClip = Element("OffClip", canvasObject, {40, 30}, {-60.6f, 44.4f});
  // The clip is switched off but the image beside it is not: the graphic is still visited, and its
  // clip must match what ScreenClipOf gives for it.
  offClip->AddComponent<ClipRect>()->SetEnabled(false);
  offClip->AddComponent<Image>();

  DrawOrder::PrepareFrame();
  std::vector<Canvas*> canvases;
  DrawOrder::RootCanvases(engine.GetScene(), 0, canvases);
  // Fatal, since canvases[0] is read next and the vector could be empty.
  ASSERT_EQ(canvases.size(), 1u);
  const auto camera = canvas->EventCamera();
  std::vector<std::string> order;
  DrawOrder::Visit(*canvases[0], [&](Graphic& graphic, const Placement& placement) {
    order.push_back(graphic.Object().Name());
    const ScreenMap asked(graphic.Object(), camera.get());
    EXPECT_TRUE(SameBits(placement.ToScreen.Origin, asked.Origin)) << graphic.Object().Name();
    EXPECT_TRUE(SameBits(placement.ToScreen.Ax, asked.Ax)) << graphic.Object().Name();
    EXPECT_TRUE(SameBits(placement.ToScreen.Ay, asked.Ay)) << graphic.Object().Name();
    EXPECT_TRUE(SameBits(placement.Clip, ClipRect::ScreenClipOf(graphic))) << graphic.Object().Name();
  });
  // Without this check a walk that visits nothing would pass, as the comparisons run only inside
  // the visitor. Inner and ThreeClips carry clips but no graphic, so only their children appear,
  // parents before children and siblings as they were created.
  EXPECT_EQ(order, (std::vector<std::string>{"Panel", "Icon", "Icon", "UnderThreeClips", "OffClip"}));
}

INSTANTIATE_TEST_SUITE_P(Scenes, DrawOrderWalk,
                         ::testing::Values(Case{"Overlay", false, 0}, Case{"Camera", true, 0}, Case{"UnderPlainObjects", false, 3},
                                           Case{"CameraDeeperThanTheChain", true, 70}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
