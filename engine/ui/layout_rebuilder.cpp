#include "engine/ui/layout_rebuilder.h"

#include <algorithm>
#include <functional>
#include <map>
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
using Totals = LayoutUtility::Sizes;
Totals TotalsOf(const SceneObject& object) {
  auto rect = object.GetComponent<RectTransform>();
  return rect ? LayoutUtility::GetSizes(*rect) : Totals{};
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

// The object whose layout reads `object`'s sizes; nullptr at a layout root.
std::shared_ptr<SceneObject> LayoutParent(const SceneObject& object) {
  auto parent = object.Parent();
  if (!parent || !ControlsChildren(*parent)) return nullptr;
  auto rect = object.GetComponent<RectTransform>();
  if (!rect || LayoutUtility::IgnoresLayout(*rect)) return nullptr;
  return parent;
}

int Depth(const SceneObject& object) {
  int depth = 0;
  for (auto p = object.Parent(); p; p = p->Parent()) ++depth;
  return depth;
}

// Returns the objects it placed.
std::vector<const SceneObject*> RebuildChangedNow(const std::vector<std::shared_ptr<SceneObject>>& changed) {
  std::unordered_set<const SceneObject*> changedSet;
  for (const auto& object : changed) changedSet.insert(object.get());
  // Each subtree once: an object under another changed one is laid out with it.
  std::vector<std::shared_ptr<SceneObject>> tops;
  for (const auto& object : changed) {
    if (!object->ActiveInHierarchy()) continue;
    bool under = false;
    for (auto p = object->Parent(); p && !under; p = p->Parent()) under = changedSet.contains(p.get());
    if (!under && std::find(tops.begin(), tops.end(), object) == tops.end()) tops.push_back(object);
  }
  if (tops.empty()) return {};
  Guard guard;
  Marks marks;

  std::vector<SceneObject*> order;
  for (const auto& object : tops) PreOrder(*object, order);
  std::vector<Totals> before;
  before.reserve(order.size());
  for (const SceneObject* object : order) before.push_back(TotalsOf(*object));
  for (bool horizontal : {true, false})
    for (auto it = order.rbegin(); it != order.rend(); ++it) RunInputs(**it, horizontal);

  // Whose totals changed has its layout parent recomputed (upwards, deepest
  // first, only while totals change: a parent reads nothing else of a child)
  // or, inside a changed subtree, placed again.
  std::multimap<int, std::shared_ptr<SceneObject>, std::greater<>> up;
  std::unordered_set<const SceneObject*> queued;
  auto raise = [&](const SceneObject& object) {
    if (auto parent = LayoutParent(object); parent && queued.insert(parent.get()).second) up.emplace(Depth(*parent), parent);
  };
  std::unordered_set<const SceneObject*> inTops;
  for (const auto& object : tops) inTops.insert(object.get());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool totalsChanged = TotalsOf(*order[i]) != before[i];
    if (changedSet.contains(order[i])) marks.run.insert(order[i]);
    if (!totalsChanged) continue;
    if (inTops.contains(order[i])) raise(*order[i]);
    else marks.run.insert(order[i]->Parent().get());
  }
  while (!up.empty()) {
    const auto parent = up.begin()->second;
    up.erase(up.begin());
    const Totals was = TotalsOf(*parent);
    RunInputs(*parent, true);
    RunInputs(*parent, false);
    marks.run.insert(parent.get());
    if (TotalsOf(*parent) != was) raise(*parent);
  }

  // The walk down reaches every object to place from the scene's roots.
  std::vector<std::shared_ptr<SceneObject>> roots;
  for (const SceneObject* object : marks.run) {
    auto at = const_cast<SceneObject*>(object)->shared_from_this();
    for (auto p = at->Parent(); p; at = p, p = p->Parent())
      if (!marks.visit.insert(p.get()).second) {
        at = nullptr;
        break;
      }
    if (at && std::find(roots.begin(), roots.end(), at) == roots.end()) roots.push_back(at);
  }
  for (bool horizontal : {true, false})
    for (const auto& root : roots) PlaceChanged(*root, horizontal, false, marks);
  return {marks.placed.begin(), marks.placed.end()};
}

// The objects of changed controllers while a batch is open.
std::vector<std::shared_ptr<SceneObject>>* g_Batch = nullptr;

}  // namespace

void LayoutRebuilder::RebuildChanged(SceneObject& changed) {
  if (g_Batch) g_Batch->push_back(changed.shared_from_this());
  else
    for (const SceneObject* object : RebuildChangedNow({changed.shared_from_this()})) Clean(*object);
}

LayoutRebuilder::Batch::Batch() {
  if (!g_Batch) g_Batch = &m_Changed;
}

LayoutRebuilder::Batch::~Batch() {
  if (g_Batch == &m_Changed) g_Batch = nullptr;
}

void LayoutRebuilder::Batch::Run() {
  if (g_Batch != &m_Changed) return;
  g_Batch = nullptr;
  for (const SceneObject* object : RebuildChangedNow(m_Changed)) Clean(*object);
  m_Changed.clear();
}

void LayoutRebuilder::Rebuild(SceneObject& root) {
  std::vector<SceneObject*> order;
  PreOrder(root, order);
  Guard guard;
  for (bool horizontal : {true, false})
    for (auto it = order.rbegin(); it != order.rend(); ++it) RunInputs(**it, horizontal);
  for (bool horizontal : {true, false})
    for (SceneObject* object : order) RunPlacement(*object, horizontal);
  for (const SceneObject* object : order) Clean(*object);
}

void LayoutRebuilder::Clean(const SceneObject& object) {
  for (auto& [component, controller] : Active<LayoutController>(object)) controller->ClearLayoutDirty();
}

std::shared_ptr<SceneObject> LayoutRebuilder::LayoutRoot(SceneObject& object) {
  auto root = object.shared_from_this();
  while (auto parent = LayoutParent(*root)) root = parent;
  return root;
}

bool LayoutRebuilder::IsRebuilding() noexcept { return g_Rebuilding > 0; }

void LayoutRebuilder::MarkLayoutForRebuild(const SceneObject& object) {
  if (IsRebuilding()) return;
  for (const auto& controller : object.GetComponents<LayoutController>()) controller->SetLayoutDirty();
  if (auto parent = object.Parent())
    for (const auto& controller : parent->GetComponents<LayoutController>()) controller->SetLayoutDirty();
}
