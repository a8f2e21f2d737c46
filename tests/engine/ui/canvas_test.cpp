// Canvas: fitting the screen and following its size, pixel-perfect
// placement, and the setters that mark its graphics dirty.
#include <gtest/gtest.h>

#include <functional>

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

// Reuses the shared UI fixture under a suite name of its own.
class UiCanvas : public UiGraphic {};

// The rows run in order on one canvas: each "unchanged" row repeats the value set by the row
// before it, so reordering them breaks the expectations.
TEST_F(UiCanvas, CanvasSettersThatChangeHowMeshesLookMarkItsGraphicsDirty) {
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
  // The graphic sits below a panel, not directly under the canvas, so the dirty mark has to reach
  // deeper descendants.
  auto nested = Element("Panel", {10, 10});
  auto g = SceneObject::Create("Deep", nested)->AddComponent<CountingGraphic>();
  // Builds the first mesh, so that the loop starts with a clean graphic.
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
TEST_F(UiCanvas, PixelPerfectCanvasPutsTheFirstGlyphOnThePixelGrid) {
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
  // The origin's x of 640.25 rounds down to 640, which moves the vertex by -0.25.
  EXPECT_NEAR(first.x, -0.25f, 1e-4);
  EXPECT_NEAR(first.y, 0.25f, 1e-4) << "360.75 rounds up to 361";
  // Vertex 4 starts the second glyph's quad, at x 7 before snapping. It shifts by the first
  // glyph's offset and is not rounded itself, so the spacing between glyphs stays.
  EXPECT_NEAR(text->Mesh().GetVertex(4).position.x, 7 - 0.25f, 1e-4) << "every vertex moves by the same offset";
}

TEST_F(UiCanvas, RootCanvasCoversTheScreenAndFollowsItsSize) {
  auto rt = canvasObject->GetComponent<RectTransform>();
  // The rectangle is relative to the pivot at the centre, hence -1280 / 2 and -720 / 2, while
  // PixelRect counts from the screen's corner.
  EXPECT_EQ(rt->Rect(), (RectF{-640, -360, 1280, 720}));
  EXPECT_EQ(canvasObject->WorldPosition(), (Vec3{640, 360, 0}));
  EXPECT_EQ(canvas->PixelRect(), (RectF{0, 0, 1280, 720}));

  Screen::SetSize(800, 600);
  engine.Tick(0.1);
  EXPECT_EQ(rt->Rect(), (RectF{-400, -300, 800, 600}));

  auto inner = SceneObject::Create("Inner", canvasObject)->AddComponent<Canvas>();
  EXPECT_FALSE(inner->IsRootCanvas());
  EXPECT_EQ(inner->RootCanvas(), canvas);
  // Zero is refused with an exception, as the canvas's size in units is the screen's size divided
  // by this factor.
  EXPECT_THROW(canvas->SetScaleFactor(0), std::invalid_argument);
}

}  // namespace
