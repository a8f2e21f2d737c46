// Frame tasks on components, driven frame by frame with chosen elapsed times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace {

// Steps is 1 once the task has started and 2 after it woke, which tells a task that was dropped
// while waiting from one that never ran.
class Waiter : public Component {
 public:
  bool Woke = false;
  double WokeAt = -1;
  int Steps = 0;
  // StartTask ties the task to this component. The coroutine uses the component's members after
  // its wait, so it must not be resumed once the component is destroyed.
  void Begin(double seconds) { StartTask(Wait(seconds)); }
  FrameTask Wait(double seconds) {
    ++Steps;
    co_await WaitForSeconds{seconds};
    ++Steps;
    Woke = true;
    WokeAt = Time::Now();
  }
};

class FrameLoopTasks : public ::testing::Test {
 protected:
  // A fresh engine for each test starts the clock and frame count at zero. It must exist before a
  // scene object is created.
  Engine engine;
};

TEST_F(FrameLoopTasks, FiveSecondWaitIsNotResumedAtFourPointNineSeconds) {
  auto waiter = SceneObject::Create("W")->AddComponent<Waiter>();
  waiter->Begin(5);
  for (int i = 0; i < 49; ++i) engine.Tick(0.1);
  // Compared with a small tolerance, since repeated steps of 0.1 need not add up to exactly 4.9.
  EXPECT_DOUBLE_EQ(Time::Now(), 4.9);
  EXPECT_FALSE(waiter->Woke);
  engine.Tick(0.1);
  EXPECT_TRUE(waiter->Woke);
  EXPECT_DOUBLE_EQ(waiter->WokeAt, 5.0);
  EXPECT_EQ(Time::FrameCount(), 50u);
  EXPECT_DOUBLE_EQ(Time::DeltaTime(), 0.1);
}

TEST_F(FrameLoopTasks, OneLongFrameWakesAWaitAndAZeroWaitWaitsOneFrame) {
  auto object = SceneObject::Create("W");
  auto longWait = object->AddComponent<Waiter>();
  auto zeroWait = object->AddComponent<Waiter>();
  longWait->Begin(5);
  zeroWait->Begin(0);
  EXPECT_FALSE(zeroWait->Woke) << "a wait never completes inside StartTask";
  // One frame longer than the whole wait is enough: the wait compares elapsed time and does not
  // count frames.
  engine.Tick(7.5);
  EXPECT_TRUE(longWait->Woke);
  EXPECT_TRUE(zeroWait->Woke);
}

TEST_F(FrameLoopTasks, ThrowingTaskIsLoggedAndTheNextFrameStillRuns) {
  struct Faulty : Component {
    int Updates = 0;
    void OnUpdate() override { ++Updates; }
    FrameTask Boom() {
      co_await NextFrame{};
      throw std::runtime_error("task blew up");
    }
  };
  LogCapture log;
  auto faulty = SceneObject::Create("F")->AddComponent<Faulty>();
  auto waiter = SceneObject::Create("W")->AddComponent<Waiter>();
  faulty->StartTask(faulty->Boom());
  waiter->Begin(0.3);
  engine.Tick(0.1);
  // The task throws in the first frame; this second one shows that it is not resumed and logged
  // again.
  engine.Tick(0.1);
  EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{{LogLevel::Error, "task blew up"}}));
  engine.Tick(0.1);
  engine.Tick(0.1);
  // Four ticks give four updates, so a failed task does not stop its component from being updated.
  EXPECT_EQ(faulty->Updates, 4);
  EXPECT_TRUE(waiter->Woke) << "the other task went on";
  EXPECT_EQ(engine.Loop().Tasks().RunningCount(), 0u);
}

TEST_F(FrameLoopTasks, TaskIsDroppedWhenItsComponentOrObjectIsDestroyed) {
  auto object = SceneObject::Create("W");
  auto byComponent = object->AddComponent<Waiter>();
  // Sits on a child object, so destroying the component on the parent must leave this task
  // running.
  auto byObject = SceneObject::Create("Child", object)->AddComponent<Waiter>();
  byComponent->Begin(1);
  byObject->Begin(1);
  engine.Tick(0.5);
  Component::Destroy(byComponent);
  engine.Tick(0.5);
  EXPECT_FALSE(byComponent->Woke) << "a handle still holds the component, yet its task is gone";
  EXPECT_TRUE(byObject->Woke);

  auto again = SceneObject::Create("X")->AddComponent<Waiter>();
  again->Begin(1);
  // The local handle keeps the component's memory alive, so its fields can still be read. Steps
  // stays at 1 because the task was dropped during its wait, and a new task is refused.
  SceneObject::Destroy(again->ObjectPtr());
  engine.Tick(2);
  EXPECT_FALSE(again->Woke);
  EXPECT_EQ(again->Steps, 1);
  EXPECT_EQ(engine.Loop().Tasks().RunningCount(), 0u);
  EXPECT_THROW(again->Begin(1), std::logic_error);
}

TEST_F(FrameLoopTasks, TaskOnAnInactiveObjectKeepsRunning) {
  auto object = SceneObject::Create("W");
  auto waiter = object->AddComponent<Waiter>();
  waiter->Begin(1);
  // Unlike destruction, deactivation leaves waiting tasks alone.
  object->SetActive(false);
  engine.Tick(1);
  EXPECT_TRUE(waiter->Woke);
}

TEST_F(FrameLoopTasks, TickRejectsBadElapsedTimesAndReentry) {
  for (double dt : {-0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(engine.Tick(dt), std::invalid_argument) << dt;
  // The elapsed time is checked before the frame is counted, so refused ticks leave no trace.
  EXPECT_EQ(Time::FrameCount(), 0u);

  struct Reenter : Component {
    // The nested call throws inside a component callback. The loop logs that error and finishes
    // the outer frame, so two outer ticks count as two frames and the nested ones add none.
    void OnUpdate() override { Engine::Current().Tick(0.1); }
  };
  LogCapture log;
  SceneObject::Create("R")->AddComponent<Reenter>();
  engine.Tick(0.1);
  engine.Tick(0.1);
  EXPECT_TRUE(log.Contains("FrameLoop::Tick: called from inside a frame"));
  EXPECT_EQ(Time::FrameCount(), 2u);
}

}  // namespace
