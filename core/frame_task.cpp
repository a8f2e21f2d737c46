/*
 * Drives coroutines from the frame loop. Start runs a task to its first wait and keeps it if
 * unfinished; BeginFrame advances the clock, and the two resume passes step whichever tasks are
 * due. Step records when each new wait began, which Resume compares with the current frame and
 * time. A null Handle marks an entry as finished until the pass sweeps it out.
 */
#include "core/frame_task.h"

#include <cmath>

#include "core/log.h"

namespace {

// The negated test also turns NaN into 0, along with zero and negative values.
std::int64_t ToNanoseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

void LogTaskError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Log::Error(e.what());
  } catch (...) {
    Log::Error("unknown exception in a frame task");
  }
}

}  // namespace

TaskScheduler::~TaskScheduler() {
  for (auto& task : m_Tasks)
    if (task->Handle) task->Handle.destroy();
}

void TaskScheduler::Start(FrameTask task, std::weak_ptr<const void> owner, std::string name) {
  if (!task.Valid()) return;
  auto running = std::make_unique<Running>();
  running->Handle = task.Release();
  // An empty weak_ptr (no owner given) shares no control block with anything.
  const std::weak_ptr<const void> none;
  // Needed because expired() is true both for a dead owner and for none at all; only the former
  // may drop the task.
  running->HasOwner = owner.owner_before(none) || none.owner_before(owner);
  running->Owner = std::move(owner);
  running->Name = std::move(name);
  if (Step(*running)) m_Tasks.push_back(std::move(running));
}

bool TaskScheduler::Step(Running& task) {
  task.Handle.resume();
  auto& promise = task.Handle.promise();
  if (task.Handle.done()) {
    // Error lives in the coroutine's promise, so it is logged before destroy() frees it.
    if (promise.Error) LogTaskError(promise.Error);
    task.Handle.destroy();
    task.Handle = {};
    return false;
  }
  task.WaitFrame = m_Frame;
  // With 0.1 s frames, a 0.25 s wait begun at time 0 wakes at 250,000,000 ns and resumes on the
  // third frame, at 300,000,000.
  if (promise.Pending.Kind == WaitKind::Seconds) task.WakeAt = m_Now + ToNanoseconds(promise.Pending.Seconds);
  return true;
}

void TaskScheduler::Drop(Running& task) {
  if (task.Handle) task.Handle.destroy();
  task.Handle = {};
}

void TaskScheduler::BeginFrame(double deltaSeconds) {
  ++m_Frame;
  m_Now += ToNanoseconds(deltaSeconds);
}

void TaskScheduler::ResumeUpdate() { Resume(false); }
void TaskScheduler::ResumeEndOfFrame() { Resume(true); }

void TaskScheduler::Resume(bool endOfFrame) {
  // Tasks started while resuming join the list but are not due in this pass:
  // their wait began in this frame.
  const std::size_t count = m_Tasks.size();
  for (std::size_t i = 0; i < count; ++i) {
    // This reference survives a Start made inside Step: the vector may reallocate, but each
    // Running stays at its own heap address.
    Running& task = *m_Tasks[i];
    if (!task.Handle) continue;
    if (task.HasOwner && task.Owner.expired()) {
      Drop(task);
      continue;
    }
    const FrameTask::Wait& wait = task.Handle.promise().Pending;
    bool due = false;
    switch (wait.Kind) {
      case WaitKind::EndOfFrame:
        // A wait that began during this frame's end pass belongs to the next frame.
        due = endOfFrame;
        break;
      case WaitKind::NextFrame:
        due = !endOfFrame && task.WaitFrame < m_Frame;
        break;
      case WaitKind::Seconds:
        // The frame check makes even a zero-second wait last until a later frame.
        due = !endOfFrame && task.WaitFrame < m_Frame && m_Now >= task.WakeAt;
        break;
      case WaitKind::Operation:
        // A null operation counts as done. With no frame check, a wait begun before this frame's
        // update pass can end in it.
        due = !endOfFrame && (!wait.Operation || wait.Operation->IsDone());
        break;
    }
    if (!due) continue;
    Step(task);
  }
  // Removal waits until the loop is over so that the indices stay valid.
  std::erase_if(m_Tasks, [](const auto& t) { return !t->Handle; });
}
