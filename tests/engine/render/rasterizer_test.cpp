// The rasteriser: the top-left rule on shared edges, interpolation,
// bilinear sampling, the grey shader, blending and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/render/rasterizer.h"

namespace {

// Each test draws into a small Texture2D through a Rasterizer and reads the pixels back. Some
// compare them with values worked out from geometry or blending arithmetic; others draw the same
// shape by two routes, such as a quad and its two triangles, or a mesh and its separate calls, and
// compare the targets. A Rasterizer is bound to its target, and its state has to be set before the
// draws that rely on it. Pixel x has its centre at x + 0.5, y runs down the screen, and v is 1 at
// a quad's top edge.
constexpr ColorF kHalfRed{1, 0, 0, 0.5f};

// Counts the blends each pixel got: one half-transparent red over black
// gives about 128, two about 191.
int Blends(Rgba8 p) {
  // Works only on a target whose red starts at 0. The final case takes in any other value, so 2
  // really means "not exactly once".
  if (p.r == 0) return 0;
  if (p.r >= 126 && p.r <= 130) return 1;
  return 2;
}

struct Polygon {
  std::string Name;
  // Corners go clockwise on screen, since the inside test below wants every edge's cross product
  // to be at least 0. Four corners give triangles (0, 1, 2) and (0, 2, 3), which share the edge
  // from 0 to 2.
  std::vector<Vec2> Corners;  // a convex fan, drawn as triangles (0, i, i + 1)
};

class SharedEdges : public ::testing::TestWithParam<Polygon> {};

TEST_P(SharedEdges, CoverEveryPixelOnceWithoutGaps) {
  Texture2D target("t", 40, 40, {0, 0, 0, 255});
  Rasterizer r(target);
  const auto& c = GetParam().Corners;
  auto vert = [](Vec2 p) { return RasterVertex{p.x, p.y, kHalfRed, 0, 0}; };
  for (std::size_t i = 1; i + 1 < c.size(); ++i) r.DrawTriangle(vert(c[0]), vert(c[i]), vert(c[i + 1]));
  // Expected coverage: pixel centres strictly inside the polygon (none of
  // the cases puts a centre exactly on an outer edge).
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const Vec2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      bool inside = true;
      for (std::size_t i = 0; i < c.size(); ++i) {
        const Vec2 a = c[i], b = c[(i + 1) % c.size()];
        // The sign of the cross product tells the side of edge a-b. For the edge (2, 2) to (20,
        // 2), the centre (5.5, 5.5) gives 18 * 3.5 = 63, inside; (5.5, 1.5) gives 18 * -0.5 = -9,
        // outside. One negative edge is enough to exclude the point.
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) inside = false;
      }
      // On a shared edge a gap would read 0 and a pixel drawn by both triangles would read 2, so
      // either mistake fails here.
      ASSERT_EQ(Blends(target.GetPixel(x, y)), inside ? 1 : 0) << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rasterizer, SharedEdges,
    ::testing::Values(Polygon{"AxisAlignedWholePixels", {{2, 2}, {20, 2}, {20, 12}, {2, 12}}},
                      Polygon{"FractionalCorners", {{2.3f, 1.7f}, {19.6f, 1.7f}, {19.6f, 13.2f}, {2.3f, 13.2f}}},
                      // The shared diagonal (y = x) runs exactly through pixel centres.
                      Polygon{"DiagonalThroughCentres", {{0.2f, 0.2f}, {30.7f, 0.2f}, {30.7f, 30.7f}, {0.2f, 30.7f}}},
                      Polygon{"Rotated", {{20.1f, 2}, {37, 19.1f}, {20, 36.1f}, {3.1f, 19}}},
                      Polygon{"Fan", {{5, 5}, {30, 4}, {36, 20}, {24, 35}, {6, 30}}}),
    [](const auto& row) { return row.param.Name; });

TEST(Rasterizer, SkipsNonFiniteTrianglesAndPullsHugeOnesIn) {
  Texture2D target("t", 8, 8, {0, 0, 0, 255});
  Texture2D tex("t", 2, 2, {255, 255, 255, 255});
  Rasterizer r(target);
  RasterState textured;
  // A texture is bound so that the NaN and infinite uv further down really reach the sampling
  // code.
  textured.Texture = &tex;
  r.SetState(textured);
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const ColorF c{1, 1, 1, 1}, bad{nan, 1, inf, nan};
  // One coordinate that is not finite drops the whole triangle, so the target must still be all
  // black after these two draws.
  r.DrawTriangle({nan, 0, c}, {8, 0, c}, {8, 8, c});
  r.DrawTriangle({-inf, 0, c}, {8, 0, c}, {8, 8, c});
  for (Rgba8 p : target.Pixels()) ASSERT_EQ(p, (Rgba8{0, 0, 0, 255}));
  // These corners are finite, so the triangle may not be skipped, yet they are far beyond what an
  // int pixel coordinate can hold. It must still cover all 64 pixels.
  r.DrawTriangle({-1e30f, -1e30f, c}, {1e30f, -1e30f, c}, {0, 1e30f, c});
  for (Rgba8 p : target.Pixels()) ASSERT_EQ(p, (Rgba8{255, 255, 255, 255})) << "covers the whole target";
  // NaN colours and uv read as 0: black, transparent, drawn over nothing.
  r.DrawTriangle({0, 0, bad, nan, inf}, {8, 0, bad, nan, nan}, {8, 8, bad, -inf, nan});
  r.DrawQuad({0, 0, c, nan, 0}, {8, 0, c, nan, 0}, {8, 8, c, 1, 1}, {0, 8, c, 1, 1});
  // The target is opaque white by now, and blending over an opaque pixel keeps its alpha at 255
  // whatever the bad inputs gave.
  EXPECT_EQ(target.GetPixel(6, 1).a, 255);
}

TEST(Rasterizer, TwoQuadsSideBySideShareTheirEdgeExactlyOnce) {
  Texture2D target("t", 20, 10, {0, 0, 0, 255});
  Rasterizer r(target);
  auto quad = [&](float x0, float x1) {
    RasterVertex a{x0, 1, kHalfRed}, b{x1, 1, kHalfRed}, c{x1, 9, kHalfRed}, d{x0, 9, kHalfRed};
    r.DrawTriangle(a, b, c);
    r.DrawTriangle(c, d, a);
  };
  quad(1.5f, 10.5f);  // the edge runs through the centres of column 10
  quad(10.5f, 18.5f);
  // The first quad covers columns 1 to 9 and the second 10 to 17. Column 10 has its centre, 10.5,
  // on the shared edge and gets its one blend from the second quad; column 18 has its centre on
  // the outer right edge and gets none.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(Blends(target.GetPixel(x, 5)), x >= 1 && x <= 17 ? 1 : 0) << x;  // a centre on the left edge counts, on the right not
}

TEST(Rasterizer, InterpolatesColoursAndSamplesBilinearly) {
  Texture2D tex("ramp", 2, 1, std::vector<Rgba8>{{0, 0, 0, 255}, {255, 255, 255, 255}});
  Texture2D target("t", 8, 2, {0, 0, 0, 0});
  Rasterizer r(target);
  RasterState textured;
  textured.Texture = &tex;
  r.SetState(textured);
  // The top corners carry v = 1 and the bottom ones v = 0; u goes from 0 to 1 across 8 pixels, so
  // pixel x samples u = (x + 0.5) / 8.
  RasterVertex a{0, 0, ColorF::White(), 0, 1}, b{8, 0, ColorF::White(), 1, 1}, c{8, 2, ColorF::White(), 1, 0},
      d{0, 2, ColorF::White(), 0, 0};
  r.DrawTriangle(a, b, c);
  r.DrawTriangle(c, d, a);
  // Texel centres at u = 1/4 and 3/4; clamped outside them, linear between.
  EXPECT_EQ(target.GetPixel(0, 0).r, 0);
  EXPECT_EQ(target.GetPixel(1, 0).r, 0);
  // In texels this is 7/16 * 2 - 0.5 = 0.375 of the way from black to white, and 0.375 * 255 is
  // about 96. Pixel 4 gives 0.625, about 159.
  EXPECT_NEAR(target.GetPixel(3, 0).r, 96, 1);   // u = 7/16
  EXPECT_NEAR(target.GetPixel(4, 0).r, 159, 1);  // u = 9/16
  EXPECT_EQ(target.GetPixel(7, 1).r, 255);

  Texture2D flat("t", 10, 1, {0, 0, 0, 0});
  Rasterizer rf(flat);
  // The quad reaches above and below the single row, so only the horizontal edges' colours matter:
  // red fades to blue over 10 pixels. Pixel 0 is at 0.05, leaving 0.95 * 255 = 242 of red; pixel 5
  // is at 0.55, leaving 0.45 * 255 = 115.
  RasterVertex p{0, -1, {1, 0, 0, 1}}, q{10, -1, {0, 0, 1, 1}}, s{10, 3, {0, 0, 1, 1}}, t{0, 3, {1, 0, 0, 1}};
  rf.DrawTriangle(p, q, s);
  rf.DrawTriangle(s, t, p);
  EXPECT_NEAR(flat.GetPixel(0, 0).r, 242, 1);
  EXPECT_NEAR(flat.GetPixel(9, 0).b, 242, 1);
  EXPECT_NEAR(flat.GetPixel(5, 0).r, 115, 1);
}

TEST(Rasterizer, GrayShaderWeighsTheChannelsAndKeepsAlpha) {
  Texture2D target("t", 4, 4, {0, 0, 0, 255});
  Rasterizer r(target);
  RasterState gray;
  gray.Shader = ShaderKind::Gray;
  r.SetState(gray);
  const ColorF orange{1, 0.5f, 0, 1};
  r.DrawTriangle({0, 0, orange}, {4, 0, orange}, {4, 4, orange});
  r.DrawTriangle({4, 4, orange}, {0, 4, orange}, {0, 0, orange});
  const Rgba8 p = target.GetPixel(2, 2);
  // The blue channel is 0 and drops out of the sum: 0.299 + 0.2935 = 0.5925, times 255 is about
  // 151.
  const int grey = static_cast<int>(std::lround((0.299 + 0.587 * 0.5) * 255));
  EXPECT_NEAR(p.r, grey, 1);
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.g, p.b);
}

TEST(Rasterizer, BlendsOverTheTargetAndStaysInsideTheClip) {
  Texture2D target("t", 10, 10, {0, 0, 255, 255});
  Rasterizer r(target);
  RasterState clipped;
  clipped.Clipped = true;
  // Left, top, right, bottom, with the right and bottom excluded: columns 2 to 5 and rows 3 to 7
  // may change.
  clipped.Clip = {2, 3, 6, 8};
  r.SetState(clipped);
  const ColorF c{1, 0, 0, 0.25f};
  r.DrawTriangle({0, 0, c}, {10, 0, c}, {10, 10, c});
  r.DrawTriangle({10, 10, c}, {0, 10, c}, {0, 0, c});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 8;
      const Rgba8 p = target.GetPixel(x, y);
      // A quarter of red over blue: 0.25 * 255 rounds to 64 and 0.75 * 255 to 191. A pixel on the
      // diagonal blended twice would fail here as well.
      ASSERT_EQ(p, in ? (Rgba8{64, 0, 191, 255}) : (Rgba8{0, 0, 255, 255})) << x << "," << y;
    }
}

}  // namespace

namespace {

struct QuadCase {
  std::string Name;
  // X0 greater than X1, or Y0 greater than Y1, mirrors the quad along that axis, as the texture
  // coordinates stay with their corners.
  float X0, Y0, X1, Y1;  // corners, y down
  bool Clip;
  int TexW = 5, TexH = 3;  // a quad as large as the texture maps one texel to one pixel
};

class QuadFastPath : public ::testing::TestWithParam<QuadCase> {};

// The rectangle path must give the pixels the two triangles give.
TEST_P(QuadFastPath, MatchesTheTwoTriangles) {
  const QuadCase& c = GetParam();
  Texture2D tex("checker", c.TexW, c.TexH);
  for (int y = 0; y < c.TexH; ++y)
    for (int x = 0; x < c.TexW; ++x)
      tex.SetPixel(x, y, {static_cast<std::uint8_t>((x * 60 + y * 37) % 256), static_cast<std::uint8_t>((y * 120 + x * 11) % 256), 90,
                          static_cast<std::uint8_t>((100 + x * 30 + y * 50) % 256)});
  RasterState state;
  state.Texture = &tex;
  state.Clipped = c.Clip;
  // Has an effect only in the cases that set Clipped; it cuts into the quad on all sides.
  state.Clip = {4, 3, 17, 9};
  const ColorF tint{0.9f, 0.8f, 1, 0.75f};
  // Upper-left, upper-right, lower-right, lower-left, as the text generator emits them.
  const RasterVertex ul{c.X0, c.Y0, tint, 0, 1}, ur{c.X1, c.Y0, tint, 1, 1}, lr{c.X1, c.Y1, tint, 1, 0}, ll{c.X0, c.Y1, tint, 0, 0};
  // Both targets start from the same opaque background, so a difference can only come from the way
  // the quad was drawn. Each Rasterizer holds its own state, so it is set on both.
  Texture2D fast("fast", 24, 16, {10, 20, 30, 255}), slow("slow", 24, 16, {10, 20, 30, 255});
  Rasterizer rf(fast), rs(slow);
  rf.SetState(state);
  rs.SetState(state);
  rf.DrawQuad(ul, ur, lr, ll);
  rs.DrawTriangle(ul, ur, lr);
  rs.DrawTriangle(lr, ll, ul);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const Rgba8 a = fast.GetPixel(x, y), b = slow.GetPixel(x, y);
      // The differences of the four channels are summed and may reach 4, room for rounding between
      // the two paths but not for a missed pixel or a neighbouring texel.
      ASSERT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) + std::abs(a.a - b.a), 4)
          << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Rasterizer, QuadFastPath,
                         ::testing::Values(QuadCase{"WholePixels", 2, 2, 20, 12, false},
                                           QuadCase{"Fractional", 2.3f, 1.6f, 19.7f, 13.4f, false},
                                           QuadCase{"CentresOnEdges", 2.5f, 1.5f, 19.5f, 13.5f, false},
                                           QuadCase{"Mirrored", 19.7f, 13.4f, 2.3f, 1.6f, false},
                                           QuadCase{"Clipped", 2.3f, 1.6f, 19.7f, 13.4f, true},
                                           // One texel per pixel, as glyphs and sprites at their size are drawn.
                                           QuadCase{"UnitScaleWholePixels", 2, 2, 10, 10, false, 8, 8},
                                           QuadCase{"UnitScaleFractional", 2.3f, 1.6f, 10.3f, 9.6f, false, 8, 8},
                                           QuadCase{"UnitScaleHalfPixel", 2.5f, 2, 10.5f, 10, false, 8, 8},
                                           QuadCase{"UnitScaleFractionalClipped", 3.7f, 2.2f, 15.7f, 12.2f, true, 12, 10},
                                           QuadCase{"UnitScaleMirrored", 10.3f, 9.6f, 2.3f, 1.6f, false, 8, 8}),
                         [](const auto& row) { return row.param.Name; });

}  // namespace

namespace {

TEST(Rasterizer, SnapToPixelsShowsEachTexelOnItsOwnPixel) {
  Texture2D tex("t", 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tex.SetPixel(x, y, {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 7, 255});
  const ColorF w = ColorF::White();
  // (2.3, 1.6): the first centres covered are those of column 2 and row 2.
  RasterVertex quad[4] = {{2.3f, 1.6f, w, 0, 1}, {10.3f, 1.6f, w, 1, 1}, {10.3f, 9.6f, w, 1, 0}, {2.3f, 9.6f, w, 0, 0}};
  // The corners are changed in place. The quad is 8 pixels wide for 8 texels, which makes it
  // eligible; 2.3 moves to 2, while 1.6 moves to 2 because the centre of row 1, at 1.5, lies above
  // the edge.
  ASSERT_TRUE(Rasterizer::SnapToPixels(quad, &tex));
  EXPECT_EQ(quad[0].X, 2);
  EXPECT_EQ(quad[0].Y, 2);
  EXPECT_EQ(quad[2].X, 10);
  EXPECT_EQ(quad[2].Y, 10);
  Texture2D target("target", 14, 14, {0, 0, 0, 255});
  Rasterizer r(target);
  RasterState state;
  state.Texture = &tex;
  r.SetState(state);
  r.DrawQuad(quad[0], quad[1], quad[2], quad[3]);
  // After snapping, pixel centres fall on texel centres, so bilinear sampling mixes nothing and
  // the match must be exact. Red encodes the column and green the row, so a shift by one texel
  // would show.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(target.GetPixel(2 + x, 2 + y), tex.GetPixel(x, y)) << x << "," << y;

  RasterVertex scaled[4] = {{2.3f, 1.6f, w, 0, 1}, {18.3f, 1.6f, w, 1, 1}, {18.3f, 9.6f, w, 1, 0}, {2.3f, 9.6f, w, 0, 0}};
  // Here 16 pixels show 8 texels across, so there is no one-to-one placement: the call refuses and
  // leaves the corners as they were.
  EXPECT_FALSE(Rasterizer::SnapToPixels(scaled, &tex));
  EXPECT_EQ(scaled[0].X, 2.3f);
}

}  // namespace

// DrawMesh against the calls it stands for, SnapToPixels then DrawQuad per
// quad and DrawTriangle per other triangle, on meshes of every kind of quad
// the renderer meets: the same pixels.
TEST(Rasterizer, DrawMeshGivesThePixelsOfItsCalls) {
  Texture2D atlas("atlas", 16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      atlas.SetPixel(x, y, {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 20), 90, static_cast<std::uint8_t>((x * 37 + y * 11) % 256)});
  auto quad = [](std::vector<MeshVertex>& m, std::vector<std::uint32_t>& idx, float x0, float y0, float x1, float y1, Rgba8 c,
                 float u0 = 0, float v0 = 1, float u1 = 1, float v1 = 0, Rgba8 lower = {}) {
    const auto base = static_cast<std::uint32_t>(m.size());
    // A lower colour with alpha 0 counts as not given, and the bottom corners then take the colour
    // of the top ones.
    const Rgba8 c2 = lower.a ? lower : c;
    m.push_back({x0, y0, c, u0, v0});
    m.push_back({x1, y0, c, u1, v0});
    m.push_back({x1, y1, c2, u1, v1});
    m.push_back({x0, y1, c2, u0, v1});
    // The order 0, 1, 2, 2, 3, 0 is the pattern by which the comparison loop below recognises a
    // quad; other orders would be compared as separate triangles.
    for (std::uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) idx.push_back(base + k);
  };
  const Rgba8 tint{230, 200, 120, 200}, white{255, 255, 255, 255};
  struct Case {
    const char* Name;
    bool Textured;
    std::function<void(std::vector<MeshVertex>&, std::vector<std::uint32_t>&)> Build;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The atlas is 16 x 12 texels, so a 16 x 12 quad with full uv shows one texel a pixel. In the
  // second case u from 0.25 to 0.625 is 6 texels and v from 10/12 to 5/12 is 5, matching its 6 x 5
  // pixels.
  const Case cases[] = {
      {"one texel a pixel, fractional: snapped", true, [&](auto& m, auto& i) { quad(m, i, 3.4f, 2.7f, 19.4f, 14.7f, white); }},
      {"a part of the atlas, fractional: snapped", true,
       [&](auto& m, auto& i) { quad(m, i, 5.6f, 20.2f, 11.6f, 25.2f, tint, 0.25f, 10.0f / 12, 0.625f, 5.0f / 12); }},
      {"scaled and mirrored", true, [&](auto& m, auto& i) { quad(m, i, 40.3f, 1.2f, 4.1f, 30.6f, tint); }},
      {"a side of no width", true, [&](auto& m, auto& i) { quad(m, i, 8, 3, 8, 19, tint); }},
      {"colours that vary, snapped corners", true,
       [&](auto& m, auto& i) { quad(m, i, 2.3f, 4.6f, 18.3f, 16.6f, tint, 0, 1, 1, 0, {20, 90, 250, 255}); }},
      {"untextured, opaque and translucent", false,
       [&](auto& m, auto& i) {
         quad(m, i, 1.5f, 1.5f, 30.2f, 9.8f, {40, 50, 60, 255});
         // Overlaps the opaque quad, so the order of drawing within a mesh matters too.
         quad(m, i, 6, 4, 26, 28, tint);
       }},
      {"a rotated quad and a lone triangle", true,
       [&](auto& m, auto& i) {
         quad(m, i, 3, 3, 20, 20, tint);
         // Moves the upper-left corner only, the first of the four vertices just added.
         m[m.size() - 4].X += 6.5f;  // no longer axis-aligned
         const auto base = static_cast<std::uint32_t>(m.size());
         m.push_back({30, 2, tint, 0, 0});
         m.push_back({42, 18, white, 1, 0});
         m.push_back({25, 31, tint, 0.5f, 1});
         for (std::uint32_t k : {0u, 1u, 2u}) i.push_back(base + k);
       }},
      {"a vertex not finite", true,
       [&](auto& m, auto& i) {
         quad(m, i, 3.4f, 2.7f, 19.4f, 14.7f, white);
         quad(m, i, 20, 10, 40, 30, tint);
         // This is the quad's fourth corner, which only its second triangle (2, 3, 0) uses.
         m.back().X = inf;
       }},
      {"a side at infinity, a texel coordinate NaN", true,
       [&](auto& m, auto& i) {
         quad(m, i, 3.4f, 2.7f, 19.4f, 14.7f, white);
         m[1].X = m[2].X = inf;  // still a rectangle by its sides' equalities
         quad(m, i, 20.3f, 10.2f, 36.3f, 22.2f, white);
         // Vertex 4 is the second quad's upper-left corner. The third quad is sound and follows
         // the two bad ones, so it shows whether drawing carries on after them in the same way.
         m[4].U = std::numeric_limits<float>::quiet_NaN();
         quad(m, i, 5.2f, 17.1f, 21.2f, 29.1f, white);
       }},
  };
  for (const Case& c : cases)
    for (bool snap : {true, false}) {
      std::vector<MeshVertex> mesh;
      std::vector<std::uint32_t> indices;
      c.Build(mesh, indices);
      // The second target is a copy of the first, so both begin with the same background.
      Texture2D viaMesh("mesh", 44, 34, {10, 20, 30, 255}), viaCalls = viaMesh;
      RasterState state;
      state.Texture = c.Textured ? &atlas : nullptr;
      state.Clipped = true;
      state.Clip = {2, 1, 41, 32};
      Rasterizer a(viaMesh), b(viaCalls);
      a.SetState(state);
      b.SetState(state);
      a.DrawMesh(mesh, indices, snap);
      auto raster = [](const MeshVertex& v) { return RasterVertex{v.X, v.Y, ToColorF(v.Color), v.U, v.V}; };
      for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        // For 0, 1, 2, 2, 3, 0 the fourth index repeats the third and the sixth repeats the first.
        // The bound on k + 5 comes first so that a last lone triangle is not read past its end.
        if (k + 5 < indices.size() && indices[k + 3] == indices[k + 2] && indices[k + 5] == indices[k]) {
          RasterVertex q[4];
          // Takes four vertices in a row from the first index, which holds because the quad
          // builder above appends them together.
          for (int j = 0; j < 4; ++j) q[j] = raster(mesh[indices[k] + static_cast<std::uint32_t>(j)]);
          if (snap) Rasterizer::SnapToPixels(q, state.Texture);
          b.DrawQuad(q[0], q[1], q[2], q[3]);
          // Together with the loop's own step this passes all six indices of the quad.
          k += 3;
          continue;
        }
        b.DrawTriangle(raster(mesh[indices[k]]), raster(mesh[indices[k + 1]]), raster(mesh[indices[k + 2]]));
      }
      // Two untouched targets would also be equal, so make sure that something was drawn; only the
      // quad of no width may leave the background as it was.
      const bool drew = !std::equal(viaMesh.Pixels().begin(), viaMesh.Pixels().end(), Texture2D("bg", 44, 34, {10, 20, 30, 255}).Pixels().begin());
      ASSERT_EQ(drew, std::string(c.Name) != "a side of no width") << c.Name;
      const auto p = viaMesh.Pixels(), q = viaCalls.Pixels();
      for (std::size_t k = 0; k < p.size(); ++k)
        ASSERT_EQ(p[k], q[k]) << c.Name << (snap ? ", snapped" : "") << ": pixel " << k % 44 << "," << k / 44;
    }
}

// A triangle whose index lies past the mesh's vertices is skipped, and the
// rest of the mesh drawn.
TEST(Rasterizer, DrawMeshSkipsIndicesPastItsVertices) {
  Texture2D target("t", 20, 20, {0, 0, 0, 255});
  Rasterizer r(target);
  const Rgba8 red{255, 0, 0, 255};
  const std::vector<MeshVertex> mesh = {{2, 2, red}, {18, 2, red}, {18, 18, red}, {2, 18, red}};
  // With four vertices, indices 0 to 3 are valid. Of the triangles (0, 1, 7), (1, 2, 3), (2, 3, 4)
  // and (5, 6, 4) only the second can be drawn, and it covers the lower-right half of the square.
  r.DrawMesh(mesh, std::vector<std::uint32_t>{0, 1, 7, 1, 2, 3, 2, 3, 4, 5, 6, 4});
  EXPECT_EQ(target.GetPixel(3, 3), (Rgba8{0, 0, 0, 255}));  // (0, 1, 7): skipped
  EXPECT_EQ(target.GetPixel(16, 16), red);                   // (1, 2, 3): drawn
  // A quad's pattern reaching past the vertices: its first triangle drawn,
  // the other skipped, nothing read past the end (the sanitizer build's check).
  Texture2D second("t", 20, 20, {0, 0, 0, 255});
  r.SetTarget(second);
  // The indices fit the quad pattern, but four vertices in a row from 1 would end at 4, one past
  // the last. Only (1, 2, 3) may be drawn, leaving the upper-left half black.
  r.DrawMesh(mesh, std::vector<std::uint32_t>{1, 2, 3, 3, 4, 1});
  EXPECT_EQ(second.GetPixel(16, 16), red);
  EXPECT_EQ(second.GetPixel(3, 3), (Rgba8{0, 0, 0, 255}));
}
