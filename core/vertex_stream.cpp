/*
 * Implements the checked access and the appending of triangles and quads. Indices are absolute
 * positions in the vertex list, so vertices have to be added before a triangle can name them.
 */
#include "core/vertex_stream.h"

#include <stdexcept>
#include <string>

namespace {
[[noreturn]] void OutOfRange(const char* what, std::size_t index, std::size_t count) {
  throw std::out_of_range(std::string("VertexStream: ") + what + " " + std::to_string(index) +
                          " out of range (vertex count " + std::to_string(count) + ")");
}
}  // namespace

const UiVertex& VertexStream::GetVertex(std::size_t index) const {
  if (index >= m_Vertices.size()) OutOfRange("vertex", index, m_Vertices.size());
  return m_Vertices[index];
}

void VertexStream::SetVertex(std::size_t index, const UiVertex& vertex) {
  if (index >= m_Vertices.size()) OutOfRange("vertex", index, m_Vertices.size());
  m_Vertices[index] = vertex;
}

void VertexStream::AddTriangle(std::uint32_t i0, std::uint32_t i1, std::uint32_t i2) {
  // All three are checked before anything is inserted, so a throw leaves the index list unchanged.
  for (std::uint32_t i : {i0, i1, i2})
    if (i >= m_Vertices.size()) OutOfRange("triangle index", i, m_Vertices.size());
  m_Indices.insert(m_Indices.end(), {i0, i1, i2});
}

void VertexStream::AddQuad(const std::array<UiVertex, 4>& quad) {
  // Taken before the insert, while the size is still the first new vertex's index: with 4 vertices
  // present, the quad adds indices 4, 5, 6, 6, 7, 4.
  auto first = static_cast<std::uint32_t>(m_Vertices.size());
  m_Vertices.insert(m_Vertices.end(), quad.begin(), quad.end());
  m_Indices.insert(m_Indices.end(), {first, first + 1, first + 2, first + 2, first + 3, first});
}
