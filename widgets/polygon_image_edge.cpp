/*
 * Caps and stores four weights in place; the count check runs first, so a missing or short list
 * throws before anything is dereferenced or changed.
 */
#include "widgets/polygon_image_edge.h"

#include <algorithm>
#include <stdexcept>
#include <string>

void PolygonImageEdge::RefreshWeights(float a, float b, float c, float d) {
  if (EdgeCount() < 4)
    throw std::out_of_range("PolygonImageEdge::RefreshWeights needs four weights, the list has " +
                            std::to_string(EdgeCount()));
  std::vector<float>& w = *m_Weights;
  w[0] = std::min(a, 1.0f);
  w[1] = std::min(b, 1.0f);
  w[2] = std::min(c, 1.0f);
  w[3] = std::min(d, 1.0f);
}
