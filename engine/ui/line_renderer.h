#pragma once
// LineRenderer: a polyline through points in its object's local space, with
// a width and a colour that run from the first point to the last. It is a
// Graphic: its mesh is the strip around the points, drawn, clipped by its
// ClipRects and ordered among the other graphics like any of them.
//
//   auto line = curve->AddComponent<LineRenderer>();
//   line->SetPositionCount(2);
//   line->SetPosition(1, {120, 40, 0});
//   line->SetWidth(4);
//
// Positions are in the object's local space (the object's transform takes
// them to the world). Growing the point count adds points at the origin;
// shrinking it drops the last ones. Reading or writing a point past the
// count throws std::out_of_range. Every change bumps Version() and marks the
// mesh dirty.
//
// The mesh: a strip through the points (a point equal to the one before it
// is skipped; fewer than two distinct points give no mesh), two vertices per
// point, mitred joins (the segments' normals averaged and lengthened so that
// each edge stays parallel to its segment, at most kMaxMiter half widths
// long; sharper corners are cut there). Width and colour run from the first
// point to the last by length along the strip; widths are in local units and
// joins are mitred in local space, so a non-uniformly scaled object stretches
// the strip with it. The colour is multiplied by the graphic's Color()
// (white by default). Cost: O(points) per rebuild, one rebuild per change.
//
// Defaults: no points, width 1 at both ends, white at both ends; unlike other
// graphics a line takes no pointer (RaycastTarget() is off).
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "engine/ui/graphic.h"

class LineRenderer : public Graphic {
 public:
  static constexpr float kDefaultWidth = 1;
  // The longest mitre of a join, in half widths.
  static constexpr float kMaxMiter = 4;

  LineRenderer() { SetRaycastTarget(false); }
  static constexpr ColorF kDefaultColor = ColorF::White();

  [[nodiscard]] int PositionCount() const noexcept { return static_cast<int>(m_Positions.size()); }
  // A negative count throws std::invalid_argument.
  void SetPositionCount(int count);
  [[nodiscard]] Vec3 GetPosition(int index) const;
  void SetPosition(int index, Vec3 position);
  [[nodiscard]] const std::vector<Vec3>& Positions() const noexcept { return m_Positions; }
  // Replaces the points and the count.
  void SetPositions(std::vector<Vec3> positions);

  [[nodiscard]] float StartWidth() const noexcept { return m_StartWidth; }
  [[nodiscard]] float EndWidth() const noexcept { return m_EndWidth; }
  void SetStartWidth(float width);
  void SetEndWidth(float width);
  // The same width at both ends.
  void SetWidth(float width);
  [[nodiscard]] ColorF StartColor() const noexcept { return m_StartColor; }
  [[nodiscard]] ColorF EndColor() const noexcept { return m_EndColor; }
  void SetStartColor(ColorF color);
  void SetEndColor(ColorF color);
  // The same colour at both ends.
  void SetColor(ColorF color);

  [[nodiscard]] std::uint64_t Version() const noexcept { return m_Version; }

 protected:
  void OnPopulateMesh(VertexStream& toFill) override;
  // Settings of Graphic, plus "positions" [[x, y, z], ...], "startWidth",
  // "endWidth", "startColor", "endColor" [r, g, b, a].
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  [[nodiscard]] std::size_t Checked(int index) const;
  template <class T>
  void SetField(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  void Changed() {
    ++m_Version;
    SetVerticesDirty();
  }

  std::vector<Vec3> m_Positions;
  float m_StartWidth = kDefaultWidth;
  float m_EndWidth = kDefaultWidth;
  ColorF m_StartColor = kDefaultColor;
  ColorF m_EndColor = kDefaultColor;
  std::uint64_t m_Version = 0;
};
