#pragma once
// Time: the frame loop's clock as the hooks see it: the current frame's
// delta, the frame time since the engine started, and the frame count.
//
//   position += speed * static_cast<float>(Time::DeltaTime());
//
// Every call reads Engine::Current()'s frame loop and so throws
// std::logic_error when no engine is alive. A test's dt is the loop's: a
// five-second wait takes no real time. Main thread only.

#include <cstdint>

class Time {
 public:
  [[nodiscard]] static double DeltaTime();             // seconds of the current frame
  [[nodiscard]] static double Now();                   // seconds since the engine started, frame time
  [[nodiscard]] static std::uint64_t FrameCount();     // frames ticked so far
};
