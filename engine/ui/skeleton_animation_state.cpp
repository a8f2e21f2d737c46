/*
 * Keeps one live entry per track in a map, plus a log of what was set; Update advances only the
 * live entries, so logged times stay 0.
 */
#include "engine/ui/skeleton_animation_state.h"

#include <stdexcept>

const TrackEntry& SkeletonAnimationState::SetAnimation(int trackIndex, std::string animationName, bool loop) {
  if (trackIndex < 0) throw std::invalid_argument("SetAnimation: track " + std::to_string(trackIndex) + " is negative");
  if (animationName.empty()) throw std::invalid_argument("SetAnimation: no animation name for track " + std::to_string(trackIndex));
  TrackEntry entry{trackIndex, std::move(animationName), loop, 0};
  // Copied before the entry is moved into the map below.
  m_History.push_back(entry);
  // The returned reference is to the map's entry: the next call for this track overwrites it, and
  // ClearTrack invalidates it.
  return m_Tracks[trackIndex] = std::move(entry);
}

const TrackEntry* SkeletonAnimationState::GetCurrent(int trackIndex) const {
  auto it = m_Tracks.find(trackIndex);
  return it == m_Tracks.end() ? nullptr : &it->second;
}

void SkeletonAnimationState::ClearTrack(int trackIndex) { m_Tracks.erase(trackIndex); }

void SkeletonAnimationState::Update(double deltaSeconds) {
  for (auto& [index, entry] : m_Tracks) entry.TrackTime += deltaSeconds;
}
