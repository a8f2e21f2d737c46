#include "engine/ui/layout_rebuilder.h"

#include <algorithm>
#include <array>
#include <unordered_set>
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

struct Guard {
  Guard() { ++g_Rebuilding; }
  ~Guard() { --g_Rebuilding; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

void RunInputs(SceneObject& object, bool horizontal) {
  for (auto& [component, element] : Active<LayoutElement>(object))
    FrameLoop::Contain([&, e = element] { horizontal ? e->CalculateLayoutInputHorizontal() : e->CalculateLayoutInputVertical(); });
}

void RunPlacement(SceneObject& object, bool horizontal) {
  auto controllers = Active<LayoutController>(object);
  std::stable_partition(controllers.begin(), controllers.end(), [](const auto& c) { return c.second->ControlsOwnSize(); });
  for (auto& [component, controller] : controllers)
    FrameLoop::Contain([&, c = controller] { horizontal ? c->SetLayoutHorizontal() : c->SetLayoutVertical(); });
}

// What the parent's layout reads of an element.
using Totals = std::array<float, 7>;
Totals TotalsOf(const SceneObject& object) {
  Totals t{};
  auto rect = object.GetComponent<RectTransform>();
  if (!rect) return t;
  t[6] = LayoutUtility::IgnoresLayout(*rect) ? 1.0f : 0.0f;
  for (int axis = 0; axis < 2; ++axis) {
    t[axis * 3] = LayoutUtility::GetMinSize(*rect, axis);
    t[axis * 3 + 1] = LayoutUtility::GetPreferredSize(*rect, axis);
    t[axis * 3 + 2] = LayoutUtility::GetFlexibleSize(*rect, axis);
  }
  return t;
}

// Where a child sits and how large it is, in its parent.
struct Placed {
  RectF Rect;
  Vec3 Position;
  friend bool operator==(const Placed&, const Placed&) = default;
};
Placed PlacedOf(const SceneObject& object) {
  auto rect = object.GetComponent<RectTransform>();
  return {rect ? rect->Rect() : RectF{}, object.LocalPosition()};
}

// One placement pass of an incremental rebuild, parents first. An object is
// placed when it is in `run` (a layout input it reads changed), when it was
// placed in the horizontal pass, or when a placement above moved or resized
// it or one of its ancestors; the walk goes down through `visit` to reach
// the objects in `run`, and nowhere else.
struct Marks {
  std::unordered_set<const SceneObject*> run, visit, placed;
};

void PlaceChanged(SceneObject& object, bool horizontal, bool forced, Marks& marks) {
  if (!object.ActiveInHierarchy()) return;
  const bool place = forced || marks.run.contains(&object) || marks.placed.contains(&object);
  if (!place && !marks.visit.contains(&object)) return;
  const auto children = object.Children();  // a copy: a controller may change the children
  if (!place) {
    for (const auto& child : children) PlaceChanged(*child, horizontal, false, marks);
    return;
  }
  marks.placed.insert(&object);
  std::vector<Placed> before;
  before.reserve(children.size());
  for (const auto& child : children) before.push_back(PlacedOf(*child));
  RunPlacement(object, horizontal);
  for (std::size_t i = 0; i < children.size(); ++i)
    PlaceChanged(*children[i], horizontal, forced || PlacedOf(*children[i]) != before[i], marks);
}

}  // namespace

void LayoutRebuilder::RebuildChanged(SceneObject& changed) {
  if (!changed.ActiveInHierarchy()) return;
  std::vector<SceneObject*> order;
  PreOrder(changed, order);
  // The chain of layouts the change can reach, from `changed` up to its root.
  std::vector<std::shared_ptr<SceneObject>> chain{changed.shared_from_this()};
  const auto root = LayoutRoot(changed);
  while (chain.back() != root) chain.push_back(chain.back()->Parent());
  Guard guard;
  Marks marks;
  marks.run.insert(&changed);

  std::vector<Totals> before;
  before.reserve(order.size());
  for (const SceneObject* object : order) before.push_back(TotalsOf(*object));
  for (bool horizontal : {true, false})
    for (auto it = order.rbegin(); it != order.rend(); ++it) RunInputs(**it, horizontal);
  // A descendant whose totals changed has its parent placed again.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (TotalsOf(*order[i]) == before[i]) continue;
    const SceneObject* parent = order[i]->Parent().get();
    marks.run.insert(parent);
    for (; parent != &changed && marks.visit.insert(parent).second; parent = parent->Parent().get()) {}
  }
  // Upwards only while an element's totals changed: a parent reads nothing
  // else of it.
  std::size_t top = 0;
  while (top + 1 < chain.size() && TotalsOf(*chain[top]) != before[0]) {
    before[0] = TotalsOf(*chain[top + 1]);
    ++top;
    RunInputs(*chain[top], true);
    RunInputs(*chain[top], false);
    marks.run.insert(chain[top].get());
  }
  for (std::size_t i = 0; i <= top; ++i) marks.visit.insert(chain[i].get());

  for (bool horizontal : {true, false}) PlaceChanged(*chain[top], horizontal, false, marks);
  for (const SceneObject* object : marks.placed)
    for (auto& [component, controller] : Active<LayoutController>(*object)) controller->ClearLayoutDirty();
}

void LayoutRebuilder::Rebuild(SceneObject& root) {
  std::vector<SceneObject*> order;
  PreOrder(root, order);
  Guard guard;
  for (bool horizontal : {true, false})
    for (auto it = order.rbegin(); it != order.rend(); ++it) RunInputs(**it, horizontal);
  for (bool horizontal : {true, false})
    for (SceneObject* object : order) RunPlacement(*object, horizontal);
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
