#pragma once
// Screen: the screen's size in pixels (display 0, engine/ui/display.h),
// its safe area, its dots per inch and the sleep timeout.
//
//   Screen::SetSize(1280, 720);                    // the window or a test
//   Screen::SetSleepTimeout(Screen::kNeverSleep);
//   RectF safe = Screen::SafeArea();               // pixels, y up
//
// The value lives in the current engine's ApplicationState: every call reads
// or writes Engine::Current() and so throws std::logic_error when no engine
// is alive. Each call costs a field access. Main thread only.

#include "core/types.h"

class Screen {
 public:
  static constexpr int kNeverSleep = -1;
  static constexpr int kSystemSetting = -2;

  static void SetSleepTimeout(int timeout);  // seconds, or kNeverSleep / kSystemSetting
  [[nodiscard]] static int SleepTimeout();
  [[nodiscard]] static int Width();
  [[nodiscard]] static int Height();
  [[nodiscard]] static float Dpi();
  static void SetDpi(float dpi);
  // The window or a test sets the size (display 0 follows it). Changing the
  // size resets the safe area to the whole screen. Throws
  // std::invalid_argument for a negative size.
  static void SetSize(int width, int height);
  // The part of the screen not covered by notches and rounded corners, in
  // screen pixels, y up.
  [[nodiscard]] static RectF SafeArea();
  static void SetSafeArea(RectF area);
};
