#pragma once
// Application, quality, screen, input and time settings: the platform
// operations the shell configures at start-up and reads back.
//
//   Application::SetRunInBackground(true);
//   QualitySettings::SetVSyncCount(2);
//   Application::SetTargetFrameRate(30);
//   Input::SetMultiTouchEnabled(false);
//   Screen::SetSleepTimeout(Screen::kNeverSleep);
//
// The values live in the current engine's ApplicationState; every static call
// below reads or writes Engine::Current() and so throws std::logic_error when
// no engine is alive. Nothing here acts on a real display: the frame loop's
// driver (the app's main) reads TargetFrameRate to pace itself.

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

struct ApplicationState {
  bool RunInBackground = false;
  int TargetFrameRate = -1;  // -1: the platform's default rate
  int VSyncCount = 1;        // 0: off, n: one frame every n vertical blanks
  bool MultiTouchEnabled = true;
  int SleepTimeout = -2;     // Screen::kSystemSetting
  std::string PersistentDataPath;
  std::string StreamingAssetsPath;
  std::string DataPath;
  bool IsMobilePlatform = true;
  std::string AppVersion = "1.3.0";
  Vec2 ScreenSize{1280, 720};
  RectF SafeArea{0, 0, 1280, 720};  // in screen pixels, y upwards
  float Dpi = 160;
  // Rendering sizes of the displays after the first (engine/ui/display.h);
  // display 0 is the screen.
  std::vector<Vec2> ExtraDisplaySizes;
  bool QuitRequested = false;
};

class Application {
 public:
  static void SetRunInBackground(bool value);
  [[nodiscard]] static bool RunInBackground();
  static void SetTargetFrameRate(int framesPerSecond);
  [[nodiscard]] static int TargetFrameRate();

  // Folders, without a trailing separator.
  [[nodiscard]] static std::string PersistentDataPath();
  [[nodiscard]] static std::string StreamingAssetsPath();
  [[nodiscard]] static std::string DataPath();
  static void SetPersistentDataPath(std::string path);
  static void SetStreamingAssetsPath(std::string path);
  static void SetDataPath(std::string path);

  [[nodiscard]] static bool IsMobilePlatform();
  static void SetIsMobilePlatform(bool value);
  [[nodiscard]] static std::string Version();  // the app's version, e.g. "1.3.0"
  static void SetVersion(std::string version);

  // Same as Engine::Current().Quit().
  static void Quit();
};

class QualitySettings {
 public:
  static void SetVSyncCount(int count);
  [[nodiscard]] static int VSyncCount();
};

class Input {
 public:
  static void SetMultiTouchEnabled(bool value);
  [[nodiscard]] static bool MultiTouchEnabled();
};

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

class Time {
 public:
  [[nodiscard]] static double DeltaTime();             // seconds of the current frame
  [[nodiscard]] static double Now();                   // seconds since the engine started, frame time
  [[nodiscard]] static std::uint64_t FrameCount();     // frames ticked so far
};
