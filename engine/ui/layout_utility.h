#pragma once
// LayoutUtility: the layout sizes of an element, combined from every active
// and enabled LayoutElement on its object (see layout_element.h for the
// rules). Axis 0 is horizontal, 1 vertical.
//
//   float w = LayoutUtility::GetPreferredSize(*cell, 0);
//   if (LayoutUtility::IgnoresLayout(*cell)) ...
//
// Reads only: the input steps must have run for groups to report fresh
// totals. Main thread only.

class RectTransform;

class LayoutUtility {
 public:
  [[nodiscard]] static float GetMinSize(const RectTransform& rect, int axis);
  // Never below the minimum.
  [[nodiscard]] static float GetPreferredSize(const RectTransform& rect, int axis);
  [[nodiscard]] static float GetFlexibleSize(const RectTransform& rect, int axis);
  [[nodiscard]] static bool IgnoresLayout(const RectTransform& rect);
  // All of the above at once (index 0 horizontal, 1 vertical), in one scan
  // of the components.
  struct Sizes {
    float Min[2] = {0, 0}, Preferred[2] = {0, 0}, Flexible[2] = {0, 0};
    bool Ignore = false;
    friend bool operator==(const Sizes&, const Sizes&) = default;
  };
  [[nodiscard]] static Sizes GetSizes(const RectTransform& rect);
};
