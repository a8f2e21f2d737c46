/*
 * Composes folder paths from the engine's current ones; only the module folder depends on the
 * platform, being the packaged-assets folder off mobile.
 */
#include "launcher/path_helper.h"
#include "engine/application.h"


std::string PathHelper::AppHotfixResPath() {
  if (Application::IsMobilePlatform()) return Application::PersistentDataPath() + "/game/";
  return AppResPath();
}

std::string PathHelper::AppResPath() { return Application::StreamingAssetsPath() + "/"; }

std::string PathHelper::LocalFilePath() { return Application::PersistentDataPath() + "/saved/"; }

std::string PathHelper::AppPath() { return Application::DataPath() + "/"; }
