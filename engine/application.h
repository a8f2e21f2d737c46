#pragma once
// Application: the app's platform settings the shell configures at start-up
// and reads back: running in the background, the target frame rate, its
// folders, whether it runs on a phone, its version, and quitting.
//
//   Application::SetRunInBackground(true);
//   Application::SetTargetFrameRate(30);
//   Application::PersistentDataPath();          // where downloads are kept
//
// The value lives in the current engine's ApplicationState: every call reads
// or writes Engine::Current() and so throws std::logic_error when no engine
// is alive. Each call costs a field access. Main thread only.
// Nothing here acts on a real display: the frame loop's driver (the app's
// main) reads TargetFrameRate to pace itself.
//
// The other settings have a header each; they are included here as well so
// that a caller of all of them needs one line:
//   engine/quality_settings.h  QualitySettings (vertical sync)
//   engine/input.h             Input (multi-touch)
//   engine/screen.h            Screen (size, safe area, dpi, sleep timeout)
//   engine/time.h              Time (frame time, frame count)

#include <string>

#include "engine/input.h"             // Required for: callers of the settings as one
#include "engine/quality_settings.h"  // Required for: callers of the settings as one
#include "engine/screen.h"            // Required for: callers of the settings as one
#include "engine/time.h"              // Required for: callers of the settings as one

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
