// The engine as the process's platform, and the settings facades over it.
#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/quality_settings.h"
#include "engine/screen.h"
#include "engine/time.h"

namespace {

TEST(EngineContext, ExactlyOneEngineIsCurrent) {
  // TryCurrent reports a missing engine as null, while Current and the facades built on it throw.
  EXPECT_EQ(Engine::TryCurrent(), nullptr);
  EXPECT_THROW((void)Engine::Current(), std::logic_error);
  EXPECT_THROW((void)Application::Version(), std::logic_error) << "facades need an engine";
  {
    Engine engine;
    EXPECT_EQ(&Engine::Current(), &engine);
    // A constructor that throws gets no destructor call, so the refusal itself must leave the
    // current engine untouched.
    EXPECT_THROW(Engine second, std::logic_error);
    EXPECT_EQ(&Engine::Current(), &engine) << "a refused second engine leaves the first current";
  }
  EXPECT_EQ(Engine::TryCurrent(), nullptr);
  // Works only because the first engine gave up its place as current when its scope ended.
  Engine again;
  EXPECT_EQ(&Engine::Current(), &again);
}

TEST(EngineContext, SettingsStartFromTheConfigAndReadBackWhatWasSet) {
  EngineConfig config;
  config.PersistentDataPath = "/data/user/0/app/files";
  config.StreamingAssetsPath = "/app/assets";
  config.DataPath = "/app/data";
  config.IsMobilePlatform = false;
  config.AppVersion = "1.4.2";
  config.ScreenSize = {1920, 1080};
  // The facades below are static and take no engine; they find this one as the current engine, so
  // it must be alive during each call.
  Engine engine(config);

  EXPECT_EQ(Application::PersistentDataPath(), "/data/user/0/app/files");
  EXPECT_EQ(Application::StreamingAssetsPath(), "/app/assets");
  EXPECT_EQ(Application::DataPath(), "/app/data");
  EXPECT_FALSE(Application::IsMobilePlatform());
  EXPECT_EQ(Application::Version(), "1.4.2");
  EXPECT_EQ(Screen::Width(), 1920);
  EXPECT_EQ(Screen::Height(), 1080);
  // With no safe area configured, it covers the whole screen.
  EXPECT_EQ(Screen::SafeArea(), (RectF{0, 0, 1920, 1080}));

  // The start-up policy the launcher sets, as the frame driver reads it back.
  Application::SetRunInBackground(true);
  QualitySettings::SetVSyncCount(2);
  Application::SetTargetFrameRate(30);
  Input::SetMultiTouchEnabled(false);
  Screen::SetSleepTimeout(Screen::kNeverSleep);
  // Read directly from the engine as well, to show that the facade and the engine share one state.
  const ApplicationState& state = engine.State();
  EXPECT_TRUE(state.RunInBackground && Application::RunInBackground());
  EXPECT_EQ(QualitySettings::VSyncCount(), 2);
  EXPECT_EQ(Application::TargetFrameRate(), 30);
  EXPECT_FALSE(Input::MultiTouchEnabled());
  // Pins the numeric value behind kNeverSleep.
  EXPECT_EQ(Screen::SleepTimeout(), -1);

  // The config gives only the starting values; paths and the platform flag can still change while
  // the engine lives.
  Application::SetPersistentDataPath("/tmp/p");
  Application::SetIsMobilePlatform(true);
  EXPECT_EQ(Application::PersistentDataPath(), "/tmp/p");
  EXPECT_TRUE(Application::IsMobilePlatform());

  Screen::SetSafeArea({0, 40, 1920, 1000});
  EXPECT_EQ(Screen::SafeArea(), (RectF{0, 40, 1920, 1000}));
  // The area set above, 1920 wide and starting at y 40, would reach beyond an 800 by 600 screen,
  // so resizing goes back to the full new size.
  Screen::SetSize(800, 600);
  EXPECT_EQ(Screen::SafeArea(), (RectF{0, 0, 800, 600})) << "a new size resets the safe area";
}

TEST(EngineContext, DefaultsAreThePlatformDefaults) {
  // Built without a config, so the checks below pin what EngineConfig and the engine state hold by
  // default. Code that relies on an unset value depends on these.
  Engine engine;
  EXPECT_FALSE(Application::RunInBackground());
  EXPECT_EQ(Application::TargetFrameRate(), -1);
  EXPECT_EQ(QualitySettings::VSyncCount(), 1);
  EXPECT_TRUE(Input::MultiTouchEnabled());
  EXPECT_EQ(Screen::SleepTimeout(), Screen::kSystemSetting);
  EXPECT_TRUE(Application::IsMobilePlatform());
  EXPECT_EQ(Application::Version(), "1.3.0");
  EXPECT_EQ(Time::FrameCount(), 0u);
  EXPECT_EQ(Time::Now(), 0.0);
}

TEST(EngineContext, ServicesAreOnePerEngineAndDieWithIt) {
  // Services are looked up by type, so a type local to this test cannot meet a service from
  // elsewhere.
  struct Counter {
    int Value = 0;
  };
  {
    Engine engine;
    // TryService only looks and returns null before first use; Service creates the object on
    // demand and then hands out the same one.
    EXPECT_EQ(engine.TryService<Counter>(), nullptr);
    engine.Service<Counter>().Value = 3;
    EXPECT_EQ(engine.Service<Counter>().Value, 3);
    EXPECT_EQ(engine.TryService<Counter>(), &engine.Service<Counter>());
  }
  Engine fresh;
  // A value of 3 here would mean that the service had outlived its engine.
  EXPECT_EQ(fresh.Service<Counter>().Value, 0);
}

}  // namespace
