#pragma once
// Graphic: a UI element that draws a mesh: its colour, material, whether
// pointer events may hit it, and the mesh itself, rebuilt when dirty.
//
//   class Diamond : public Graphic {
//    protected:
//     void OnPopulateMesh(VertexStream& vs) override { ...AddVertex, AddTriangle... }
//     bool IsRaycastLocationValid(Vec2 screenPoint, const Camera* eventCamera) override { ... }   // hit filter
//   };
//
// Marking dirty is cheap and does no work: the frame loop's rebuild step
// (after the late-step hooks) calls Rebuild on every dirty graphic that is
// active and enabled; Rebuild hands OnPopulateMesh an empty VertexStream and
// keeps the result as Mesh(); when OnPopulateMesh throws, Mesh() keeps the last
// good mesh and the next change rebuilds it. A clean graphic is not rebuilt. A graphic
// becomes dirty when it is enabled, when a setter changes it, and when its
// element's rectangle changes size.
//
// A subclass that overrides OnCreated or OnEnable calls Graphic's first.
//
// Mesh coordinates are the element's local ones (RectTransform::Rect: origin
// at the pivot, y upwards). The element needs a RectTransform on the same
// object; one is added when the graphic is created without it.
//
// Drawing: the renderer draws the mesh with MaterialForRendering() (the
// graphic's material, or the shared default "UI/Default" one when it has
// none) and samples MainTexture(): the material's main texture when it has
// one, else the white texture. Image and Text override MainTexture with
// their sprite's texture and their font's atlas; a subclass may override it
// too (a graphic with its own texture property).
//
// Pointer hits (see Raycaster): a graphic is hit at a screen point when it is
// active and enabled, RaycastTarget() is on, the point falls in its rectangle
// and IsRaycastLocationValid accepts it.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "core/types.h"
#include "core/vertex_stream.h"
#include "engine/component.h"
#include "engine/render/material.h"
#include "engine/render/texture2d.h"
#include "engine/ui/rect_transform.h"

class Camera;
class Canvas;

class Graphic : public Component, public RectChangeReceiver {
 public:
  [[nodiscard]] ColorF Color() const noexcept { return m_Color; }
  void SetColor(ColorF color);
  // The graphic's own material; none means the default material.
  [[nodiscard]] const std::shared_ptr<Material>& GetMaterial() const noexcept { return m_Material; }
  // The same handle again does nothing; another one (or none) marks the
  // material dirty.
  void SetMaterial(std::shared_ptr<Material> material);
  // What the graphic is drawn with: its material, or Material::Default().
  [[nodiscard]] const std::shared_ptr<Material>& MaterialForRendering() const noexcept;
  // The texture the mesh is drawn with (see above); never null.
  [[nodiscard]] virtual std::shared_ptr<Texture2D> MainTexture() const;
  [[nodiscard]] bool RaycastTarget() const noexcept { return m_RaycastTarget; }
  void SetRaycastTarget(bool value) noexcept { m_RaycastTarget = value; }

  virtual void SetVerticesDirty();
  virtual void SetMaterialDirty();
  // Tells the layout controllers on this object and its parent that this
  // element's preferred size may have changed.
  virtual void SetLayoutDirty();
  void SetAllDirty();
  [[nodiscard]] bool IsVerticesDirty() const noexcept { return m_VerticesDirty; }
  [[nodiscard]] bool IsMaterialDirty() const noexcept { return m_MaterialDirty; }

  // Rebuilds the mesh when the vertices are dirty, then clears the flags.
  void Rebuild();
  // The mesh of the last rebuild.
  [[nodiscard]] const VertexStream& Mesh() const noexcept { return m_Mesh; }

  [[nodiscard]] std::shared_ptr<RectTransform> GetRectTransform() const;
  // The nearest Canvas on this object or an ancestor that is active and
  // enabled; nullptr when none.
  [[nodiscard]] std::shared_ptr<Canvas> GetCanvas() const;

  // A local point moved onto the screen's pixel grid when the root canvas is
  // pixel perfect; unchanged otherwise.
  [[nodiscard]] Vec2 PixelAdjustPoint(Vec2 point) const;

  // The full hit test (see above); `eventCamera` is the camera of the
  // graphic's canvas (nullptr for an overlay).
  [[nodiscard]] bool Raycast(Vec2 screenPoint, const Camera* eventCamera = nullptr);
  // The hit filter: whether a pointer at `screenPoint` (pixels), seen
  // through `eventCamera`, takes this graphic. The default accepts every
  // point of the rectangle.
  virtual bool IsRaycastLocationValid(Vec2 screenPoint, const Camera* eventCamera);

 protected:
  // Fills `toFill` (empty when called) with the mesh. The default: a quad
  // over the rectangle in the graphic's colour, vertices lower-left,
  // upper-left, upper-right, lower-right with uv (0,0) (0,1) (1,1) (1,0).
  virtual void OnPopulateMesh(VertexStream& toFill);
  // Adds that quad with the corners of `uv` as its uv (Image: the sprite's).
  void AddRectQuad(VertexStream& toFill, RectF uv) const;

  void OnCreated() override;
  void OnEnable() override;
  void OnRectChanged() override { SetVerticesDirty(); }
  // Settings: "color", "raycastTarget" bool, "material": a
  // shader name, drawn with a new material of that shader.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  ColorF m_Color = ColorF::White();
  std::shared_ptr<Material> m_Material;
  bool m_RaycastTarget = true;
  bool m_VerticesDirty = true;
  bool m_MaterialDirty = true;
  std::uint64_t m_QueueToken = 0;  // the updater queue it last joined (CanvasUpdater::QueueToken)
  VertexStream m_Mesh;
  VertexStream m_Building;  // the rebuild's target, swapped in when it succeeds
};
