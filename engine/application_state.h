#pragma once
// ApplicationState: the values behind Application, QualitySettings, Input,
// Screen and the displays, one copy per engine (Engine::State()), so that a
// test's engine starts from these defaults. Plain data; main thread only.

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
