#pragma once
// LayoutRebuilder: runs the layout of one tree of UI elements.
//
//   LayoutRebuilder::Rebuild(*LayoutRebuilder::LayoutRoot(*cell));   // what a dirty controller does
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
// Cost: one walk of the tree per pass, plus a component scan per object.
// Main thread only.

#include <memory>

class SceneObject;

class LayoutRebuilder {
 public:
  static void Rebuild(SceneObject& root);
  // The topmost object reached from `object` by going up while the parent
  // has an active and enabled controller of its children and the object
  // does not ignore layout: sizes flow up to it.
  [[nodiscard]] static std::shared_ptr<SceneObject> LayoutRoot(SceneObject& object);
  [[nodiscard]] static bool IsRebuilding() noexcept;
  // Marks dirty the controllers on `object` and on its parent, unless a
  // rebuild is running.
  static void MarkLayoutForRebuild(const SceneObject& object);
};
