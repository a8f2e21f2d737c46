/*
 * Keeps weak references to canvases and dirty graphics and brings them up to date in Run, which
 * the constructor hooks into the frame loop. The order inside Run matters: canvases are fitted
 * first, layouts then work within those sizes, and meshes come last because they depend on both.
 * Being listed here keeps nothing alive, so each reference is locked just before use.
 */
#include "engine/ui/canvas_updater.h"

#include <memory>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_controller.h"
#include "engine/ui/layout_rebuilder.h"
#include "engine/scene.h"

namespace {
// Incremented before use, so the first token is 1 and 0 names no queue.
std::uint64_t g_LastToken = 0;  // main thread only, like the updaters
}  // namespace

// m_Loop is declared before m_Handler, whose initializer registers through it; keep that order.
CanvasUpdater::CanvasUpdater()
    : m_Loop(Engine::Current().Loop()),
      m_Handler(m_Loop.AddStepHandler(FrameStep::Rebuild, [this] { Run(); })),
      m_Token(++g_LastToken) {}

CanvasUpdater::~CanvasUpdater() { m_Loop.RemoveStepHandler(m_Handler); }

CanvasUpdater& CanvasUpdater::Install() { return Engine::Current().Service<CanvasUpdater>(); }

CanvasUpdater* CanvasUpdater::TryCurrent() noexcept {
  Engine* engine = Engine::TryCurrent();
  return engine ? engine->TryService<CanvasUpdater>() : nullptr;
}

void CanvasUpdater::QueueRebuild(const std::shared_ptr<Graphic>& graphic) {
  if (graphic && m_Queued.insert(graphic).second) m_Queue.push_back(graphic);
}

void CanvasUpdater::Enrol(const std::shared_ptr<Canvas>& canvas) {
  for (const auto& known : m_Canvases)
    if (known.lock() == canvas) return;
  m_Canvases.push_back(canvas);
}

void CanvasUpdater::Withdraw(const Canvas& canvas) {
  // Entries whose canvas is gone are dropped in the same pass.
  std::erase_if(m_Canvases, [&](const auto& known) {
    auto c = known.lock();
    return !c || c.get() == &canvas;
  });
}

void CanvasUpdater::Run() {
  // Copies: a hook below may enrol, withdraw or destroy things.
  const auto canvases = m_Canvases;
  for (const auto& weak : canvases)
    if (auto canvas = weak.lock(); canvas && canvas->IsActiveAndEnabled())
      FrameLoop::Contain([&] { canvas->FitToScreen(); });  // it skips non-root canvases

  const std::vector<std::shared_ptr<SceneObject>> roots = Engine::Current().GetScene().Roots();
  LayoutRebuilder::Batch layouts;
  for (const auto& root : roots)
    for (const auto& controller : root->GetComponentsInChildren<LayoutController>()) {
      auto* component = dynamic_cast<Component*>(controller.get());
      // A controller that is not a Component has no enabled state and is not skipped.
      if (component && !component->IsActiveAndEnabled()) continue;
      FrameLoop::Contain([&] { controller->RebuildLayoutIfDirty(); });
    }
  FrameLoop::Contain([&] { layouts.Run(); });

  std::vector<std::weak_ptr<Graphic>> due;
  // Taken before any rebuild, so a graphic dirtied by one can enter the emptied queue without
  // disturbing this loop.
  due.swap(m_Queue);
  m_Queued.clear();
  m_Token = ++g_LastToken;
  for (const auto& weak : due)
    if (auto graphic = weak.lock(); graphic && graphic->IsActiveAndEnabled() && graphic->IsVerticesDirty())
      FrameLoop::Contain([&] { graphic->Rebuild(); });
}
