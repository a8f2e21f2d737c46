#pragma once
// Button: a click target. A click (press and release over the button, see
// pointer_events.h) fires OnClick while the button is active, enabled and
// interactable (Selectable); listeners run in the order they subscribed.
//
//   auto retry = SceneObject::Create("Button_Retry", box);
//   retry->AddComponent<Image>();                 // what the pointer hits
//   auto button = retry->AddComponent<Button>();
//   button->OnClick().RemoveAllListeners();
//   button->OnClick().AddListener([] { Retry(); });
//
// The button itself draws nothing: a Graphic on its object or on a child
// takes the raycast, and the click travels up to the button.
//
// Cost: one event per click; nothing per frame. Main thread only.

#include "core/event.h"
#include "engine/ui/selectable.h"

class Button : public Selectable, public PointerClickHandler {
 public:
  [[nodiscard]] Event<>& OnClick() noexcept { return m_OnClick; }

  void OnPointerClick(const PointerEvent& event) override;

 private:
  Event<> m_OnClick;
};
