/*
 * Drives the launcher's App through a LaunchChain, which supplies a test server, a data folder, a
 * captured log and an engine advanced tick by tick. A test first sets up the server and the
 * channel file, then calls Boot, and only the ticks after that run App. The checks read
 * engine-wide settings and the log lines, so time here is the engine's clock and not the wall
 * clock.
 */
#include "launcher/app.h"

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/input.h"
#include "engine/quality_settings.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "launcher/update_dll_manager.h"
#include "tests/launcher/launch_chain.h"

namespace {

using namespace launcher_test;

TEST(App, FixesTheFramePolicyWhenItStartsAndChecksFiveSecondsLater) {
  LaunchChain chain;
  chain.Server.Set("/Android/version.txt", {200, "1.3.0"});
  chain.Folder.WriteChannel(chain.Server.Url());
  chain.Boot();
  // Boot builds the scene but does not start App: the instance and the frame policy appear only
  // with the first tick.
  EXPECT_FALSE(App::Instance());
  EXPECT_FALSE(Application::RunInBackground());
  // The first scene: App with its canvas, the message box authored inactive.
  ASSERT_TRUE(SceneObject::Find("App/Canvas")->GetComponent<Canvas>());
  ASSERT_TRUE(chain.Box());
  EXPECT_FALSE(chain.BoxShown());
  EXPECT_TRUE(chain.Box()->GetComponent<ReferenceCollector>()->Get("Text_Content")->GetComponent<Text>());
  EXPECT_TRUE(chain.Box()->GetComponent<ReferenceCollector>()->Get("Button_Retry")->GetComponent<Button>());

  const double dt = 0.1;
  chain.Eng->Tick(dt);
  const double startedAt = Time::Now();
  auto app = App::Instance();
  ASSERT_TRUE(app);
  EXPECT_EQ(app.get(), SceneObject::Find("App")->GetComponent<App>().get());
  EXPECT_TRUE(Application::RunInBackground());
  EXPECT_EQ(QualitySettings::VSyncCount(), 2);
  EXPECT_EQ(Application::TargetFrameRate(), 30);
  EXPECT_FALSE(Input::MultiTouchEnabled());
  EXPECT_EQ(Screen::SleepTimeout(), Screen::kNeverSleep);

  // Negative means the check has not been logged yet. The loop gives up after 100 ticks of 0.1 s,
  // about twice the expected wait.
  double checkedAt = -1;
  for (int frame = 0; frame < 100 && checkedAt < 0; ++frame) {
    chain.Eng->Tick(dt);
    if (chain.Log.Contains("CheckVersion")) checkedAt = Time::Now();
  }
  ASSERT_GE(checkedAt, 0) << chain.Dump();
  // The check falls on the first tick at or after five seconds, so it may be late by less than one
  // tick; 1e-9 absorbs the rounding from adding up 0.1.
  EXPECT_GE(checkedAt - startedAt, 5.0 - 1e-9);
  EXPECT_LT(checkedAt - startedAt, 5.0 + dt + 1e-9);

  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  EXPECT_TRUE(LaunchChain::Started());
}

TEST(App, EveryLaterSuccessfulCheckStartsAnotherLoad) {
  LaunchChain chain;
  chain.Server.Set("/Android/version.txt", {200, "1.3.0"});
  chain.Folder.WriteChannel(chain.Server.Url());
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_EQ(chain.CountLines("Launch.Start"), 1);
  UpdateDllManager::Instance().Start();  // keeps App's stored callback
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return chain.CountLines("Launch.Start") == 2; })) << chain.Dump();
  // Ten more frames would show a third start if one check set off more than one load.
  TickFrames(*chain.Eng, 10);
  EXPECT_EQ(chain.CountLines("Launch.Start"), 2);
}

TEST(App, QuitAndDestroyBeforeAnyLoadDoNothing) {
  LaunchChain chain;
  chain.Folder.WriteChannel(chain.Server.Url());
  chain.Boot();
  TickFrames(*chain.Eng, 2);
  // Cleared so that the final check sees only what quitting and destroying App write.
  chain.Log.Clear();
  chain.Eng->Quit();
  SceneObject::Destroy(SceneObject::Find("App"));
  EXPECT_TRUE(chain.Log.Texts().empty()) << chain.Dump();
  EXPECT_FALSE(App::Instance());
}

}  // namespace
