// Displays: display 0 follows the screen, more can be connected and
// disconnected, and cameras and overlay canvases aimed at one cover it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/display.h"

namespace {

// Index 0 is the screen itself, so a size set through either class is read back through the other.
TEST(Displays, DisplayZeroFollowsTheScreenAndOthersCanBeConnected) {
  Engine engine;
  ASSERT_EQ(Display::Count(), 1);
  Screen::SetSize(800, 600);
  EXPECT_EQ(Display::Main().RenderingSize(), (Vec2{800, 600}));
  Display::SetRenderingSize(0, 1024, 768);
  EXPECT_EQ(Screen::Width(), 1024);
  EXPECT_EQ(Screen::SafeArea(), (RectF{0, 0, 1024, 768})) << "a new size resets the safe area";

  // An index equal to the current count connects a new display. Index 3 below would leave a gap
  // after displays 0 and 1, so it throws.
  Display::SetRenderingSize(1, 1920, 1080);
  ASSERT_EQ(Display::Displays().size(), 2u);
  EXPECT_EQ(Display::Displays()[1].RenderingWidth(), 1920);
  EXPECT_EQ(Display(5).RenderingSize(), (Vec2{0, 0})) << "not connected";
  EXPECT_THROW(Display::SetRenderingSize(3, 10, 10), std::invalid_argument);
  EXPECT_THROW(Display::SetRenderingSize(1, -1, 10), std::invalid_argument);

  auto camera = SceneObject::Create("Second")->AddComponent<Camera>();
  camera->SetTargetDisplay(1);
  // The rectangle is a fraction of the target display: half of 1920 x 1080 is 960 x 540, starting
  // at the same offsets.
  camera->SetRect({0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_EQ(camera->PixelRect(), (RectF{960, 540, 960, 540}));
  auto overlay = SceneObject::Create("Overlay")->AddComponent<Canvas>();
  overlay->SetTargetDisplay(1);
  EXPECT_EQ(overlay->PixelRect(), (RectF{0, 0, 1920, 1080}));
  // Drops display 1 while the camera still targets it; the camera then reports an empty rectangle
  // instead of failing. Display 0 cannot be dropped.
  Display::SetCount(1);
  EXPECT_EQ(camera->PixelRect().width, 0) << "its display is gone";
  EXPECT_THROW(Display::SetCount(0), std::invalid_argument);
}

}  // namespace
