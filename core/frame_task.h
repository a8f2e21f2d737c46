#pragma once
// FrameTask: a cooperative task resumed by the frame loop. Each step ends by
// naming what it waits for:
//
//   FrameTask EnterGame() {
//     co_await WaitForSeconds{5};      // resumed on the first frame at or past 5 s
//     co_await NextFrame{};            // resumed on the next frame's update
//     co_await EndOfFrame{};           // resumed after this frame's late step and rebuild
//     co_await request->Send();        // resumed once the operation reports done
//   }
//
// A task does nothing until it is started on a TaskScheduler (in the engine:
// `component.StartTask(task)`); starting runs it at once up to its first wait.
// It then runs until its last step; nothing cancels it, except that a task whose
// owner is destroyed is dropped. An exception escaping a step ends that task
// only: the scheduler logs its message as an error and goes on.
//
// Timing is exact for the dt values a test chooses: the clock counts whole
// nanoseconds, so fifty frames of 0.1 s are exactly 5 s.
//
// Threads: main thread only.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Something a task can wait on that finishes outside the task (a web request,
// a file read). The scheduler polls IsDone() once per frame.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  [[nodiscard]] virtual bool IsDone() const = 0;
};

struct WaitForSeconds {
  double Seconds = 0;
};
struct NextFrame {};
struct EndOfFrame {};
struct WaitUntilDone {
  // A constructor, not an aggregate: GCC 12 destroys a braced aggregate
  // temporary inside a co_await expression twice.
  explicit WaitUntilDone(std::shared_ptr<const AsyncOperation> operation) : Operation(std::move(operation)) {}
  std::shared_ptr<const AsyncOperation> Operation;
};

enum class WaitKind { NextFrame, Seconds, EndOfFrame, Operation };

class FrameTask {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct Wait {
    WaitKind Kind = WaitKind::NextFrame;
    double Seconds = 0;
    std::shared_ptr<const AsyncOperation> Operation;
  };

  struct promise_type {
    Wait Pending;
    std::exception_ptr Error;

    FrameTask get_return_object() { return FrameTask(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { Error = std::current_exception(); }

    std::suspend_always await_transform(const WaitForSeconds& w) {
      Pending = {WaitKind::Seconds, w.Seconds, nullptr};
      return {};
    }
    std::suspend_always await_transform(const NextFrame&) {
      Pending = {WaitKind::NextFrame, 0, nullptr};
      return {};
    }
    std::suspend_always await_transform(const EndOfFrame&) {
      Pending = {WaitKind::EndOfFrame, 0, nullptr};
      return {};
    }
    std::suspend_always await_transform(const WaitUntilDone& w) {
      Pending = {WaitKind::Operation, 0, w.Operation};
      return {};
    }
    template <class T>
    std::suspend_always await_transform(const std::shared_ptr<T>& op)
      requires std::is_base_of_v<AsyncOperation, T>
    {
      Pending = {WaitKind::Operation, 0, op};
      return {};
    }
  };

  FrameTask() = default;
  FrameTask(FrameTask&& other) noexcept : m_Handle(std::exchange(other.m_Handle, {})) {}
  FrameTask& operator=(FrameTask&& other) noexcept {
    if (this != &other) {
      Reset();
      m_Handle = std::exchange(other.m_Handle, {});
    }
    return *this;
  }
  FrameTask(const FrameTask&) = delete;
  FrameTask& operator=(const FrameTask&) = delete;
  ~FrameTask() { Reset(); }

  [[nodiscard]] bool Valid() const noexcept { return static_cast<bool>(m_Handle); }
  // Hands the coroutine over to its runner.
  [[nodiscard]] Handle Release() noexcept { return std::exchange(m_Handle, {}); }

 private:
  explicit FrameTask(Handle h) : m_Handle(h) {}
  void Reset() noexcept {
    if (m_Handle) m_Handle.destroy();
    m_Handle = {};
  }
  Handle m_Handle;
};

// Runs started tasks. The frame loop calls, once per frame and in this order:
// BeginFrame(dt), ResumeUpdate() after the update hooks, ResumeEndOfFrame() at
// the end of the frame.
class TaskScheduler {
 public:
  TaskScheduler() = default;
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;
  ~TaskScheduler();

  // Runs `task` up to its first wait and keeps it when it is not finished. An
  // `owner` that has expired when the task is due drops it. `name` appears in
  // nothing but debugging.
  void Start(FrameTask task, std::weak_ptr<const void> owner = {}, std::string name = {});

  void BeginFrame(double deltaSeconds);
  void ResumeUpdate();
  void ResumeEndOfFrame();

  [[nodiscard]] std::size_t RunningCount() const noexcept { return m_Tasks.size(); }
  [[nodiscard]] double Time() const noexcept { return static_cast<double>(m_Now) * 1e-9; }
  [[nodiscard]] std::uint64_t FrameCount() const noexcept { return m_Frame; }

 private:
  struct Running {
    FrameTask::Handle Handle;
    std::weak_ptr<const void> Owner;
    bool HasOwner = false;
    std::string Name;
    std::uint64_t WaitFrame = 0;   // frame in which the wait began
    std::int64_t WakeAt = 0;       // for seconds waits, in nanoseconds
    bool Done = false;
  };

  // Resumes one task and records its next wait; returns false when it ended.
  bool Step(Running& task);
  void Resume(bool endOfFrame);
  void Drop(Running& task);

  std::vector<std::unique_ptr<Running>> m_Tasks;
  std::int64_t m_Now = 0;
  std::uint64_t m_Frame = 0;
};
