#pragma once
// FrameLoop: runs one frame per Tick(dt). The app drives it from a clock; a
// test drives it frame by frame with the dt it chooses.
//
// The steps of Tick(dt), in this order:
//   1. time advances by dt (Time::Now, Time::DeltaTime, the tasks' clock)
//   2. web requests are polled (FrameStep::WebRequests handlers)
//   3. start hooks of the components that are active and enabled and have
//      not started yet (scene order)
//   4. queued pointer events are delivered (FrameStep::PointerEvents)
//   5. update hooks (scene order: depth first over the roots, each object's
//      components in the order they were added), only of started components
//   6. tasks waiting for seconds, the next frame or an operation are resumed
//   7. late-step hooks (scene order)
//   8. dirty layouts and graphics are rebuilt (FrameStep::Rebuild)
//   9. tasks waiting for the end of the frame are resumed
// Components added during a frame start in the next one. Every hook call and
// step handler call is wrapped: an exception is logged with
// Log::Error(what()) and only that call ends; the frame goes on.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frame_task.h"
#include "core/log.h"

class Engine;
class Component;

enum class FrameStep { WebRequests, PointerEvents, Rebuild };

enum class ComponentHook {
  Created,
  Enable,
  Start,
  Update,
  LateUpdate,
  Disable,
  Destroy,
  ApplicationQuit,
  AfterDeserialize,
  BeforeSerialize,
};

[[nodiscard]] std::string_view ComponentHookName(ComponentHook hook) noexcept;  // "OnStart", ...

class FrameLoop {
 public:
  using StepHandler = std::function<void()>;
  using HandlerId = std::uint64_t;

  explicit FrameLoop(Engine& engine);
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  // Throws std::logic_error when called from inside a frame.
  void Tick(double deltaSeconds);

  [[nodiscard]] TaskScheduler& Tasks() noexcept { return m_Tasks; }
  [[nodiscard]] double DeltaTime() const noexcept { return m_DeltaTime; }
  [[nodiscard]] double Now() const noexcept { return m_Tasks.Time(); }
  [[nodiscard]] std::uint64_t FrameCount() const noexcept { return m_Tasks.FrameCount(); }
  [[nodiscard]] bool InFrame() const noexcept { return m_InFrame; }

  // Handlers of a step run in the order they were added.
  HandlerId AddStepHandler(FrameStep step, StepHandler handler);
  bool RemoveStepHandler(HandlerId id);

  // Calls one hook of `component`, catching and logging what escapes. The
  // only caller of component hooks.
  static void Dispatch(Component& component, ComponentHook hook) noexcept;

  // Runs `f`, logging what escapes it as an error; for engine callbacks that
  // are not component hooks (pointer event handlers, step handlers).
  template <class F>
  static void Contain(F&& f) noexcept {
    try {
      std::forward<F>(f)();
    } catch (const std::exception& e) {
      Log::Error(e.what());
    } catch (...) {
      Log::Error("unknown exception in an engine callback");
    }
  }

 private:
  void RunStep(FrameStep step);
  void RunHooks(ComponentHook hook);

  struct Handler {
    HandlerId Id;
    FrameStep Step;
    StepHandler Run;
  };

  Engine& m_Engine;
  TaskScheduler m_Tasks;
  std::vector<Handler> m_Handlers;
  HandlerId m_LastHandlerId = 0;
  double m_DeltaTime = 0;
  bool m_InFrame = false;
};
