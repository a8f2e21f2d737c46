#pragma once
// LayoutController: a component that places or sizes elements (a layout
// group, a size fitter). The frame loop's rebuild step calls RebuildLayout on
// every dirty one that is active and enabled, parents before children, before
// any graphic's mesh is rebuilt, then clears the flag.
//
//   class Column : public Component, public LayoutController {
//     void RebuildLayout() override { ...set the children's rectangles... }
//   };
//
// The step exists once a Canvas or a Graphic has been created
// (CanvasUpdater::Install makes it exist). A controller starts dirty. Graphic::SetLayoutDirty marks the controllers on
// the graphic's own object and on its parent object.

class LayoutController {
 public:
  virtual ~LayoutController() = default;

  void SetLayoutDirty() noexcept { m_LayoutDirty = true; }
  [[nodiscard]] bool IsLayoutDirty() const noexcept { return m_LayoutDirty; }

  // Runs RebuildLayout when dirty, then clears the flag (also when it throws).
  void RebuildLayoutIfDirty() {
    if (!m_LayoutDirty) return;
    m_LayoutDirty = false;
    RebuildLayout();
  }

 protected:
  virtual void RebuildLayout() = 0;

 private:
  bool m_LayoutDirty = true;
};
