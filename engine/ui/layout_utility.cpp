/*
 * Merges what the active and enabled LayoutElement components of one object report into one
 * minimum, preferred and flexible size per axis. Each size is settled on its own, so the minimum
 * can come from one component and the preferred from another. The single-size getters scan the
 * components for each size they read; GetSizes fills everything in one scan and has to follow the
 * same rules as they do.
 */
#include "engine/ui/layout_utility.h"

#include <algorithm>

#include "engine/scene_object.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/rect_transform.h"

namespace {

// The order matters: GetSizes uses the enumerator values as indices into its picks.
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
struct Pick {
  float Best = 0;
  int Priority = 0;
  bool Found = false;
  void Offer(float value, int priority) {
    // A negative value leaves the size unset, whatever its priority, while 0 counts as set: offers
    // of 50 at priority 0, -1 at 2 and 30 at 1 give 30.
    if (value < 0) return;
    // Without Found, a first offer of negative priority would lose to the initial 0.
    if (!Found || priority > Priority) {
      Best = value;
      Priority = priority;
      Found = true;
    } else if (priority == Priority) {
      Best = std::max(Best, value);
    }
  }
};

template <class Visit>
void ForEachElement(const RectTransform& rect, Visit visit) {
  auto object = rect.ObjectPtr();
  if (!object) return;
  for (const auto& component : object->Components()) {
    auto* element = dynamic_cast<const LayoutElement*>(component.get());
    if (element && component->IsActiveAndEnabled()) visit(*element);
  }
}

float Combined(const RectTransform& rect, Size size, int axis) {
  Pick pick;
  ForEachElement(rect, [&](const LayoutElement& e) { pick.Offer(Read(e, size, axis), e.LayoutPriority()); });
  return pick.Best;
}

}  // namespace

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) { return Combined(rect, Size::Min, axis); }

float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
  // Preferred never falls below minimum: 80 and 50 give 80.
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

LayoutUtility::Sizes LayoutUtility::GetSizes(const RectTransform& rect) {
  Pick picks[2][3];
  Sizes sizes;
  ForEachElement(rect, [&](const LayoutElement& e) {
    const int priority = e.LayoutPriority();
    for (int axis = 0; axis < 2; ++axis)
      for (Size size : {Size::Min, Size::Preferred, Size::Flexible})
        picks[axis][static_cast<int>(size)].Offer(Read(e, size, axis), priority);
    // One ignoring element is enough; priority plays no part.
    sizes.Ignore = sizes.Ignore || e.IgnoreLayout();
  });
  for (int axis = 0; axis < 2; ++axis) {
    sizes.Min[axis] = picks[axis][0].Best;
    sizes.Preferred[axis] = std::max(picks[axis][0].Best, picks[axis][1].Best);
    sizes.Flexible[axis] = picks[axis][2].Best;
  }
  return sizes;
}
