#pragma once
// SubScrollRect: a horizontal pager. Each child of the content is a page; on
// release the view moves one page on or back when the drag went more than
// kPageThreshold (normalised) from where it began, else back to where it
// began, at kMoveSpeed normalised units per second, and stops exactly there.
//
//   auto pager = view->AddComponent<SubScrollRect>();   // or from the scene
//   pager->SetContent(pages);
//   pager->ResetTargetPos();                            // back to the first page
//
// Positions are the base's horizontal normalised position (pos); with n
// pages, page k sits at k / (n - 1). The target is one step from where the
// drag began, clamped to 0..1, not the page nearest to the release. With one
// page (or none) the release puts pos at 0 at once. The pager starts with
// target 0: a view placed elsewhere moves to the first page unless dragged.
// The move runs in the update hook; the vertical axis is left to the base.
//
// Scene files name the component "SubScrollRect". Settings: the base's. Main thread only.
//
// Cost: a constant-time step towards the target per update hook, plus the
// base's late step.

#include <cstdint>

#include "engine/ui/scroll_rect.h"

class SubScrollRect : public ScrollRect {
 public:
  // Normalised drag distance past which a release turns the page.
  static constexpr float kPageThreshold = 0.05f;
  // Normalised units per second of the move to the target.
  static constexpr float kMoveSpeed = 5;

  // The view goes back to the first page.
  void ResetTargetPos() noexcept { m_kTargetPos = 0; }

  void OnBeginDrag(const PointerEvent& event) override;
  void OnEndDrag(const PointerEvent& event) override;

 protected:
  void OnUpdate() override;

 private:
  [[nodiscard]] float GetTargetPos();

  std::int32_t m_iChildCount = 0;
  float m_kStepValue = 0;
  bool m_bDraging = false;
  float m_kTargetPos = 0;
  float m_kSourcePos = 0;
};
