#pragma once
// SkeletonAnimationState: which animation plays on each track of a skeletal
// animation, and for how long. The engine has no skeleton runtime; this is
// the part the UI uses and a test can watch: what was set, on which track,
// looping or not, and how far each track's time has run.
//
//   state.SetAnimation(0, "idle", true);
//   state.Update(0.5);                      // track 0 at 0.5 s
//   state.GetCurrent(0)->Animation == "idle";
//
// Setting an animation on a track replaces what played there and starts
// its time at 0; every call is also appended to History(). Tracks are
// numbered from 0; a negative track or an empty name throws
// std::invalid_argument.
//
// Main thread only.

#include <map>
#include <string>
#include <vector>

struct TrackEntry {
  int TrackIndex = 0;
  std::string Animation;
  bool Loop = false;
  double TrackTime = 0;  // seconds since it was set
};

class SkeletonAnimationState {
 public:
  const TrackEntry& SetAnimation(int trackIndex, std::string animationName, bool loop);
  // The entry playing on a track; nullptr when nothing does.
  [[nodiscard]] const TrackEntry* GetCurrent(int trackIndex) const;
  void ClearTrack(int trackIndex);
  // Advances every track's time.
  void Update(double deltaSeconds);
  // Every SetAnimation call, oldest first, as it was set.
  [[nodiscard]] const std::vector<TrackEntry>& History() const noexcept { return m_History; }

 private:
  std::map<int, TrackEntry> m_Tracks;
  std::vector<TrackEntry> m_History;
};
