/*
 * Checks the folder paths derived from the engine's configuration on a phone and on a desktop. The
 * static path calls take no arguments, so each test first constructs an Engine with the folders
 * and then reads them back.
 */
#include "launcher/path_helper.h"

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/engine.h"
#include "launcher/base_define.h"

namespace {

// The three roots differ, so a path built from the wrong one cannot pass.
EngineConfig Folders(bool mobile) {
  EngineConfig config;
  config.PersistentDataPath = "/data/user/0/app/files";
  config.StreamingAssetsPath = "/app/StreamingAssets";
  config.DataPath = "/app/Data";
  config.IsMobilePlatform = mobile;
  return config;
}

TEST(PathHelper, PhoneKeepsTheModuleInThePersistentFolder) {
  Engine engine(Folders(true));
  EXPECT_EQ(PathHelper::AppHotfixResPath(), "/data/user/0/app/files/game/");
  EXPECT_EQ(PathHelper::AppResPath(), "/app/StreamingAssets/");
  EXPECT_EQ(PathHelper::LocalFilePath(), "/data/user/0/app/files/saved/");
  EXPECT_EQ(PathHelper::AppPath(), "/app/Data/");
  EXPECT_EQ(BaseDefine::PlatformName, "Android");
  EXPECT_FALSE(BaseDefine::IsRelode);
}

TEST(PathHelper, DesktopKeepsTheModuleInThePackagedFolder) {
  Engine engine(Folders(false));
  EXPECT_EQ(PathHelper::AppHotfixResPath(), "/app/StreamingAssets/");
  EXPECT_EQ(PathHelper::LocalFilePath(), "/data/user/0/app/files/saved/");
}

TEST(PathHelper, EveryReadFollowsTheEngineFolders) {
  Engine engine(Folders(true));
  EXPECT_EQ(PathHelper::AppHotfixResPath(), PathHelper::AppHotfixResPath());
  Application::SetPersistentDataPath("/other");
  EXPECT_EQ(PathHelper::AppHotfixResPath(), "/other/game/");
  // The same live engine turns from phone to desktop here, so the module folder must move from the
  // persistent root to the packaged one.
  Application::SetIsMobilePlatform(false);
  Application::SetStreamingAssetsPath("/packaged/");  // no normalisation: the separator doubles
  EXPECT_EQ(PathHelper::AppHotfixResPath(), "/packaged//");
  Application::SetDataPath("/d");
  EXPECT_EQ(PathHelper::AppPath(), "/d/");
}

}  // namespace
