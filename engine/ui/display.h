#pragma once
// Display: the screens a camera or a canvas can draw to, each with its
// rendering size in pixels. Display 0 is the screen (Screen::Width/Height)
// and follows it; a window or a test connects more.
//
//   Display::SetRenderingSize(1, 1920, 1080);        // connect a second display
//   Display::Displays()[1].RenderingWidth() == 1920;
//   camera->SetTargetDisplay(1);                      // its pixel rect is now on it
//
// Constants:
//   kMaxDisplays = 8   displays 0 .. 7 may exist
//
// A display index that is not connected has a rendering size of 0 x 0: a
// camera aimed at it covers no pixels. Like every setting of the
// application, the list lives in the current engine (Engine::Current()).
// Main thread only.

#include <vector>

#include "core/types.h"

class Display {
 public:
  static constexpr int kMaxDisplays = 8;

  // Connected displays, 1 or more.
  [[nodiscard]] static int Count();
  [[nodiscard]] static std::vector<Display> Displays();
  [[nodiscard]] static Display Main() noexcept { return Display(0); }
  // Display 0 sets the screen's size (Screen::SetSize); index Count()
  // connects one more. Throws std::invalid_argument for an index past
  // Count() or kMaxDisplays, or a negative size.
  static void SetRenderingSize(int index, int width, int height);
  // Disconnects the displays from `count` on (count >= 1).
  static void SetCount(int count);

  explicit Display(int index) noexcept : m_Index(index) {}
  [[nodiscard]] int Index() const noexcept { return m_Index; }
  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] int RenderingWidth() const;
  [[nodiscard]] int RenderingHeight() const;
  [[nodiscard]] Vec2 RenderingSize() const;

 private:
  int m_Index;
};
