/*
 * Runs a frame as a fixed sequence in which step handlers, component hooks and tasks take turns.
 * Tick sets the order, RunStep and RunHooks pick what is due, and Dispatch and Contain keep an
 * exception in one callback from stopping the next. The m_Created and m_Started flags decide which
 * components a pass reaches, and m_InFrame keeps frames from nesting.
 */
#include "engine/frame_loop.h"

#include <cmath>
#include <stdexcept>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/scene.h"

std::string_view ComponentHookName(ComponentHook hook) noexcept {
  switch (hook) {
    case ComponentHook::Created: return "OnCreated";
    case ComponentHook::Enable: return "OnEnable";
    case ComponentHook::Start: return "OnStart";
    case ComponentHook::Update: return "OnUpdate";
    case ComponentHook::LateUpdate: return "OnLateUpdate";
    case ComponentHook::Disable: return "OnDisable";
    case ComponentHook::Destroy: return "OnDestroy";
    case ComponentHook::ApplicationQuit: return "OnApplicationQuit";
    case ComponentHook::AfterDeserialize: return "OnAfterDeserialize";
    case ComponentHook::BeforeSerialize: return "OnBeforeSerialize";
  }
  return "unknown hook";
}

FrameLoop::FrameLoop(Engine& engine) : m_Engine(engine) {}

void FrameLoop::Dispatch(Component& component, ComponentHook hook) noexcept {
  try {
    switch (hook) {
      case ComponentHook::Created: component.OnCreated(); break;
      case ComponentHook::Enable: component.OnEnable(); break;
      case ComponentHook::Start: component.OnStart(); break;
      case ComponentHook::Update: component.OnUpdate(); break;
      case ComponentHook::LateUpdate: component.OnLateUpdate(); break;
      case ComponentHook::Disable: component.OnDisable(); break;
      case ComponentHook::Destroy: component.OnDestroy(); break;
      case ComponentHook::ApplicationQuit: component.OnApplicationQuit(); break;
      case ComponentHook::AfterDeserialize: component.OnAfterDeserialize(); break;
      case ComponentHook::BeforeSerialize: component.OnBeforeSerialize(); break;
    }
  } catch (const std::exception& e) {
    Log::Error(e.what());
  } catch (...) {
    Log::Error("unknown exception in " + std::string(ComponentHookName(hook)));
  }
}

FrameLoop::HandlerId FrameLoop::AddStepHandler(FrameStep step, StepHandler handler) {
  // Ids start at 1, so 0 never names a handler.
  const HandlerId id = ++m_LastHandlerId;
  m_Handlers.push_back({id, step, std::move(handler)});
  return id;
}

bool FrameLoop::RemoveStepHandler(HandlerId id) {
  return std::erase_if(m_Handlers, [id](const Handler& h) { return h.Id == id; }) > 0;
}

void FrameLoop::RunStep(FrameStep step) {
  // The handlers are copied first because one may add or remove handlers while it runs, which
  // would invalidate a loop over m_Handlers. A handler removed during the step still runs this
  // time, and an added one waits for the next.
  std::vector<StepHandler> due;
  for (const auto& handler : m_Handlers)
    if (handler.Step == step && handler.Run) due.push_back(handler.Run);
  for (auto& run : due) Contain(run);
}

void FrameLoop::RunHooks(ComponentHook hook) {
  for (const auto& component : m_Engine.GetScene().ComponentsInOrder()) {
    // An earlier hook of this pass may have disabled or destroyed it.
    if (!component->IsActiveAndEnabled()) continue;
    if (hook == ComponentHook::Start) {
      if (component->m_Started || !component->m_Created) continue;
      // Set before the hook runs, so an OnStart that throws is not tried again and the component
      // still gets its updates.
      component->m_Started = true;
    } else if (!component->m_Started) {
      // A component enabled for the first time after this frame's start pass is skipped here until
      // the next frame has started it.
      continue;
    }
    Dispatch(*component, hook);
  }
}

void FrameLoop::Tick(double deltaSeconds) {
  if (m_InFrame) throw std::logic_error("FrameLoop::Tick: called from inside a frame");
  // Written as a negated comparison so that NaN, which fails every comparison, is refused along
  // with negative values.
  if (!(deltaSeconds >= 0) || std::isinf(deltaSeconds))
    throw std::invalid_argument("FrameLoop::Tick: elapsed time must be a finite number of seconds >= 0");
  m_InFrame = true;
  // Clears the flag on any way out, so an exception leaving the frame does not block later ticks.
  struct Leave {
    bool& InFrame;
    ~Leave() { InFrame = false; }
  } leave{m_InFrame};

  m_DeltaTime = deltaSeconds;
  m_Tasks.BeginFrame(deltaSeconds);
  RunStep(FrameStep::WebRequests);
  RunHooks(ComponentHook::Start);
  RunStep(FrameStep::PointerEvents);
  RunHooks(ComponentHook::Update);
  m_Tasks.ResumeUpdate();
  RunHooks(ComponentHook::LateUpdate);
  RunStep(FrameStep::Rebuild);
  m_Tasks.ResumeEndOfFrame();
}
