#pragma once
// LayoutController: a component that places or sizes elements (a layout
// group, a content size fitter). It takes part in the layout rebuild
// (LayoutRebuilder) through its two placement steps, which run parents
// first, after every element's input steps have run children first.
//
//   class Column : public Component, public LayoutController {
//     void SetLayoutHorizontal() override { ...set the children's x and width... }
//     void SetLayoutVertical() override { ...their y and height... }
//   };
//
// A controller starts dirty. The frame loop's rebuild step (CanvasUpdater,
// before any mesh is rebuilt) calls RebuildLayoutIfDirty on every dirty one
// that is active and enabled, parents first; by default that lays out what
// the change reaches (LayoutRebuilder::RebuildChanged from the controller's
// object), with the result of a rebuild of its whole layout tree, and
// clears the flags of the controllers it placed. The step
// exists once a Canvas, a Graphic or a layout controller has been created.
// Graphic::SetLayoutDirty marks the controllers on the graphic's own object
// and on its parent object.
//
// Main thread only.

class LayoutController {
 public:
  virtual ~LayoutController() = default;

  void SetLayoutDirty() noexcept { m_LayoutDirty = true; }
  [[nodiscard]] bool IsLayoutDirty() const noexcept { return m_LayoutDirty; }

  // Runs RebuildLayout when dirty; the flag is cleared first, so that a
  // rebuild that throws is not retried every frame.
  void RebuildLayoutIfDirty() {
    if (!m_LayoutDirty) return;
    m_LayoutDirty = false;
    RebuildLayout();
  }

  // The placement steps.
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
  // Whether this controller sizes its own element (a fitter) rather than
  // its children: on one object those are placed first, as the children's
  // placement depends on the size.
  [[nodiscard]] virtual bool ControlsOwnSize() const noexcept { return false; }

 protected:
  // The default lays out what a change of this controller's object reaches.
  virtual void RebuildLayout();

 private:
  friend class LayoutRebuilder;
  void ClearLayoutDirty() noexcept { m_LayoutDirty = false; }

  bool m_LayoutDirty = true;
};
