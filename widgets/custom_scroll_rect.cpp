/*
 * Eases the scroll position towards a stored target. SetFocusItem sets the target, called from
 * outside or by OnEndDrag with the nearest child, and OnLateUpdate rescales the children and then,
 * outside a drag, moves the view. PreviewPos is the measure they share: clamped for targets,
 * unclamped for scaling, so children that cannot reach the left edge still shrink by their own
 * distance.
 */
#include "widgets/custom_scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/time.h"

SHELL_REGISTER_COMPONENT(CustomScrollRect);

int CustomScrollRect::ChildCount() const {
  const auto& content = Content();
  return content && content->IsAlive() ? static_cast<int>(content->Object().Children().size()) : 0;
}

float CustomScrollRect::PreviewPos(std::int32_t index, bool bClamp) const {
  const auto view = GetComponent<RectTransform>();
  const auto& content = Content();
  if (!view || !content || !content->IsAlive()) return 0;
  const int n = ChildCount();
  const float vw = view->SizeDelta().x;
  const float cw = content->SizeDelta().x;
  for (;;) {
    // The upper bound goes first: with no children index becomes -1 here and the next line lifts
    // it to 0.
    if (index > n - 1) index = n - 1;
    if (index < 0) index = 0;
    if (cw <= vw) return 0;
    if (n < 2) return 0.5f;
    const float p = cw / static_cast<float>(n) * static_cast<float>(index) / (cw - vw);
    if (!bClamp) return p;
    if (p > 1) {
      // With five children, cw 1000 and vw 500, child 3 gives 600 / 500 = 1.2, so the search steps
      // back to child 2 at 0.8. Index 0 gives 0, which ends the loop.
      --index;
      continue;
    }
    return p < 0 ? 0 : p;
  }
}

void CustomScrollRect::SetFocusItem(std::int32_t index) {
  _targetPosition = PreviewPos(index, true);
  if (onSelect) onSelect(index);
}

void CustomScrollRect::OnBeginDrag(const PointerEvent& event) {
  ScrollRect::OnBeginDrag(event);
  _isDraging = true;
}

void CustomScrollRect::OnEndDrag(const PointerEvent& event) {
  ScrollRect::OnEndDrag(event);
  _isDraging = false;
  const float pos = HorizontalNormalizedPosition();
  float best = std::numeric_limits<float>::max();
  int winner = 0;
  for (int k = 0, n = ChildCount(); k < n; ++k) {
    // Clamped positions can tie at the far end, and the strict comparison then reports the lowest
    // of those indices to onSelect.
    const float d = std::abs(pos - PreviewPos(k, true));
    if (d < best) {  // the first of equals wins
      best = d;
      winner = k;
    }
  }
  SetFocusItem(winner);
}

void CustomScrollRect::OnStart() {
  ScrollRect::OnStart();
  SetHorizontalNormalizedPosition(0);
  _targetPosition = 0;
}

void CustomScrollRect::OnLateUpdate() {
  ScrollRect::OnLateUpdate();
  const auto& content = Content();
  if (!content || !content->IsAlive()) return;
  const float pos = HorizontalNormalizedPosition();
  const auto children = content->Object().Children();  // a copy: scaling must not see the list change
  for (std::size_t k = 0; k < children.size(); ++k) {
    const float distance = std::abs(pos - PreviewPos(static_cast<std::int32_t>(k), false));
    const float s = 1 - std::min(distance * _scaleFloatSpeed, _scaleFloatDelta);
    children[k]->SetLocalScale({s, s, s});
  }
  if (_isDraging) return;
  // The upper clamp matters for frames longer than 0.2 s: at 0.5 s the product is 2.5, which would
  // carry pos beyond the target.
  const float t = std::clamp(static_cast<float>(Time::DeltaTime()) * kEaseRate, 0.0f, 1.0f);
  SetHorizontalNormalizedPosition(pos + (_targetPosition - pos) * t);
}

void CustomScrollRect::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  ScrollRect::Deserialize(settings, ctx);
  const SettingsReader read(settings, ctx, *this);
  read.Read("_scaleFloatDelta", _scaleFloatDelta);
  read.Read("_scaleFloatSpeed", _scaleFloatSpeed);
}
