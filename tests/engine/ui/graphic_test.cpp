// Graphics: mesh rebuilt only when dirty, by the frame loop's rebuild step;
// a failed rebuild keeps the last mesh; the Image quad; the Text mesh from
// its generator; the canvas fitting the screen and marking meshes dirty.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/engine.h"
#include "engine/ui/image.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/text.h"

namespace {

class CountingGraphic : public Graphic {
 public:
  int Builds = 0;
  bool Throw = false;

 protected:
  void OnPopulateMesh(VertexStream& toFill) override {
    ++Builds;
    if (Throw) throw std::runtime_error("mesh build failed");
    Graphic::OnPopulateMesh(toFill);
  }
};

class UiGraphic : public ::testing::Test {
 protected:
  UiGraphic() {
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
  }
  std::shared_ptr<SceneObject> Element(const char* name, Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
    auto object = SceneObject::Create(name, canvasObject);
    auto rt = object->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetPivot(pivot);
    return object;
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvasObject;
  std::shared_ptr<Canvas> canvas;
};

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
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 100);

  object->GetComponent<RectTransform>()->SetAnchoredPosition({30, 30});
  canvasObject->GetComponent<RectTransform>()->SetSizeDelta({1280, 720});  // what the canvas has already
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 3) << "moving the element leaves its mesh alone";

  object->SetActive(false);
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
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  auto g = fill->AddComponent<CountingGraphic>();
  engine.Tick(0.1);
  ASSERT_EQ(g->Builds, 1);
  panel->GetComponent<RectTransform>()->SetSizeDelta({300, 100});
  engine.Tick(0.1);
  EXPECT_EQ(g->Builds, 2);
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 150);
}

TEST_F(UiGraphic, AFailingMeshBuildIsLoggedAndOthersStillBuild) {
  LogCapture log;
  auto bad = Element("Bad", {10, 10})->AddComponent<CountingGraphic>();
  bad->Throw = true;
  auto good = Element("Good", {10, 10})->AddComponent<CountingGraphic>();
  engine.Tick(0.1);
  EXPECT_TRUE(log.Contains("mesh build failed"));
  EXPECT_EQ(good->Builds, 1);
  engine.Tick(0.1);
  EXPECT_EQ(bad->Builds, 1) << "the failed build is not retried until marked dirty again";
}

TEST_F(UiGraphic, AMeshBuildThatThrowsKeepsTheLastGoodMeshAndRebuildsOnTheNextChange) {
  LogCapture log;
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
  EXPECT_FALSE(g->IsVerticesDirty()) << "not retried every frame";

  g->Throw = false;
  engine.Tick(0.1);
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 100) << "nothing changed since the failure";
  g->SetColor({0, 1, 0, 1});
  engine.Tick(0.1);
  EXPECT_FLOAT_EQ(g->Mesh().GetVertex(2).position.x, 150) << "the next change rebuilds it";
}

TEST_F(UiGraphic, CanvasSettersThatChangeHowMeshesLookMarkItsGraphicsDirty) {
  struct Case {
    const char* What;
    std::function<void(Canvas&)> Change;
    bool Dirty;
  };
  const Case cases[] = {
      {"pixel perfect on", [](Canvas& c) { c.SetPixelPerfect(true); }, true},
      {"pixel perfect unchanged", [](Canvas& c) { c.SetPixelPerfect(true); }, false},
      {"scale factor", [](Canvas& c) { c.SetScaleFactor(2); }, true},
      {"scale factor unchanged", [](Canvas& c) { c.SetScaleFactor(2); }, false},
      {"render mode", [](Canvas& c) { c.SetRenderMode(RenderMode::WorldSpace); }, true},
      {"sorting order", [](Canvas& c) { c.SetSortingOrder(3); }, false},
  };
  auto nested = Element("Panel", {10, 10});
  auto g = SceneObject::Create("Deep", nested)->AddComponent<CountingGraphic>();
  engine.Tick(0.1);
  for (const Case& c : cases) {
    ASSERT_FALSE(g->IsVerticesDirty());
    const int before = g->Builds;
    c.Change(*canvas);
    EXPECT_EQ(g->IsVerticesDirty(), c.Dirty) << c.What;
    engine.Tick(0.1);
    EXPECT_EQ(g->Builds - before, c.Dirty ? 1 : 0) << c.What;
  }
}

// Tells the test when its rectangle changes, or throws.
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
  bad->Throw = true;
  auto good = object->AddComponent<RectWatcher>();
  auto child = Element("Child", {0, 0});
  child->SetParent(object);
  auto rt = child->GetComponent<RectTransform>();
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  auto childWatcher = child->AddComponent<RectWatcher>();

  EXPECT_NO_THROW(object->GetComponent<RectTransform>()->SetSizeDelta({40, 40}));
  EXPECT_TRUE(log.Contains("rect watcher failed"));
  EXPECT_EQ(bad->Told, 1);
  EXPECT_EQ(good->Told, 1) << "the receiver after the failing one is told";
  EXPECT_EQ(childWatcher->Told, 1) << "and so are the children";
  EXPECT_EQ(object->GetComponent<RectTransform>()->Rect().width, 40);
}

TEST_F(UiGraphic, ImageIsOneQuadOverItsRectangle) {
  auto image = Element("Image", {100, 50}, {0, 0})->AddComponent<Image>();
  image->SetColor({0.5f, 0.502f, -0.2f, 1});
  auto sprite = std::make_shared<Sprite>();
  sprite->Name = "icon";
  sprite->Uv = {0.25f, 0.5f, 0.25f, 0.5f};
  image->SetSprite(sprite);
  engine.Tick(0.1);

  const VertexStream& mesh = image->Mesh();
  ASSERT_EQ(mesh.VertexCount(), 4u);
  const Vec2 positions[] = {{0, 0}, {0, 50}, {100, 50}, {100, 0}};  // LL UL UR LR
  const Vec2 uvs[] = {{0.25f, 0.5f}, {0.25f, 1}, {0.5f, 1}, {0.5f, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh.GetVertex(i).position.xy(), positions[i]) << i;
    EXPECT_EQ((Vec2{mesh.GetVertex(i).uv0.x, mesh.GetVertex(i).uv0.y}), uvs[i]) << i;
    EXPECT_EQ(mesh.GetVertex(i).color, (Rgba8{128, 128, 0, 255})) << "0.5 and 0.502 give 128, -0.2 gives 0";
  }
  EXPECT_EQ(mesh.Indices(), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));

  image->SetSprite(sprite);
  EXPECT_FALSE(image->IsVerticesDirty()) << "the same sprite again changes nothing";
}

TEST_F(UiGraphic, TextMeshIsTheGeneratorsQuadsInCanvasUnits) {
  canvas->SetScaleFactor(2);
  auto text = Element("Label", {100, 40}, {0, 1})->AddComponent<Text>();
  text->SetFontSize(10);
  text->SetText(u"ab <color=red>c</color>");
  engine.Tick(0.1);

  const TextGenerator& gen = text->CachedTextGenerator();
  ASSERT_EQ(gen.CharacterCountVisible(), 4);
  ASSERT_EQ(text->Mesh().VertexCount(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(text->Mesh().GetVertex(i).position.x * 2, gen.Vertices()[i].position.x);
    EXPECT_EQ(text->Mesh().GetVertex(i).position.y * 2, gen.Vertices()[i].position.y);
  }
  EXPECT_EQ(text->Mesh().GetVertex(12).position.xy(), (Vec2{15, 0})) << "'c' after 'a', 'b' and the space";
  EXPECT_EQ(text->Mesh().GetVertex(12).color, (Rgba8{255, 0, 0, 255}));
  EXPECT_FLOAT_EQ(text->PreferredWidth(), 20);

  text->SetFont(nullptr);
  engine.Tick(0.1);
  EXPECT_EQ(text->Mesh().VertexCount(), 0u) << "no font draws nothing";
}

TEST_F(UiGraphic, PixelPerfectCanvasPutsTheFirstGlyphOnThePixelGrid) {
  auto object = Element("Label", {100, 40}, {0, 1});
  object->GetComponent<RectTransform>()->SetAnchoredPosition({0.25f, 0.75f});  // origin at screen (640.25, 360.75)
  auto text = object->AddComponent<Text>();
  text->SetText(u"ab");
  engine.Tick(0.1);
  EXPECT_EQ(text->Mesh().GetVertex(0).position.xy(), (Vec2{0, 0})) << "no snapping by default";

  canvas->SetPixelPerfect(true);
  text->SetVerticesDirty();
  engine.Tick(0.1);
  const Vec3 first = text->Mesh().GetVertex(0).position;
  EXPECT_NEAR(first.x, -0.25f, 1e-4);
  EXPECT_NEAR(first.y, 0.25f, 1e-4) << "360.75 rounds up to 361";
  EXPECT_NEAR(text->Mesh().GetVertex(4).position.x, 7 - 0.25f, 1e-4) << "every vertex moves by the same offset";
}

TEST_F(UiGraphic, TextWrapsAtItsElementsWidth) {
  auto text = Element("Label", {30, 100}, {0, 1})->AddComponent<Text>();
  text->SetFontSize(10);
  text->SetTextUtf8("abc def");
  engine.Tick(0.1);
  ASSERT_EQ(text->CachedTextGenerator().LineCount(), 2);
  EXPECT_EQ(text->Mesh().GetVertex(16).position.xy(), (Vec2{0, -10}));
  EXPECT_FLOAT_EQ(text->PreferredHeight(), 20);
}

TEST_F(UiGraphic, RootCanvasCoversTheScreenAndFollowsItsSize) {
  auto rt = canvasObject->GetComponent<RectTransform>();
  EXPECT_EQ(rt->Rect(), (RectF{-640, -360, 1280, 720}));
  EXPECT_EQ(canvasObject->WorldPosition(), (Vec3{640, 360, 0}));
  EXPECT_EQ(canvas->PixelRect(), (RectF{0, 0, 1280, 720}));

  Screen::SetSize(800, 600);
  engine.Tick(0.1);
  EXPECT_EQ(rt->Rect(), (RectF{-400, -300, 800, 600}));

  auto inner = SceneObject::Create("Inner", canvasObject)->AddComponent<Canvas>();
  EXPECT_FALSE(inner->IsRootCanvas());
  EXPECT_EQ(inner->RootCanvas(), canvas);
  EXPECT_THROW(canvas->SetScaleFactor(0), std::invalid_argument);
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
  EXPECT_EQ(corner->Object().WorldPosition(), (Vec3{20, 700, 0})) << "from the screen's top-left, scale 2";
  auto image = SceneObject::Find("UI/Retry")->GetComponent<Image>();
  EXPECT_EQ(image->GetSprite()->Name, "button");
  EXPECT_FALSE(image->RaycastTarget());
  EXPECT_EQ(SceneObject::Find("UI")->GetComponent<Canvas>()->ScaleFactor(), 2);

  const auto bad = nlohmann::json::parse(
      R"({"objects": [{"name": "X", "components": [{"type": "RectTransform", "settings": {"pivot": [1]}}]}]})");
  try {
    engine.GetScene().LoadFromJson(bad, "bad.json");
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("pivot"), std::string::npos) << e.what();
  }
}

}  // namespace
