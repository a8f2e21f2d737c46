#pragma once
// A UI mesh under construction: the vertices and triangle indices a graphic
// fills when the engine rebuilds its mesh.
//
//   VertexStream vs;
//   vs.AddQuad({ul, ur, lr, ll});   // 4 vertices, triangles (0,1,2) (2,3,0)
//   UiVertex v = vs.GetVertex(0);   // read, modify, write back
//   vs.SetVertex(0, v);
//
// Indices are checked: reading or writing a vertex outside the stream, or a
// triangle naming a vertex that does not exist, throws std::out_of_range.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/types.h"

class VertexStream {
 public:
  void Clear() noexcept {
    m_Vertices.clear();
    m_Indices.clear();
  }
  [[nodiscard]] std::size_t VertexCount() const noexcept { return m_Vertices.size(); }
  [[nodiscard]] std::size_t IndexCount() const noexcept { return m_Indices.size(); }

  [[nodiscard]] const UiVertex& GetVertex(std::size_t index) const;
  void SetVertex(std::size_t index, const UiVertex& vertex);
  void AddVertex(const UiVertex& vertex) { m_Vertices.push_back(vertex); }
  void AddTriangle(std::uint32_t i0, std::uint32_t i1, std::uint32_t i2);
  // Appends four vertices and the triangles (0, 1, 2) and (2, 3, 0) counted from
  // the first of them.
  void AddQuad(const std::array<UiVertex, 4>& quad);

  [[nodiscard]] const std::vector<UiVertex>& Vertices() const noexcept { return m_Vertices; }
  [[nodiscard]] const std::vector<std::uint32_t>& Indices() const noexcept { return m_Indices; }

 private:
  std::vector<UiVertex> m_Vertices;
  std::vector<std::uint32_t> m_Indices;
};
