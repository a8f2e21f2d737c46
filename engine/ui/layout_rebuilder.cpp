#include "engine/ui/layout_rebuilder.h"

#include <algorithm>
#include <vector>

#include "engine/frame_loop.h"
#include "engine/scene_object.h"
#include "engine/ui/layout_controller.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_utility.h"
#include "engine/ui/rect_transform.h"

namespace {

int g_Rebuilding = 0;

void PreOrder(SceneObject& object, std::vector<SceneObject*>& out) {
  if (!object.ActiveInHierarchy()) return;
  out.push_back(&object);
  for (const auto& child : object.Children()) PreOrder(*child, out);
}

template <class T>
std::vector<std::pair<std::shared_ptr<Component>, T*>> Active(const SceneObject& object) {
  std::vector<std::pair<std::shared_ptr<Component>, T*>> found;
  for (const auto& component : object.Components())
    if (auto* t = dynamic_cast<T*>(component.get()); t && component->IsActiveAndEnabled()) found.emplace_back(component, t);
  return found;
}

bool ControlsChildren(const SceneObject& object) {
  for (const auto& [component, controller] : Active<LayoutController>(object))
    if (!controller->ControlsOwnSize()) return true;
  return false;
}

template <class Call>
void Inputs(const std::vector<SceneObject*>& order, Call call) {
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    for (auto& [component, element] : Active<LayoutElement>(**it)) FrameLoop::Contain([&] { call(*element); });
}

template <class Call>
void Placements(const std::vector<SceneObject*>& order, Call call) {
  for (SceneObject* object : order) {
    auto controllers = Active<LayoutController>(*object);
    std::stable_partition(controllers.begin(), controllers.end(), [](const auto& c) { return c.second->ControlsOwnSize(); });
    for (auto& [component, controller] : controllers) FrameLoop::Contain([&] { call(*controller); });
  }
}

}  // namespace

void LayoutRebuilder::Rebuild(SceneObject& root) {
  std::vector<SceneObject*> order;
  PreOrder(root, order);
  ++g_Rebuilding;
  struct Done {
    ~Done() { --g_Rebuilding; }
  } done;
  Inputs(order, [](LayoutElement& e) { e.CalculateLayoutInputHorizontal(); });
  Inputs(order, [](LayoutElement& e) { e.CalculateLayoutInputVertical(); });
  Placements(order, [](LayoutController& c) { c.SetLayoutHorizontal(); });
  Placements(order, [](LayoutController& c) { c.SetLayoutVertical(); });
  for (SceneObject* object : order)
    for (auto& [component, controller] : Active<LayoutController>(*object)) controller->ClearLayoutDirty();
}

std::shared_ptr<SceneObject> LayoutRebuilder::LayoutRoot(SceneObject& object) {
  auto root = object.shared_from_this();
  for (auto parent = root->Parent(); parent && ControlsChildren(*parent); parent = parent->Parent()) {
    auto rect = root->GetComponent<RectTransform>();
    if (!rect || LayoutUtility::IgnoresLayout(*rect)) break;
    root = parent;
  }
  return root;
}

bool LayoutRebuilder::IsRebuilding() noexcept { return g_Rebuilding > 0; }

void LayoutRebuilder::MarkLayoutForRebuild(const SceneObject& object) {
  if (IsRebuilding()) return;
  for (const auto& controller : object.GetComponents<LayoutController>()) controller->SetLayoutDirty();
  if (auto parent = object.Parent())
    for (const auto& controller : parent->GetComponents<LayoutController>()) controller->SetLayoutDirty();
}
