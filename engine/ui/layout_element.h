#pragma once
// LayoutElement: what a UI element tells the layout about its size. A layout
// group asks each child for its minimum, preferred and flexible width and
// height (through LayoutUtility, which combines every LayoutElement on the
// child's object).
//
//   class Badge : public Graphic, public LayoutElement {
//     float PreferredWidth() const override { return 48; }
//   };
//
// Meaning of the sizes, per axis: a child never gets less than its minimum;
// space up to the preferred sizes is shared before any goes further; what is
// left over goes to the children in proportion to their flexible sizes.
// kUnset (any negative value) leaves a size to the other elements of the
// object; when none sets it, minimum and flexible are 0 and preferred is the
// minimum. Among the elements that set a size, the highest LayoutPriority
// wins, the largest value among equals.
//
// The two input steps run before any size is read, children before
// parents, horizontal before vertical (see LayoutRebuilder).
//
// An interface: its implementations answer on the main thread only.

class LayoutElement {
 public:
  // A size this element leaves to the others.
  static constexpr float kUnset = -1;
  // The priority of the engine's own elements (Text, Image, layout groups).
  static constexpr int kDefaultPriority = 0;

  virtual ~LayoutElement() = default;

  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}

  [[nodiscard]] virtual float MinWidth() const { return kUnset; }
  [[nodiscard]] virtual float PreferredWidth() const { return kUnset; }
  [[nodiscard]] virtual float FlexibleWidth() const { return kUnset; }
  [[nodiscard]] virtual float MinHeight() const { return kUnset; }
  [[nodiscard]] virtual float PreferredHeight() const { return kUnset; }
  [[nodiscard]] virtual float FlexibleHeight() const { return kUnset; }
  [[nodiscard]] virtual int LayoutPriority() const { return kDefaultPriority; }
  // An object with an element that ignores layout takes no part in its
  // parent's layout group: it is neither counted nor placed.
  [[nodiscard]] virtual bool IgnoreLayout() const { return false; }
};
