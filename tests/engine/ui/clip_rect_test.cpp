// Clipping: a scroll view's viewport clips its cells for drawing and for
// pointer hits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"

namespace {

// A 1280 x 720 overlay canvas. The viewport is 400 x 200 at the centre: x
// 440..840, y 260..460 on screen. Three 400 x 100 cells in a column under it,
// the content scrolled so that cell 0 is half above the viewport (y
// 410..510), cell 1 inside (290..390) and cell 2 wholly below it (110..210).
class Clipping : public ::testing::Test {
 protected:
  Clipping() {
    canvas = SceneObject::Create("Canvas")->AddComponent<Canvas>();
    viewport = SceneObject::Create("Viewport", canvas->ObjectPtr());
    viewport->AddComponent<RectTransform>()->SetSizeDelta({400, 200});
    clip = viewport->AddComponent<ClipRect>();
    auto content = SceneObject::Create("Content", viewport);
    content->AddComponent<RectTransform>()->SetSizeDelta({400, 0});
    const float cellY[] = {100, -20, -200};  // cell centres relative to the viewport's
    for (int i = 0; i < 3; ++i) {
      auto cell = SceneObject::Create("Cell" + std::to_string(i), content);
      auto rt = cell->AddComponent<RectTransform>();
      rt->SetSizeDelta({400, 100});
      rt->SetAnchoredPosition({0, cellY[i]});
      cells.push_back(cell->AddComponent<Image>());
      cell->AddComponent<Button>()->OnClick().AddListener([this, i] { clicked.push_back(i); });
    }
    engine.Tick(0.1);
  }
  void Click(Vec2 p) {
    EventSystem::Current()->InjectPointerClick(p);
    engine.Tick(0.1);
  }

  Engine engine;
  std::shared_ptr<Canvas> canvas;
  std::shared_ptr<SceneObject> viewport;
  std::shared_ptr<ClipRect> clip;
  std::vector<std::shared_ptr<Image>> cells;
  std::vector<int> clicked;
};

TEST_F(Clipping, ACellOutsideTheViewportTakesNoClick) {
  struct Case {
    Vec2 Point;
    int Cell;  // -1: nothing
    const char* What;
  };
  const Case cases[] = {
      {{640, 370}, 1, "cell 1, inside the viewport"},
      {{640, 450}, 0, "the visible half of cell 0"},
      {{640, 500}, -1, "the half of cell 0 above the viewport"},
      {{640, 460}, -1, "the viewport's upper edge is outside"},
      {{640, 260}, -1, "between the cells, on the viewport's lower edge: nothing there"},
      {{640, 170}, -1, "cell 2, wholly below the viewport"},
  };
  for (const Case& c : cases) {
    clicked.clear();
    Click(c.Point);
    EXPECT_EQ(clicked, c.Cell < 0 ? std::vector<int>{} : std::vector<int>{c.Cell}) << c.What;
  }

  clip->SetEnabled(false);
  Click({640, 170});
  EXPECT_EQ(clicked, std::vector<int>{2}) << "a disabled clip clips nothing";
}

TEST_F(Clipping, GivesEachGraphicItsClipAndCullsWhatIsOutside) {
  EXPECT_EQ(ClipRect::ScreenClipOf(*cells[1]), (RectF{440, 260, 400, 200}));
  EXPECT_FALSE(ClipRect::IsCulled(*cells[0])) << "half visible";
  EXPECT_FALSE(ClipRect::IsCulled(*cells[1]));
  EXPECT_TRUE(ClipRect::IsCulled(*cells[2]));

  // A nested clip intersects with the outer one.
  auto inner = cells[0]->Object().AddComponent<ClipRect>();
  EXPECT_EQ(ClipRect::ScreenClipOf(*cells[0]), (RectF{440, 410, 400, 50}));
  EXPECT_EQ(ClipRect::ScreenClipOf(*cells[1]), (RectF{440, 260, 400, 200})) << "a sibling's clip does not apply";

  auto outside = SceneObject::Create("Outside", canvas->ObjectPtr());
  outside->AddComponent<RectTransform>();
  EXPECT_FALSE(ClipRect::ScreenClipOf(*outside->AddComponent<Image>()).has_value());
}

TEST_F(Clipping, ACameraCanvasClipsWhereTheCameraShowsTheViewport) {
  auto camera = SceneObject::Create("Camera")->AddComponent<Camera>();
  camera->SetRect({0.5f, 0, 0.5f, 1});  // the right half: pixels 640..1280
  canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  canvas->SetScaleFactor(0.5f);  // a unit is half a pixel: the viewport is 200 x 100 pixels
  engine.Tick(0.1);
  const auto rect = ClipRect::ScreenClipOf(*cells[1]);
  ASSERT_TRUE(rect.has_value());
  EXPECT_NEAR(rect->x, 860, 1e-2);
  EXPECT_NEAR(rect->y, 310, 1e-2);
  EXPECT_NEAR(rect->width, 200, 1e-2);
  EXPECT_NEAR(rect->height, 100, 1e-2);
  Click({960, 350});
  EXPECT_EQ(clicked, std::vector<int>{1});
  clicked.clear();
  Click({960, 260});
  EXPECT_EQ(clicked, std::vector<int>{}) << "cell 2, below the viewport";
}

}  // namespace
