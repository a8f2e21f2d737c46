#include "engine/ui/layout_utility.h"

#include <algorithm>

#include "engine/scene_object.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/rect_transform.h"

namespace {

enum class Size { Min, Preferred, Flexible };

float Read(const LayoutElement& e, Size size, int axis) {
  switch (size) {
    case Size::Min: return axis == 0 ? e.MinWidth() : e.MinHeight();
    case Size::Preferred: return axis == 0 ? e.PreferredWidth() : e.PreferredHeight();
    case Size::Flexible: return axis == 0 ? e.FlexibleWidth() : e.FlexibleHeight();
  }
  return LayoutElement::kUnset;
}

// The highest priority that sets the size wins; the largest value among equals.
float Combined(const RectTransform& rect, Size size, int axis) {
  auto object = rect.ObjectPtr();
  if (!object) return 0;
  float best = 0;
  bool found = false;
  int bestPriority = 0;
  for (const auto& component : object->Components()) {
    auto* element = dynamic_cast<const LayoutElement*>(component.get());
    if (!element || !component->IsActiveAndEnabled()) continue;
    const float value = Read(*element, size, axis);
    if (value < 0) continue;
    const int priority = element->LayoutPriority();
    if (!found || priority > bestPriority) {
      best = value;
      bestPriority = priority;
      found = true;
    } else if (priority == bestPriority) {
      best = std::max(best, value);
    }
  }
  return best;
}

}  // namespace

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) { return Combined(rect, Size::Min, axis); }

float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
  return std::max(Combined(rect, Size::Min, axis), Combined(rect, Size::Preferred, axis));
}

float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) { return Combined(rect, Size::Flexible, axis); }

bool LayoutUtility::IgnoresLayout(const RectTransform& rect) {
  auto object = rect.ObjectPtr();
  if (!object) return true;
  for (const auto& component : object->Components())
    if (auto* element = dynamic_cast<const LayoutElement*>(component.get());
        element && component->IsActiveAndEnabled() && element->IgnoreLayout())
      return true;
  return false;
}
