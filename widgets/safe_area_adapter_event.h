#pragma once
// SafeAreaAdapter_Event: the event name the module raises and listens to
// when the player changes the safe-area setting. The shell neither raises
// nor handles it.
//
//   bus.Subscribe(SafeAreaAdapter_Event::ChangeSetting, onChange);   // in the module
//   bus.Raise(SafeAreaAdapter_Event::ChangeSetting);
//   SafeAreaAdapter_Event::ChangeSetting == std::string_view("ChangeSetting");
//
// Constants only: no cost, any thread.

class SafeAreaAdapter_Event {
 public:
  static constexpr const char* ChangeSetting = "ChangeSetting";
};
