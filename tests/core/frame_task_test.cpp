/*
 * Drives a TaskScheduler by hand and checks when its coroutine tasks go on. Start runs a task at
 * once up to its first wait; after that BeginFrame moves the clock, and the update and
 * end-of-frame passes resume the waits that are due. A task leaves the scheduler when it finishes,
 * throws or loses its owner.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/frame_task.h"
#include "core/log.h"

namespace {

// An operation that completes when the test sets the flag, so the polling frame is known exactly.
struct Flag : AsyncOperation {
  bool Done = false;
  bool IsDone() const override { return Done; }
};

void Frame(TaskScheduler& s, double dt = 0.1) {
  s.BeginFrame(dt);
  s.ResumeUpdate();
  s.ResumeEndOfFrame();
}

}  // namespace

TEST(FrameTask, StartRunsUpToTheFirstWait) {
  TaskScheduler s;
  std::vector<int> steps;
  // The coroutine reaches its captures through this lambda object, so the lambda is a named
  // variable that outlives the resumes; a temporary would leave them dangling.
  auto task = [&]() -> FrameTask {
    steps.push_back(1);
    co_await NextFrame{};
    steps.push_back(2);
  };
  s.Start(task());
  EXPECT_EQ(steps, std::vector<int>{1});
  Frame(s);
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.RunningCount(), 0u);
}

TEST(FrameTask, FiveSecondWaitIsNotResumedAtFourPointNine) {
  TaskScheduler s;
  bool resumed = false;
  auto task = [&]() -> FrameTask {
    co_await WaitForSeconds{5};
    resumed = true;
  };
  s.Start(task());
  // 49 frames of 0.1 s make 4.9 s. As 0.1 has no exact double, the fiftieth frame also checks that
  // rounding does not push the wake a frame later.
  for (int i = 0; i < 49; ++i) Frame(s, 0.1);
  EXPECT_FALSE(resumed) << "at " << s.Time() << " s";
  Frame(s, 0.1);
  EXPECT_TRUE(resumed) << "at " << s.Time() << " s";
}

TEST(FrameTask, WaitsResumeInFramePhases) {
  TaskScheduler s;
  std::vector<std::string> trace;
  auto task = [&]() -> FrameTask {
    co_await EndOfFrame{};  // started before any frame: this frame's end pass
    trace.push_back("end " + std::to_string(s.FrameCount()));
    co_await EndOfFrame{};  // began in an end pass: the next frame's end pass
    trace.push_back("end " + std::to_string(s.FrameCount()));
    co_await NextFrame{};
    trace.push_back("update " + std::to_string(s.FrameCount()));
  };
  s.Start(task());
  // The passes are called one by one here, so the trace can be checked between update and end of
  // frame.
  s.BeginFrame(0.1);
  s.ResumeUpdate();
  EXPECT_TRUE(trace.empty());
  s.ResumeEndOfFrame();
  Frame(s);
  Frame(s);
  EXPECT_EQ(trace, (std::vector<std::string>{"end 1", "end 2", "update 3"}));
}

TEST(FrameTask, OperationWaitIsPolledEachFrame) {
  TaskScheduler s;
  auto op = std::make_shared<Flag>();
  int after = 0;
  auto task = [&]() -> FrameTask {
    co_await WaitUntilDone{op};
    ++after;
  };
  s.Start(task());
  Frame(s);
  Frame(s);
  EXPECT_EQ(after, 0);
  op->Done = true;
  Frame(s);
  EXPECT_EQ(after, 1);
}

TEST(FrameTask, ThrowingTaskIsLoggedAndOthersGoOn) {
  LogCapture log;
  TaskScheduler s;
  int ticks = 0;
  auto bad = [&]() -> FrameTask {
    co_await NextFrame{};
    throw std::runtime_error("boom in task");
  };
  auto good = [&]() -> FrameTask {
    for (int i = 0; i < 3; ++i) {
      ++ticks;
      co_await NextFrame{};
    }
  };
  s.Start(bad());
  // Ticks go to 1 in Start, then to 2 and 3 in the first two frames; the third frame ends the
  // loop. The other task throws in the first.
  s.Start(good());
  Frame(s);
  Frame(s);
  Frame(s);
  EXPECT_EQ(ticks, 3);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], (LogCapture::Line{LogLevel::Error, "boom in task"}));
  EXPECT_EQ(s.RunningCount(), 0u);
}

TEST(FrameTask, ExpiredOwnerDropsTheTask) {
  TaskScheduler s;
  auto owner = std::make_shared<int>(0);
  int steps = 0;
  auto task = [&]() -> FrameTask {
    for (;;) {
      ++steps;
      co_await NextFrame{};
    }
  };
  s.Start(task(), owner);
  Frame(s);
  EXPECT_EQ(steps, 2);
  // This was the only strong reference, so the test also shows that the scheduler does not keep
  // the owner alive.
  owner.reset();
  Frame(s);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(s.RunningCount(), 0u);
}

TEST(FrameTask, TaskStartedFromATaskWaitsForTheNextFrame) {
  TaskScheduler s;
  std::vector<std::string> trace;
  auto inner = [&]() -> FrameTask {
    trace.push_back("inner start");
    co_await NextFrame{};
    trace.push_back("inner resumed");
  };
  auto outer = [&]() -> FrameTask {
    co_await NextFrame{};
    // The inner task runs to its wait inside this call. That wait began during the update pass, so
    // the same pass must not resume it.
    s.Start(inner());
  };
  s.Start(outer());
  Frame(s);
  EXPECT_EQ(trace, std::vector<std::string>{"inner start"});
  Frame(s);
  EXPECT_EQ(trace, (std::vector<std::string>{"inner start", "inner resumed"}));
}
