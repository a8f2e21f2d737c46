// Graphics: the mesh rebuilt only when dirty, by the frame loop's rebuild
// step; a failed rebuild keeps the last mesh; rectangle changes reach their
// receivers; UI components read from a scene file.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

#include "ui_scene.h"

namespace {

// Each step changes one thing, ticks, and compares the running build count, so a step's expected
// number depends on all the steps before it.
TEST_F(UiGraphic, RebuildsItsMeshOnlyWhenDirty) {
  auto object = Element("G", {100, 50});
  auto g = object->AddComponent<CountingGraphic>();
  EXPECT_EQ(g->Builds, 0) << "marking dirty does no work";
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 1);
  EXPECT_EQ(g->Mesh().VertexCount(), 4u);
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 1) << "a clean graphic is not rebuilt";

  g->SetColor(ColorF::White());
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 1) << "setting the same colour changes nothing";

  g->SetColor({1, 0, 0, 1});
  g->SetVerticesDirty();
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 2) << "dirty twice, rebuilt once";
  EXPECT_EQ(g->Mesh().GetVertex(0).color, (Rgba8{255, 0, 0, 255}));

  object->GetComponent<RectTransform>()->SetSizeDelta({200, 50});
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 3) << "a size change rebuilds";
  // Vertex 2 is the upper right corner; with the pivot at the centre, a width of 200 puts it at
  // 200 / 2 = 100.
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 100);

  object->GetComponent<RectTransform>()->SetAnchoredPosition({30, 30});
  // Writing the size the canvas already has must not count as a resize, or everything below it
  // would be rebuilt.
  canvasObject->GetComponent<RectTransform>()->SetSizeDelta({1280, 720});  // what the canvas has already
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 3) << "moving the element leaves its mesh alone";

  object->SetActive(false);
  // Marked while inactive: the tick skips the graphic, and the build comes in the first tick after
  // it is active again.
  g->SetVerticesDirty();
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 3) << "inactive graphics wait";
  object->SetActive(true);
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 4);
}

TEST_F(UiGraphic, AStretchedGraphicRebuildsWhenItsParentResizes) {
  auto panel = Element("Panel", {200, 100});
  auto fill = SceneObject::Create("Fill", panel);
  auto rt = fill->AddComponent<RectTransform>();
  // Anchors at opposite corners with a zero size delta make the child's rectangle equal its
  // parent's, so resizing the panel alone resizes it.
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  auto g = fill->AddComponent<CountingGraphic>();
  engine.Tick(0.1);
  ASSERT_EQ(g->Builds, 1);
  panel->GetComponent<RectTransform>()->SetSizeDelta({300, 100});
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 2);
  // Half of the panel's new width of 300, measured from the centre pivot.
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 150);
}

TEST_F(UiGraphic, AFailingMeshBuildIsLoggedAndOthersStillBuild) {
  LogCapture log;
  auto bad = Element("Bad", {10, 10})->AddComponent<CountingGraphic>();
  bad->Throw = true;
  // Added after the failing graphic, to show that the exception does not end the rebuild step for
  // the rest.
  auto good = Element("Good", {10, 10})->AddComponent<CountingGraphic>();
  engine.Tick(0.1);
  EXPECT_TRUE(log.Contains("mesh build failed"));
  EXPECT_EQ(good->Builds, 1);
  engine.Tick(0.1);
  // The count includes the attempt that threw, so 1 means one try in two frames.
  EXPECT_EQ(bad->Builds, 1) << "the failed build is not retried until marked dirty again";
}

TEST_F(UiGraphic, AMeshBuildThatThrowsKeepsTheLastGoodMeshAndRebuildsOnTheNextChange) {
  LogCapture log;
  // With the pivot at the lower left, the x of vertex 2 is the mesh's full width, which shows the
  // rectangle size it was built for.
  auto rect = Element("Flaky", {100, 20}, {0, 0});
  auto g = rect->AddComponent<CountingGraphic>();
  engine.Tick(0.1);
  ASSERT_EQ(g->Mesh().VertexCount(), 4u);
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 100);

  g->Throw = true;
  rect->GetComponent<RectTransform>()->SetSizeDelta({150, 20});
  engine.Tick(0.1);
  EXPECT_TRUE(log.Contains("mesh build failed"));
  ASSERT_EQ(g->Mesh().VertexCount(), 4u) << "the last good mesh stays";
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 100);
  // The dirty mark is cleared even on failure; otherwise a graphic that keeps throwing would fail
  // and log in every frame.
  EXPECT_FALSE(g->IsVerticesDirty()) << "not retried every frame";

  // Clearing the flag marks nothing dirty, so the mesh stays at 100 although the rectangle is
  // already 150 wide.
  g->Throw = false;
  engine.Tick(0.1);
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 100) << "nothing changed since the failure";
  // A colour change has nothing to do with size, but the rebuild reads the current rectangle and
  // so catches up to 150.
  g->SetColor({0, 1, 0, 1});
  engine.Tick(0.1);
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 150) << "the next change rebuilds it";
}

// Counts its notifications and throws on request. The count goes up before the throw, so a failing
// call is counted too.
class RectWatcher : public Component, public RectChangeReceiver {
 public:
  bool Throw = false;
  int Told = 0;
  void OnRectChanged() override {
    ++Told;
    if (Throw) throw std::runtime_error("rect watcher failed");
  }
};

TEST_F(UiGraphic, ARectChangeReceiverThatThrowsIsContained) {
  LogCapture log;
  auto object = Element("Watched", {10, 10});
  auto bad = object->AddComponent<RectWatcher>();
  // The failing receiver is added before the other one, so the second is told only if the
  // exception is caught for each receiver.
  bad->Throw = true;
  auto good = object->AddComponent<RectWatcher>();
  auto child = Element("Child", {0, 0});
  child->SetParent(object);
  auto rt = child->GetComponent<RectTransform>();
  // Stretched to its parent, so the parent's resize changes this rectangle as well. The watcher is
  // added only afterwards, which keeps these setup changes out of its count.
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  auto childWatcher = child->AddComponent<RectWatcher>();

  // Receivers are told inside the setter, without a tick. The exception is logged there and does
  // not reach the caller, and the new size stays.
  EXPECT_NO_THROW(object->GetComponent<RectTransform>()->SetSizeDelta({40, 40}));
  EXPECT_TRUE(log.Contains("rect watcher failed"));
  EXPECT_EQ(bad->Told, 1);
  EXPECT_EQ(good->Told, 1) << "the receiver after the failing one is told";
  EXPECT_EQ(childWatcher->Told, 1) << "and so are the children";
  EXPECT_EQ(object->GetComponent<RectTransform>()->Rect().width, 40);
}

TEST_F(UiGraphic, ComponentsComeFromASceneFile) {
  const auto scene = nlohmann::json::parse(R"({"objects": [
    {"name": "UI", "components": [{"type": "Canvas", "settings": {"scaleFactor": 2}}],
     "children": [
      {"name": "Label", "components": [
        {"type": "RectTransform", "settings": {"sizeDelta": [200, 40], "anchoredPosition": [0, -50]}},
        {"type": "Text", "settings": {"text": "重试", "fontSize": 20, "alignment": "MiddleCenter", "color": [1, 0, 0, 1]}}]},
      {"name": "Corner", "components": [
        {"type": "RectTransform", "settings": {"anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [10, -10]}}]},
      {"name": "Retry", "components": [{"type": "Image", "settings": {"sprite": "button", "raycastTarget": false}},
                                        {"type": "Button", "settings": {"interactable": false}}]}]}]})");
  // No frame runs after the load, so the checks below see what reading the file alone has set up.
  engine.GetScene().LoadFromJson(scene, "ui.json");
  auto label = SceneObject::Find("UI/Label");
  ASSERT_TRUE(label);
  auto text = label->GetComponent<Text>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetText(), u"重试");
  EXPECT_EQ(text->FontSize(), 20);
  EXPECT_EQ(text->Alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(text->Color(), (ColorF{1, 0, 0, 1}));
  EXPECT_EQ(label->GetComponent<RectTransform>()->AnchoredPosition(), (Vec2{0, -50}));
  auto corner = SceneObject::Find("UI/Corner")->GetComponent<RectTransform>();
  EXPECT_EQ(corner->AnchoredPosition(), (Vec2{10, -10})) << "placed before the canvas had its rectangle";
  // The anchor is the top left of a 1280 x 720 screen, and the offset of 10 units is 20 pixels at
  // scale 2: x = 0 + 20, y = 720 - 20 = 700.
  EXPECT_EQ(corner->Object().WorldPosition(), (Vec3{20, 700, 0})) << "from the screen's top-left, scale 2";
  auto image = SceneObject::Find("UI/Retry")->GetComponent<Image>();
  EXPECT_EQ(image->GetSprite()->Name, "button");
  EXPECT_FALSE(image->RaycastTarget());
  EXPECT_EQ(SceneObject::Find("UI")->GetComponent<Canvas>()->ScaleFactor(), 2);

  // A pivot needs two numbers. The error must name the setting, so that whoever wrote the scene
  // can find it.
  const auto bad = nlohmann::json::parse(
      R"({"objects": [{"name": "X", "components": [{"type": "RectTransform", "settings": {"pivot": [1]}}]}]})");
  try {
    engine.GetScene().LoadFromJson(bad, "bad.json");
    // FAIL records the failure and returns without throwing, so the handler below cannot swallow
    // it.
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("pivot"), std::string::npos) << e.what();
  }
}

}  // namespace
