#pragma once
// LayoutRebuilder: runs the layout of one tree of UI elements.
//
//   LayoutRebuilder::RebuildChanged(*row);                           // what a dirty controller does
//   LayoutRebuilder::Rebuild(*LayoutRebuilder::LayoutRoot(*cell));   // the whole tree
//   LayoutRebuilder::MarkLayoutForRebuild(*cell);                    // a cell changed size
//
// Rebuild(root) runs four passes over `root` and its active descendants,
// each over the active and enabled components:
//   1. LayoutElement::CalculateLayoutInputHorizontal, children first;
//   2. LayoutElement::CalculateLayoutInputVertical, children first;
//   3. LayoutController::SetLayoutHorizontal, parents first;
//   4. LayoutController::SetLayoutVertical, parents first;
// on one object the controllers that size their own element run before the
// others. Every controller of the tree is clean afterwards. A call that
// throws is logged as an error and the passes go on.
//
// While it runs, IsRebuilding() is true: rectangles change because the
// layout set them, which must not mark the layout dirty again.
//
// RebuildChanged(changed) gives the same result as Rebuild of the layout
// root when only `changed` and what lies under it changed since the last
// rebuild, at the cost of the change: it runs the input steps on `changed`
// and its descendants, then on each layout parent in turn (deepest first)
// while the element below it reported other totals (minimum, preferred,
// flexible on either axis, ignoring layout) than before. Placement runs on
// the changed objects, on each object whose input ran because a child's
// totals changed, and on every child a placement moved or resized, with its
// whole subtree; everything else keeps its last placement. Inputs run
// children first and placement parents first, horizontal before vertical;
// a layout parent reached upwards runs its two input steps together, after
// all of its children's (a horizontal total reads only horizontal sizes). A
// placement that reads more than its object's rectangle, its settings and
// its children's sizes and rectangles (a bend by world position) is redone
// only when one of those changed.
//
// Cost: Rebuild walks the tree once per pass, plus a component scan per
// object; RebuildChanged walks what it lays out.
// Main thread only.

#include <memory>
#include <vector>

class SceneObject;

class LayoutRebuilder {
 public:
  static void Rebuild(SceneObject& root);
  static void RebuildChanged(SceneObject& changed);
  // While a batch is open, RebuildChanged only collects its objects; Run lays
  // them out together, so that changes under one layout cost it once. The
  // frame's rebuild step opens one around the dirty controllers.
  class Batch {
   public:
    Batch();
    ~Batch();  // without Run, drops what it collected
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void Run();

   private:
    std::vector<std::shared_ptr<SceneObject>> m_Changed;
  };
  // The topmost object reached from `object` by going up while the parent
  // has an active and enabled controller of its children and the object
  // does not ignore layout: sizes flow up to it.
  [[nodiscard]] static std::shared_ptr<SceneObject> LayoutRoot(SceneObject& object);
  [[nodiscard]] static bool IsRebuilding() noexcept;
  // Marks dirty the controllers on `object` and on its parent, unless a
  // rebuild is running.
  static void MarkLayoutForRebuild(const SceneObject& object);

 private:
  // Clears the dirty flags of the controllers on `object`.
  static void Clean(const SceneObject& object);
};
