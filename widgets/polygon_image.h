#pragma once
// PolygonImage: a graphic drawn as a star-shaped polygon instead of a
// rectangle, hit by the pointer only inside that polygon: the module's radar
// charts and odd-shaped buttons.
//
//   auto radar = chart->AddComponent<PolygonImage>();   // or from the scene
//   radar->edgeWeights.Weights() = {1, 1, 1, 1, 1};     // five corners
//   radar->RefreshWeights(0.9f, 0.5f, 1, 0.7f);         // stats changed: redraw
//
// Geometry, in the element's local space (origin at the pivot, y up): with n
// weights, corner k sits at angle k * 360 / n + 90 degrees (corner 0 straight
// up, then counter-clockwise) at distance weight[k] * min(width, height) / 2.
// The mesh is a fan of n triangles (origin, corner k + 1, corner k), three
// vertices of their own each, uv (0,0), (0,1), (1,0), all in the graphic's
// colour. With fewer than three weights (or no list) the element draws as
// the plain rectangle of the base graphic.
//
// Hits: only while a raycast target; the screen point, taken to local space
// through the event's camera (a failed conversion tests the pivot), is in
// when it lies in one of the fan triangles, edges and corners included. The
// hit test uses the polygon even for n <= 2 (no area: nothing hits) and is
// false without a list.
//
// Drawn with `texture()` when set, else the material's main texture, else
// white. Rectangle, colour and weights are read afresh on every rebuild and
// every hit test. Settings: the base graphic's, "m_Texture" (a sprite path
// "sheet/sprite": that sprite's texture), "edgeWeights" {"m_Weights": [...]}.
// Main thread only.
//
// Cost: a rebuild is O(n) for n weights (3n vertices, one mesh); a hit test
// O(n) triangle tests; nothing per frame while clean.

#include <memory>

#include "core/types.h"
#include "engine/ui/graphic.h"
#include "widgets/polygon_image_edge.h"

class PolygonImage : public Graphic {
 public:
  // Degrees to radians, as a 32-bit float.
  static constexpr float kDegToRad = 0.0174532924f;

  PolygonImageEdge edgeWeights;

  // Caps and stores the first four weights, then asks for a new mesh.
  void RefreshWeights(float a, float b, float c, float d);

  [[nodiscard]] const std::shared_ptr<Texture2D>& texture() const noexcept { return m_Texture; }
  // The same texture again does nothing; another marks vertices and material dirty.
  void SetTexture(std::shared_ptr<Texture2D> texture);

  [[nodiscard]] std::shared_ptr<Texture2D> MainTexture() const override;
  bool IsRaycastLocationValid(Vec2 sp, const Camera* eventCamera) override;

  // Corner k of n (n >= 1) for this rectangle and weight list.
  [[nodiscard]] Vec2 Corner(int k, float deltaAngle) const;

 protected:
  void OnPopulateMesh(VertexStream& vh) override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  void GetTriangle(VertexStream& vh, int index, float deltaAngle) const;
  [[nodiscard]] bool IsInPolygon(int index, float deltaAngle, Vec2 point) const;

 public:
  // The closed barycentric test: points on an edge or a corner are inside;
  // a triangle without area contains nothing.
  [[nodiscard]] static bool IsInTriangle(Vec2 vertex1, Vec2 vertex2, Vec2 vertex3, Vec2 point);

 private:
  std::shared_ptr<Texture2D> m_Texture;
};
