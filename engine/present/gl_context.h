#pragma once
// GlContext: an OpenGL ES 3 context that a GlRenderer draws with. Two
// platform files make one: EglHeadlessContext (Mesa's surfaceless EGL: tests,
// screenshots, no window or GPU needed) and SdlWindow (the window's context).
// A port to another platform replaces those files, nothing else.
//
// A context may be lost (a phone's app sent to the background, a driver
// reset) and made again: Generation() then moves on, and every GL object
// made before it is gone; the renderer makes its programs, buffers and
// textures anew at its next frame. Main thread only.

#include <cstdint>
#include <string>

class GlContext {
 public:
  virtual ~GlContext() = default;
  // Makes the context current on this thread, making it anew when it was
  // lost; throws std::runtime_error with the reason when neither works.
  virtual void MakeCurrent() = 0;
  // Moves on each time the context is made anew.
  [[nodiscard]] virtual std::uint64_t Generation() const noexcept = 0;
  // What draws: the device's and the version's strings, as GL gives them.
  [[nodiscard]] virtual std::string Description() const = 0;
};
