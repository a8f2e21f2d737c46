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
// and its descendants, then on each ancestor in turn while the element below
// it reported other totals (minimum, preferred, flexible on either axis) than
// before; placement then starts at the highest object whose input ran, and
// goes down only into objects on that path and children that a placement
// moved or resized (with their whole subtree). The same four steps in the
// same order run, over fewer objects; only the controllers placed are
// cleaned, so a dirty one below that nothing moved runs on its own later.
//
// Cost: Rebuild walks the tree once per pass, plus a component scan per
// object; RebuildChanged walks what it lays out.
// Main thread only.

#include <memory>

class SceneObject;

class LayoutRebuilder {
 public:
  static void Rebuild(SceneObject& root);
  static void RebuildChanged(SceneObject& changed);
  // The topmost object reached from `object` by going up while the parent
  // has an active and enabled controller of its children and the object
  // does not ignore layout: sizes flow up to it.
  [[nodiscard]] static std::shared_ptr<SceneObject> LayoutRoot(SceneObject& object);
  [[nodiscard]] static bool IsRebuilding() noexcept;
  // Marks dirty the controllers on `object` and on its parent, unless a
  // rebuild is running.
  static void MarkLayoutForRebuild(const SceneObject& object);
};
