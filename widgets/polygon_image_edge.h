#pragma once
// PolygonImageEdge: the corner weights of a PolygonImage, one per corner in
// corner order (corner 0 straight up, then counter-clockwise). A radar chart
// keeps one per stat and refreshes the first four as the stats change.
//
//   PolygonImageEdge edge;                       // or from the scene: "m_Weights": [1, 1, 1, 1, 1]
//   edge.Weights() = {1, 1, 1, 1, 1};
//   edge.RefreshWeights(0.8f, 0.4f, 1, 0.6f);    // corners 0..3; corner 4 keeps its weight
//
// A weight scales its corner's distance from the centre; 1 puts the corner
// on the inscribed circle. RefreshWeights caps values at 1 and sets no lower
// bound (a negative weight puts the corner on the opposite side).
// Changing the list through Weights() marks nothing dirty; PolygonImage's
// RefreshWeights does. A plain record, main thread only.
//
// Cost: RefreshWeights writes four floats; nothing else.

#include <optional>
#include <vector>

class PolygonImageEdge {
 public:
  // The number of weights; 0 without a list.
  [[nodiscard]] int EdgeCount() const noexcept { return m_Weights ? static_cast<int>(m_Weights->size()) : 0; }
  [[nodiscard]] bool HasWeights() const noexcept { return m_Weights.has_value(); }
  // The list itself (created empty on first use); none until then.
  [[nodiscard]] std::vector<float>& Weights() {
    if (!m_Weights) m_Weights.emplace();
    return *m_Weights;
  }
  [[nodiscard]] const std::optional<std::vector<float>>& WeightList() const noexcept { return m_Weights; }
  void SetWeights(std::optional<std::vector<float>> weights) { m_Weights = std::move(weights); }

  // Entries 0..3 = min(x, 1). The list must hold at least four entries:
  // throws std::out_of_range otherwise (a caller's mistake, not data).
  void RefreshWeights(float a, float b, float c, float d);

 private:
  std::optional<std::vector<float>> m_Weights;
};
