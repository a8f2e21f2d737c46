#pragma once
// Renderer: what draws the UI's frame, whichever way it is drawn. Two
// implementations: SoftwareRenderer (the CPU rasteriser, the reference) and
// GlRenderer (OpenGL ES 3, batched). Frame output, screenshots and the window
// hold a Renderer and need not know which.
//
//   Renderer* r = &SoftwareRenderer::Current();   // or a GlRenderer
//   r->Draw();                                  // display 0's frame, where the renderer draws it
//   const Texture2D& frame = r->Render();       // ... and read back as a picture
//   r->Screenshot("shot.png");                  // Render, then PNG
//   RenderStats s = r->Stats();                 // the last frame's draw calls, vertices, uploads
//
// Both draw the same meshes in the same order with the same clipping and
// blending (see software_renderer.h for the rules); their pictures agree
// within the bounds that tests/engine/present/renderer_parity_test.cpp states.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Texture2D;

// What one frame cost the renderer. A software frame draws each graphic in
// its own pass: its DrawCalls are the graphics and lines it drew, what an
// unbatched GPU renderer would issue; it uploads nothing.
struct RenderStats {
  int DrawCalls = 0;
  std::size_t Vertices = 0;   // vertices submitted
  std::size_t Indices = 0;    // indices submitted
  int TextureUploads = 0;     // texture copies to the device (whole or part)
  std::size_t TextureBytesUploaded = 0;
};

enum class RendererKind { Software, Gl };

class Renderer {
 public:
  virtual ~Renderer() = default;

  // "software" or "gl".
  [[nodiscard]] virtual std::string_view Name() const noexcept = 0;
  // Draws display `display`'s frame at its rendering size (display 0: the
  // screen). Software: into the picture Render returns; GL: into the
  // renderer's framebuffer, which a window shows. Throws std::out_of_range
  // for a display outside 0 .. Display::kMaxDisplays - 1.
  virtual void Draw(int display = 0) = 0;
  // Draws the frame and returns it as a picture (top row first); valid until
  // the next call. GL reads the pixels back, which costs a copy.
  virtual const Texture2D& Render(int display = 0) = 0;
  // The last frame's figures.
  [[nodiscard]] virtual RenderStats Stats() const noexcept = 0;

  // Renders `display` and writes its frame to `path` as PNG; throws
  // std::runtime_error naming the path when it cannot be written.
  void Screenshot(const std::string& path, int display = 0);

  // "gl" or "software" as a kind; nullopt for anything else.
  [[nodiscard]] static std::optional<RendererKind> ParseKind(std::string_view name) noexcept;
  [[nodiscard]] static std::string_view KindName(RendererKind kind) noexcept;
};
