#pragma once
// GlRenderer: draws the UI with OpenGL ES 3.0, batched: the same meshes, in
// the same order, clipped and blended as SoftwareRenderer draws them (see
// its header for the rules), so that a window and a phone show what a
// screenshot shows.
//
//   auto renderer = GlRenderer::CreateHeadless();   // EGL surfaceless; throws with the reason
//   const Texture2D& frame = renderer->Render();   // drawn, then read back
//   renderer->Stats().DrawCalls;                   // 1 for a screen of one sprite sheet
//
// A frame: every graphic's mesh is taken to screen pixels on the CPU and
// appended to one vertex and one index array, streamed to the device once;
// graphics with the same shader (and _ColorDot), texture and clip rectangle
// share a draw call when they follow each other, and also when a graphic
// can join an earlier such batch because nothing drawn since (up to
// kBatchLookBack batches back) overlaps its bounding box: what does not
// overlap may be drawn in either order with the same pixels, so a list of
// cells (bubble, text, emoji, bubble, text, ...) costs three draw calls, not
// three per cell. A batch remembers the boxes of its graphics (up to
// kBoxesPerBatch; beyond that the last box grows to take the others), not
// one box around them all, so a panel drawn after the chat list joins the
// screen's first batches when it overlaps none of their graphics (the chat
// screen: 11 draw calls a frame). Clipping is the scissor
// rectangle of the whole pixels the software renderer would keep; camera
// canvases are clipped to their camera's viewport the same way. Blending is
// straight alpha as the rasteriser's: rgb = src * a + dst * (1 - a),
// alpha = a + dst.a * (1 - a). The framebuffer's row 0 is the screen's top
// row, so that GL's rule for a pixel centre on an edge picks the pixels the
// rasteriser's top-left rule picks.
//
// Sampling follows the rasteriser: bilinear, clamped at the edges; a quad
// that maps one texel to one pixel (a glyph, a sprite at its size) is first
// moved onto whole pixels by the software renderer's own rule
// (Rasterizer::SnapToPixels), so that text is as sharp on both.
//
// Textures are copied to the device on first use and again only where they
// changed (Texture2D::ChangedSince: a glyph added to an atlas copies that
// glyph's rectangle; an atlas that grew is copied whole), so a warm frame
// uploads nothing. A texture dropped by its owners is deleted on the device
// at the next frame. A texture larger than the device's largest (or
// Options::MaxTextureSize) is refused: one error line naming it and its
// size, and its graphics show the missing-picture checker instead.
//
// Shaders: "UI/Default" and "UI/Gray" as GLSL ES 3.00 programs (_ColorDot a
// uniform). A program that does not compile or link is logged with the
// driver's log; its graphics draw with "UI/Default". When "UI/Default"
// itself fails, construction throws std::runtime_error with the log.
//
// The frame is drawn into the renderer's own framebuffer object at the
// display's size; Render reads it back (glReadPixels), PresentTo copies it to
// the window's framebuffer. A triangle naming a vertex its mesh lacks is left
// out (bad data, not read out of bounds). When the context's Generation() moves on (a lost
// context made again), every device object is made anew at the next frame.
//
// Cost (CPU), measured by gl-bench against the span rasteriser's whole
// frame: 0.14 x for the chat screen, 0.21 x for 1,000 images (bench/README.md),
// most of it the per-graphic walk both renderers share.
// One pass over each mesh's vertices and indices, one buffer copy, a few GL
// calls per batch; buffers grow to the largest frame and are then reused.
// Main thread only, with the context's thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"
#include "engine/present/draw_order.h"
#include "engine/present/gl_context.h"
#include "engine/present/renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/texture2d.h"

class Camera;
class Canvas;
class Graphic;

class GlRenderer : public Renderer {
 public:
  struct Options {
    // A shader's fragment source in place of the built-in one, by shader
    // name ("UI/Gray"): how a device's shader variant is tried, and how a
    // test makes one fail. The source must declare what the built-in one does.
    std::map<std::string, std::string> FragmentSources;
    // The largest texture side to upload; 0: the device's GL_MAX_TEXTURE_SIZE.
    int MaxTextureSize = 0;
  };
  // Batches a graphic looks back over for one it may join.
  static constexpr std::size_t kBatchLookBack = 16;
  // Graphics' boxes a batch keeps apart for that test.
  static constexpr std::size_t kBoxesPerBatch = 16;

  explicit GlRenderer(std::shared_ptr<GlContext> context);
  GlRenderer(std::shared_ptr<GlContext> context, Options options);
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // A renderer on a new EglHeadlessContext; throws std::runtime_error saying
  // why no context could be made.
  [[nodiscard]] static std::unique_ptr<GlRenderer> CreateHeadless();
  [[nodiscard]] static std::unique_ptr<GlRenderer> CreateHeadless(Options options);

  [[nodiscard]] std::string_view Name() const noexcept override { return "gl"; }
  void Draw(int display = 0) override;
  const Texture2D& Render(int display = 0) override;
  [[nodiscard]] RenderStats Stats() const noexcept override { return m_Stats; }

  // Copies the last frame into the current context's default framebuffer,
  // scaled to width x height (a window's drawable size).
  void PresentTo(int width, int height);
  // Waits until the device has drawn everything submitted (glFinish): what a
  // benchmark does outside its timed part.
  void Finish();
  [[nodiscard]] GlContext& Context() const noexcept { return *m_Context; }
  [[nodiscard]] int MaxTextureSize() const noexcept { return m_MaxTextureSize; }

  // Draw's two halves, apart for the benchmark: the CPU's part (the walk,
  // the vertices in screen pixels, the batches) and the device's (uploads,
  // the buffers, the draw calls).
  void BuildBatches(int display = 0);
  void SubmitBatches();

 private:
  struct Vertex {
    float X, Y, U, V;  // screen pixels, rows downwards from the top; uv as the mesh has them
    Rgba8 Color;
  };
  // Screen pixels, rows from the top: what a batch's graphics may cover.
  struct Bounds {
    float X0, Y0, X1, Y1;
  };
  struct Batch {
    ShaderKind Kind = ShaderKind::Default;
    ColorF ColorDot;
    std::shared_ptr<Texture2D> Texture;
    std::optional<PixelRect> Clip;  // rows from the top
    std::vector<Bounds> Covered;  // its graphics' boxes (see kBoxesPerBatch); capacity kept across frames
    std::vector<std::uint32_t> Indices;  // kept across frames for their capacity
    std::uint32_t FirstIndex = 0, IndexCount = 0;
  };
  struct DeviceTexture {
    std::weak_ptr<Texture2D> Owner;
    unsigned Name = 0;
    std::uint64_t Version = 0;
    int Width = 0, Height = 0;
    bool Refused = false;
  };
  struct Device;  // the GL objects of one context generation
  // Frames whose vertex and index buffers are in flight at once: a frame
  // writes the buffers the device finished with frames ago, so it neither
  // waits nor makes the driver allocate a fresh store.
  static constexpr int kBufferRing = 3;

  // `camera`: the root canvas's (what Canvas::EventCameraOf gives every graphic under it).
  void AddGraphic(Graphic& graphic, const Placement& placement, const Camera* camera);
  // Moves the quad at m_Vertices[first..first+3] onto whole pixels where the software renderer does.
  void SnapQuad(std::size_t first, const Texture2D& texture);
  // The batch a graphic covering `bounds` joins (see above), or a new one.
  Batch& BatchFor(ShaderKind kind, ColorF dot, const std::shared_ptr<Texture2D>& texture, const std::optional<PixelRect>& clip,
                  Bounds bounds);
  void EnsureDevice();
  unsigned TextureName(const std::shared_ptr<Texture2D>& texture);

  std::shared_ptr<GlContext> m_Context;
  Options m_Options;
  std::unique_ptr<Device> m_Device;
  std::vector<Canvas*> m_Canvases;  // this frame's root canvases, kept for their capacity
  std::uint64_t m_Generation = 0;
  int m_MaxTextureSize = 0;
  int m_Width = 0, m_Height = 0;  // this frame's display's size
  std::vector<Vertex> m_Vertices;
  std::vector<std::uint32_t> m_Indices;
  std::vector<Batch> m_Batches;  // the first m_BatchCount are this frame's
  std::size_t m_BatchCount = 0;
  std::unordered_map<const Texture2D*, DeviceTexture> m_Textures;
  std::shared_ptr<Texture2D> m_Refused;  // what a refused texture's graphics show
  RenderStats m_Stats;
  Texture2D m_Frame;
};
