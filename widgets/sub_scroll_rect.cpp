/*
 * Notes the position where a drag begins, picks a target page when it ends, and moves the view
 * there over the following updates. The dragging flag holds that movement off in between, so it
 * does not pull against the pointer.
 */
#include "widgets/sub_scroll_rect.h"

#include <algorithm>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/time.h"

SHELL_REGISTER_COMPONENT(SubScrollRect);

void SubScrollRect::OnBeginDrag(const PointerEvent& event) {
  ScrollRect::OnBeginDrag(event);
  m_bDraging = true;
  m_kSourcePos = HorizontalNormalizedPosition();
}

void SubScrollRect::OnEndDrag(const PointerEvent& event) {
  ScrollRect::OnEndDrag(event);
  const auto& content = Content();
  m_iChildCount = content && content->IsAlive() ? static_cast<std::int32_t>(content->Object().Children().size()) : 0;
  m_bDraging = false;
  // Returns before the division below, which a single page would make a division by zero.
  if (m_iChildCount <= 1) {
    m_kStepValue = 1;
    m_kTargetPos = 0;
    SetHorizontalNormalizedPosition(0);
    return;
  }
  m_kStepValue = 1.0f / static_cast<float>(m_iChildCount - 1);
  m_kTargetPos = GetTargetPos();
}

float SubScrollRect::GetTargetPos() {
  const float pos = HorizontalNormalizedPosition();
  float a = m_kSourcePos;
  // With three pages the step is 0.5: a drag from 0.5 to 0.58 targets 1, one to 0.53 returns to
  // 0.5.
  if (pos - a > kPageThreshold) a += m_kStepValue;
  else if (pos - a < -kPageThreshold) a -= m_kStepValue;
  return std::min(std::max(a, 0.0f), 1.0f);
}

void SubScrollRect::OnUpdate() {
  float pos = HorizontalNormalizedPosition();
  if (m_bDraging || pos == m_kTargetPos) return;
  const float s = static_cast<float>(Time::DeltaTime()) * kMoveSpeed;
  if (m_kTargetPos - pos > 0) {
    pos += s;
    // Landing exactly on the target lets the equality test above end the move.
    if (m_kTargetPos < pos) pos = m_kTargetPos;
  } else {
    pos -= s;
    if (m_kTargetPos > pos) pos = m_kTargetPos;
  }
  SetHorizontalNormalizedPosition(pos);
}
