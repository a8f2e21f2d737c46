/*
 * Checks the small value types the drawing code shares: colour channels turned into bytes, the
 * edges of a rectangle, and the vertex and index lists of a VertexStream, whose indices must refer
 * to vertices already added.
 */
#include <gtest/gtest.h>

#include "core/types.h"
#include "core/vertex_stream.h"

TEST(Rgba8, ConversionRoundsHalfToEvenAndClamps) {
  struct Case { float in; int out; };
  // 2.5 / 255 tells half-to-even from half-up: it scales to 2.5 and must give 2, not 3. 0.998
  // scales to 254.49 and gives 254.
  const Case cases[] = {
      {0.5f, 128}, {0.502f, 128}, {-0.2f, 0}, {0.0f, 0}, {1.0f, 255}, {1.7f, 255},
      {0.2f, 51}, {1.5f / 255.0f, 2}, {2.5f / 255.0f, 2}, {0.998f, 254},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToByteChannel(c.in), c.out) << "channel " << c.in;
  }
  EXPECT_EQ(ToRgba8({0.5f, -1.f, 2.f, 0.502f}), (Rgba8{128, 0, 255, 128}));
}

// Half-open edges let neighbouring rectangles share a border without both claiming a point on it.
TEST(RectF, InsideCountsLeftAndLowerEdgesOnly) {
  const RectF r{10, 20, 30, 40};
  EXPECT_EQ(r.xMax(), 40);
  EXPECT_EQ(r.yMax(), 60);
  struct Case { Vec2 p; bool inside; };
  const Case cases[] = {
      {{10, 20}, true},  {{39.99f, 59.99f}, true}, {{40, 30}, false}, {{20, 60}, false},
      {{9.99f, 30}, false}, {{20, 19.99f}, false}, {{25, 40}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(VertexStream, AddQuadAppendsTwoTrianglesFromItsFirstVertex) {
  VertexStream vs;
  UiVertex v;
  vs.AddVertex(v);  // one vertex before the quad shifts its indices by one
  vs.AddQuad({v, v, v, v});
  ASSERT_EQ(vs.VertexCount(), 5u);
  EXPECT_EQ(vs.Indices(), (std::vector<std::uint32_t>{1, 2, 3, 3, 4, 1}));
  vs.AddTriangle(0, 1, 4);
  EXPECT_EQ(vs.IndexCount(), 9u);
}

TEST(VertexStream, ReadWriteAndBoundsChecks) {
  VertexStream vs;
  UiVertex v;
  vs.AddVertex(v);
  v.position = {1, 2, 3};
  vs.SetVertex(0, v);
  EXPECT_EQ(vs.GetVertex(0).position, (Vec3{1, 2, 3}));
  EXPECT_THROW((void)vs.GetVertex(1), std::out_of_range);
  EXPECT_THROW(vs.SetVertex(1, v), std::out_of_range);
  // Only vertex 0 exists, so index 1 is refused.
  EXPECT_THROW(vs.AddTriangle(0, 0, 1), std::out_of_range);
  vs.Clear();
  EXPECT_EQ(vs.VertexCount(), 0u);
  EXPECT_EQ(vs.IndexCount(), 0u);
}
