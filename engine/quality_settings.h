#pragma once
// QualitySettings: how the frames are presented: vertical sync.
//
//   QualitySettings::SetVSyncCount(2);   // one frame every two vertical blanks
//
// The value lives in the current engine's ApplicationState: every call reads
// or writes Engine::Current() and so throws std::logic_error when no engine
// is alive. Each call costs a field access. Main thread only.

class QualitySettings {
 public:
  // 0: off, n: one frame every n vertical blanks (default 1).
  static void SetVSyncCount(int count);
  [[nodiscard]] static int VSyncCount();
};
