#pragma once
// SoftwareRenderer: draws the current scene's UI into an RGBA picture of a
// display's size, which a test reads, a screenshot writes and the window shows.
// It orders canvases and draws meshes; the graphics build their meshes
// (Graphic::Rebuild, a LineRenderer's strip included) and images get their
// sprites where they are loaded (Image).
//
//   auto& renderer = SoftwareRenderer::Current();       // one per engine
//   const Texture2D& frame = renderer.Render();         // display 0: Screen::Width() x Screen::Height()
//   renderer.Render(1);                                 // a second display, its own picture
//   renderer.Screenshot("shot.png");                    // Render, then PNG
//
// What is drawn, in order, into display d's picture (Display(d)'s rendering
// size; a display that is not connected gives a 0 x 0 picture): every root
// canvas that is active and enabled and shows on d — a camera canvas on its
// camera's TargetDisplay, any other on the canvas's TargetDisplay — camera
// canvases by their camera's depth, then overlay canvases over them, each
// group by SortingOrder, then scene order; within a canvas every active and
// enabled Graphic of its tree, parents before children, siblings in order
// (later is on top). Before drawing, every dirty mesh is brought up to date
// (the UI rebuild step is run again while a rebuild left graphics dirty, at
// most DrawOrder::kMaxRebuildPasses times: a font atlas that grew makes its
// texts lay out again in the same frame).
//
// Each graphic's mesh is taken from its element's local space to screen
// pixels through its object's transform (a screen-space root canvas scales
// by its scale factor, so world space is screen pixels, y up), drawn with its
// MaterialForRendering()'s shader and its MainTexture() (a quad that maps
// one texel to one pixel, such as a glyph of centred text, is first moved
// onto whole pixels by Rasterizer::SnapToPixels, so it stays sharp), and clipped to the
// rectangle of the ClipRects on its object and above (ClipRect::ScreenClipOf;
// none: the whole screen) and to its camera's viewport. The
// frame starts as kClearColor.
//
// Main thread only. Each display's picture is kept and reused, and so are
// the rasterizer (its span scratch), the screen-space vertex list and the
// list of root canvases: once they have grown to the frame's longest span,
// largest mesh and canvas count, Render of a scene whose meshes are clean
// allocates nothing. It allocates when a display's size changed, when they
// grow, and in the rebuilds of dirty meshes (the graphics' own work).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "engine/present/renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/render/texture2d.h"
#include "engine/ui/display.h"

class Camera;
class Canvas;
class Graphic;
class SceneObject;
struct Placement;

class SoftwareRenderer : public Renderer {
 public:
  // The colour of the screen where no UI covers it.
  static constexpr Rgba8 kClearColor{24, 26, 32, 255};

  SoftwareRenderer() = default;

  // The current engine's renderer, made on first use.
  [[nodiscard]] static SoftwareRenderer& Current();

  [[nodiscard]] std::string_view Name() const noexcept override { return "software"; }
  void Draw(int display = 0) override { Render(display); }
  // Draws display `display`'s frame and returns it; valid until the next
  // Render of that display. Throws std::out_of_range for a display outside
  // 0 .. Display::kMaxDisplays - 1. Screenshot(path, display) (Renderer's)
  // renders and writes it as PNG.
  const Texture2D& Render(int display = 0) override;
  // The last frame drawn of `display` (0 x 0 before its first Render).
  [[nodiscard]] const Texture2D& Frame(int display = 0) const;
  // The last Render's figures: each graphic drawn counts as a draw call.
  [[nodiscard]] RenderStats Stats() const noexcept override { return m_Stats; }

 private:
  // One graphic's mesh into `target`, where DrawOrder::Visit placed it.
  void DrawGraphic(Graphic& graphic, const Placement& placement, const Camera* camera, Texture2D& target);

  std::array<std::unique_ptr<Texture2D>, Display::kMaxDisplays> m_Frames;
  // Kept from graphic to graphic and frame to frame: the rasterizer's scratch
  // and the screen-space vertices.
  std::optional<Rasterizer> m_Raster;
  std::vector<MeshVertex> m_Vertices;
  std::vector<Canvas*> m_Canvases;  // this frame's root canvases, in drawing order
  RenderStats m_Stats;
};
