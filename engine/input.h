#pragma once
// Input: the pointer settings of the platform: whether several touches are
// delivered at once.
//
//   Input::SetMultiTouchEnabled(false);   // one finger at a time
//
// The value lives in the current engine's ApplicationState: every call reads
// or writes Engine::Current() and so throws std::logic_error when no engine
// is alive. Each call costs a field access. Main thread only.

class Input {
 public:
  static void SetMultiTouchEnabled(bool value);
  [[nodiscard]] static bool MultiTouchEnabled();
};
