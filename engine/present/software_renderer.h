#pragma once
// SoftwareRenderer: draws the current scene's UI into an RGBA picture of the
// screen's size, which a test reads, a screenshot writes and the window shows.
//
//   auto& renderer = SoftwareRenderer::Current();       // one per engine
//   const Texture2D& frame = renderer.Render();         // Screen::Width() x Screen::Height()
//   renderer.Screenshot("shot.png");                    // Render, then PNG
//
// What is drawn, in order: every root canvas that is active and enabled —
// camera canvases by their camera's depth, then overlay canvases over them,
// each group by SortingOrder, then scene order; within a canvas every active and enabled
// Graphic of its tree, parents before children, siblings in order (later is
// on top). Before drawing, an image whose sprite has a name but no texture
// (as a scene file gives it) gets the sprite of that name from the sprite
// sheets (SpriteSheet::Resolve), and every dirty mesh is brought up to date (the UI
// rebuild step is run again while a rebuild left graphics dirty, at most
// kMaxRebuildPasses times: a font atlas that grew makes its texts lay out
// again in the same frame).
//
// Each graphic's mesh is taken from its element's local space to screen
// pixels through its object's transform (a screen-space root canvas scales
// by its scale factor, so world space is screen pixels, y up), drawn with its
// MaterialForRendering()'s shader and its MainTexture(), and clipped to the
// rectangle the clip provider gives for it (by default ClipRect::ScreenClipOf;
// screen pixels; none: the whole screen). A LineRenderer is drawn where its
// object stands among the graphics: a strip through its points (mitred joins,
// at most kMaxMiter widths long), its width in its object's local units and
// its width and colour running from the first point to the last by length; it
// is not clipped. The frame starts as kClearColor.
//
// Main thread only; Render allocates only when the screen's size changed.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/types.h"
#include "engine/present/renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/texture2d.h"

class Graphic;
class LineRenderer;
class SceneObject;

class SoftwareRenderer : public Renderer {
 public:
  // The colour of the screen where no UI covers it.
  static constexpr Rgba8 kClearColor{24, 26, 32, 255};
  // Rebuild passes before drawing, at most (see above).
  static constexpr int kMaxRebuildPasses = 3;
  // The longest mitre of a line's join, in half widths; sharper corners are
  // cut at it.
  static constexpr float kMaxMiter = 4;

  // A graphic's clipping rectangle in screen pixels (y up), or none.
  // The default is ClipRect::ScreenClipOf; an empty provider clips nothing.
  using ClipProvider = std::function<std::optional<RectF>(const Graphic&)>;

  SoftwareRenderer();

  // The current engine's renderer, made on first use.
  [[nodiscard]] static SoftwareRenderer& Current();

  void SetClipProvider(ClipProvider provider) { m_Clip = std::move(provider); }

  [[nodiscard]] std::string_view Name() const noexcept override { return "software"; }
  void Draw() override { Render(); }
  // Draws the frame and returns it; valid until the next Render.
  const Texture2D& Render() override;
  [[nodiscard]] const Texture2D& Frame() const noexcept { return m_Frame; }
  [[nodiscard]] RenderStats Stats() const noexcept override { return m_Stats; }

  // Draws one graphic's mesh into `target` (what Render does per graphic).
  void DrawGraphic(Graphic& graphic, Texture2D& target);

 private:
  void DrawTree(const SceneObject& object, Texture2D& target);
  void DrawLine(const LineRenderer& line, Texture2D& target);

  Texture2D m_Frame;
  ClipProvider m_Clip;
  RenderStats m_Stats;
};
