#pragma once
// Renderer: what draws the UI's frame, whichever way it is drawn. Two
// implementations: SoftwareRenderer (the CPU rasteriser, the reference) and
// GlRenderer (OpenGL ES 3, batched). Frame output, screenshots and the window
// hold a Renderer and need not know which.
//
//   std::unique_ptr<Renderer> r = MakeRenderer(RendererKind::Gl);    // or ::Software
//   r->Draw();                                  // the frame, where the renderer draws it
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
// unbatched GPU renderer would issue.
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
  // Draws the frame at the screen's size. Software: into the picture Frame()
  // returns; GL: into the renderer's framebuffer, which a window shows.
  virtual void Draw() = 0;
  // Draws the frame and returns it as a picture (top row first); valid until
  // the next call. GL reads the pixels back, which costs a copy.
  virtual const Texture2D& Render() = 0;
  // The last frame's figures.
  [[nodiscard]] virtual RenderStats Stats() const noexcept = 0;

  // Renders and writes the frame to `path` as PNG; throws std::runtime_error
  // naming the path when it cannot be written.
  void Screenshot(const std::string& path);

  // "gl" or "software" as a kind; nullopt for anything else.
  [[nodiscard]] static std::optional<RendererKind> ParseKind(std::string_view name) noexcept;
  [[nodiscard]] static std::string_view KindName(RendererKind kind) noexcept;
};
