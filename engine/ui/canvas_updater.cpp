#include "engine/ui/canvas_updater.h"

#include <memory>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_controller.h"
#include "engine/scene.h"

CanvasUpdater::CanvasUpdater()
    : m_Loop(Engine::Current().Loop()), m_Handler(m_Loop.AddStepHandler(FrameStep::Rebuild, [this] { Run(); })) {}

CanvasUpdater::~CanvasUpdater() { m_Loop.RemoveStepHandler(m_Handler); }

CanvasUpdater& CanvasUpdater::Install() { return Engine::Current().Service<CanvasUpdater>(); }

void CanvasUpdater::Run() {
  // A copy: a hook below may add or remove roots.
  const std::vector<std::shared_ptr<SceneObject>> roots = Engine::Current().GetScene().Roots();
  for (const auto& root : roots)
    for (const auto& canvas : root->GetComponentsInChildren<Canvas>())
      if (canvas->IsActiveAndEnabled()) FrameLoop::Contain([&] { canvas->FitToScreen(); });  // it skips non-root canvases

  for (const auto& root : roots)
    for (const auto& controller : root->GetComponentsInChildren<LayoutController>()) {
      auto* component = dynamic_cast<Component*>(controller.get());
      if (component && !component->IsActiveAndEnabled()) continue;
      FrameLoop::Contain([&] { controller->RebuildLayoutIfDirty(); });
    }

  for (const auto& root : roots)
    for (const auto& graphic : root->GetComponentsInChildren<Graphic>())
      if (graphic->IsActiveAndEnabled() && graphic->IsVerticesDirty()) FrameLoop::Contain([&] { graphic->Rebuild(); });
}
