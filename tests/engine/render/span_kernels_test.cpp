// The vector kernels against the scalar reference: every combination of
// sampling, shading and blending, drawn through the rasterizer's paths
// (rectangles on and off texel centres, scaled, mirrored, triangles), clipped
// and not, must give identical pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/render/rasterizer.h"
#include "engine/render/span_kernels.h"

namespace {

std::uint8_t Byte(std::mt19937& rng) { return static_cast<std::uint8_t>(rng() & 255); }

// Alphas of 0, 255 and between, as glyph edges and sprites have them.
std::uint8_t Alpha(std::mt19937& rng) {
  const std::uint32_t pick = rng() % 4;
  return pick == 0 ? 0 : pick == 1 ? 255 : Byte(rng);
}

enum class Tex { None, WhiteAlpha, Rgba, Opaque };

Texture2D MakeTexture(Tex kind, int w, int h, std::mt19937& rng) {
  Texture2D t("t", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      switch (kind) {
        case Tex::WhiteAlpha: t.SetPixel(x, y, {255, 255, 255, Alpha(rng)}); break;
        case Tex::Rgba: t.SetPixel(x, y, {Byte(rng), Byte(rng), Byte(rng), Alpha(rng)}); break;
        default: t.SetPixel(x, y, {Byte(rng), Byte(rng), Byte(rng), 255}); break;
      }
    }
  return t;
}

struct Shape {
  const char* Name;
  float X0, Y0, X1, Y1;   // a quad's corners (y down)
  bool Triangles;         // drawn as two triangles instead of a quad
  bool Rotated;           // a diamond: the general triangle path
  float UMax = 1, VMin = 0;  // the part of the texture mapped (u from 0, v up to 1)
};

TEST(SpanKernels, VectorGivesTheScalarPixels) {
  const Tex textures[] = {Tex::None, Tex::WhiteAlpha, Tex::Rgba, Tex::Opaque};
  // 13 x 9 texels: one texel per pixel for 13 x 9 quads.
  const Shape shapes[] = {
      {"unit, texel centres", 3, 2, 16, 11, false, false},
      {"unit, fractional", 3.3f, 2.6f, 16.3f, 11.6f, false, false},
      {"unit, half pixel", 3.5f, 2, 16.5f, 11, false, false},
      {"scaled 3x", 1.2f, 0.7f, 40.2f, 27.7f, false, false},
      {"shrunk", 2.1f, 3.4f, 9.9f, 8.2f, false, false},
      {"mirrored", 30.4f, 20.1f, 2.2f, 1.3f, false, false},
      {"as triangles", 2.3f, 1.6f, 33.7f, 24.4f, true, false},
      {"rotated", 20.2f, 1.1f, 0, 0, true, true},
      // One texel per pixel from a part of the texture, with texels and
      // frame pixels after each row (as a sprite in a sheet, a glyph in an atlas).
      {"unit, part of a texture", 3, 2, 8, 7, false, false, 5.0f / 13, 4.0f / 9},
  };
  const ColorF tints[] = {{1, 1, 1, 1}, {0.9f, 0.4f, 0.2f, 1}, {0.3f, 0.8f, 1, 0.5f}, {1, 1, 1, 0.004f}, {0.5f, 0.5f, 0.5f, 0}};
  std::mt19937 rng(7);
  int scenes = 0;
  for (Tex tk : textures) {
    const Texture2D tex = MakeTexture(tk, 13, 9, rng);
    for (const Shape& shape : shapes)
      for (const ColorF& tint : tints)
        for (bool gray : {false, true})
          for (bool clip : {false, true})
            for (bool varying : {false, true}) {
              Texture2D background("bg", 44, 32);
              for (Rgba8& p : background.MutablePixels()) p = {Byte(rng), Byte(rng), Byte(rng), Alpha(rng)};
              Texture2D scalar = background, vector = background;
              RasterState state;
              state.Texture = tk == Tex::None ? nullptr : &tex;
              state.Shader = gray ? ShaderKind::Gray : ShaderKind::Default;
              state.Clipped = clip;
              state.Clip = {5, 4, 29, 19};
              // A second colour on two corners makes the triangles interpolate.
              const ColorF other = varying ? ColorF{tint.b, tint.r, tint.g, 1 - tint.a} : tint;
              RasterVertex q[4] = {{shape.X0, shape.Y0, tint, 0, 1},
                                   {shape.X1, shape.Y0, tint, shape.UMax, 1},
                                   {shape.X1, shape.Y1, other, shape.UMax, shape.VMin},
                                   {shape.X0, shape.Y1, other, 0, shape.VMin}};
              if (shape.Rotated) {
                q[0].X = 20.2f, q[0].Y = 1.1f, q[1].X = 39.7f, q[1].Y = 15.3f;
                q[2].X = 21.4f, q[2].Y = 30.6f, q[3].X = 2.6f, q[3].Y = 14.9f;
              }
              for (auto [target, kernels] : {std::pair{&scalar, RasterKernels::Scalar}, std::pair{&vector, RasterKernels::Vector}}) {
                Rasterizer r(*target);
                r.SetKernels(kernels);
                r.SetState(state);
                if (shape.Triangles) {
                  r.DrawTriangle(q[0], q[1], q[2]);
                  r.DrawTriangle(q[2], q[3], q[0]);
                } else {
                  r.DrawQuad(q[0], q[1], q[2], q[3]);
                }
              }
              ++scenes;
              const auto s = scalar.Pixels(), v = vector.Pixels();
              for (std::size_t i = 0; i < s.size(); ++i)
                ASSERT_EQ(s[i], v[i]) << "texture " << static_cast<int>(tk) << ", " << shape.Name << ", tint alpha " << tint.a
                                      << (gray ? ", grey" : "") << (clip ? ", clipped" : "") << (varying ? ", varying colour" : "")
                                      << ": pixel " << i % 44 << "," << i / 44;
              // The scene drew something (unless its tint is transparent).
              if (tint.a > 0.1f && !varying) {
                ASSERT_FALSE(std::equal(s.begin(), s.end(), background.Pixels().begin())) << shape.Name;
              }
            }
  }
  EXPECT_EQ(scenes, 4 * 9 * 5 * 2 * 2 * 2);
}

// The kernels alone, over span lengths around the vector width, with every
// alpha from 0 to 255 against every destination alpha class.
TEST(SpanKernels, EverySpanLengthAndAlpha) {
  const SpanKernels &scalar = SpanKernels::Get(RasterKernels::Scalar), &vector = SpanKernels::Get(RasterKernels::Vector);
  std::mt19937 rng(11);
  std::vector<Rgba8> texels(300), dst(300), tints(300);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    texels[i] = {Byte(rng), Byte(rng), Byte(rng), static_cast<std::uint8_t>(i)};  // every alpha
    tints[i] = {Byte(rng), Byte(rng), Byte(rng), Alpha(rng)};
    dst[i] = {Byte(rng), Byte(rng), Byte(rng), Alpha(rng)};
  }
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 17, 256, 299})
    for (int variant = 0; variant < 4; ++variant) {
      SpanShading sh;
      sh.Tint = {200, 100, 50, static_cast<std::uint8_t>(variant * 85)};
      sh.Texels = variant != 3 ? texels.data() : nullptr;
      sh.Tints = variant >= 2 ? tints.data() : nullptr;
      auto a = dst, b = dst;
      scalar.Blend(a.data(), n, sh);
      vector.Blend(b.data(), n, sh);
      ASSERT_EQ(a, b) << "blend, " << n << " pixels, variant " << variant;
      // With room after the row, the last pixels take a whole step; the
      // pixels past the end must come out as they were.
      if (n + 7 <= static_cast<int>(dst.size())) {
        SpanShading roomy = sh;
        roomy.Slack = 7;
        b = dst;
        vector.Blend(b.data(), n, roomy);
        ASSERT_EQ(a, b) << "blend with slack, " << n << " pixels, variant " << variant;
      }
      // Copy needs every shaded alpha at 255: an opaque tint over opaque texels.
      std::vector<Rgba8> opaque = texels;
      for (Rgba8& t : opaque) t.a = 255;
      sh.Tint.a = 255;
      sh.Texels = variant != 3 ? opaque.data() : nullptr;
      sh.Tints = nullptr;
      a = dst, b = dst;
      scalar.Copy(a.data(), n, sh);
      vector.Copy(b.data(), n, sh);
      ASSERT_EQ(a, b) << "copy, " << n << " pixels, variant " << variant;
      if (n + 7 <= static_cast<int>(dst.size())) {
        SpanShading roomy = sh;
        roomy.Slack = 7;
        b = dst;
        vector.Copy(b.data(), n, roomy);
        ASSERT_EQ(a, b) << "copy with slack, " << n << " pixels, variant " << variant;
      }
    }
  for (int n : {1, 4, 6, 13, 64})
    for (std::uint32_t wx : {0u, 1u, 77u, 128u, 255u})
      for (std::uint32_t wy : {0u, 3u, 200u}) {
        std::vector<Rgba8> a(static_cast<std::size_t>(n)), b(a.size());
        scalar.BilinearRow(a.data(), n, texels.data(), texels.data() + 100, wx, wy);
        vector.BilinearRow(b.data(), n, texels.data(), texels.data() + 100, wx, wy);
        ASSERT_EQ(a, b) << "bilinear, " << n << " pixels, weights " << wx << "," << wy;
        // Scattered columns, the last ones clamped at the row's end (width 100).
        std::vector<std::uint32_t> columns(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < columns.size(); ++k) columns[k] = std::min<std::uint32_t>(99 * 256, static_cast<std::uint32_t>(rng() % 110) * 256 + wx);
        std::vector<std::uint16_t> top(4 * columns.size()), bottom(top.size()), top2(top.size());
        scalar.HorizontalMix(top.data(), n, columns.data(), 100, texels.data());
        vector.HorizontalMix(top2.data(), n, columns.data(), 100, texels.data());
        ASSERT_EQ(top, top2) << "horizontal mix, " << n << " pixels, weight " << wx;
        scalar.HorizontalMix(bottom.data(), n, columns.data(), 100, texels.data() + 100);
        scalar.VerticalMix(a.data(), n, top.data(), bottom.data(), wy);
        vector.VerticalMix(b.data(), n, top.data(), bottom.data(), wy);
        ASSERT_EQ(a, b) << "vertical mix, " << n << " pixels, weight " << wy;
        // The mix blended in one pass, white and tinted, over texel rows
        // with runs of eight clear and eight opaque texels (the steps that
        // skip the blend) as well as the scattered ones.
        std::vector<Rgba8> blocky(texels);
        for (std::size_t k = 0; k < blocky.size(); ++k)
          if (k / 8 % 3 != 2) blocky[k].a = k / 8 % 3 == 0 ? 0 : 255;
        std::vector<std::uint32_t> straight(columns.size());
        for (std::size_t k = 0; k < straight.size(); ++k) straight[k] = static_cast<std::uint32_t>(k) * 256 + wx;
        for (const Rgba8* rows : {texels.data(), blocky.data()})
          for (const auto* cols : {&columns, &straight})
            for (Rgba8 tint : {Rgba8{255, 255, 255, 255}, Rgba8{200, 120, 40, 180}}) {
              scalar.HorizontalMix(top.data(), n, cols->data(), 100, rows);
              scalar.HorizontalMix(bottom.data(), n, cols->data(), 100, rows + 100);
              SpanShading sh;
              sh.Tint = tint;
              std::vector<Rgba8> scratch(a.size()), d0(dst.begin(), dst.begin() + n), d1 = d0;
              scalar.BlendMixed(d0.data(), n, top.data(), bottom.data(), wy, scratch.data(), sh);
              vector.BlendMixed(d1.data(), n, top.data(), bottom.data(), wy, scratch.data(), sh);
              ASSERT_EQ(d0, d1) << "blend mixed, " << n << " pixels, weights " << wx << "," << wy << ", tint alpha " << int{tint.a}
                                << (rows == blocky.data() ? ", runs of clear and opaque texels" : "");
              // A white atlas by its alphas alone: the same pixels as all four
              // channels mixed, from both forms.
              std::vector<Rgba8> white(rows, rows + 200);
              for (Rgba8& t : white) t.r = t.g = t.b = 255;
              sh.WhiteTexels = true;
              scalar.HorizontalMix(top.data(), n, cols->data(), 100, white.data());
              scalar.HorizontalMix(bottom.data(), n, cols->data(), 100, white.data() + 100);
              std::vector<Rgba8> full(dst.begin(), dst.begin() + n);
              scalar.BlendMixed(full.data(), n, top.data(), bottom.data(), wy, scratch.data(), sh);
              for (const SpanKernels* k : {&scalar, &vector}) {
                std::vector<std::uint16_t> topAlpha(columns.size()), bottomAlpha(columns.size()), check(columns.size());
                scalar.HorizontalMixAlpha(topAlpha.data(), n, cols->data(), 100, white.data());
                k->HorizontalMixAlpha(check.data(), n, cols->data(), 100, white.data());
                ASSERT_EQ(topAlpha, check) << "alpha mix, " << n << " pixels, weight " << wx;
                k->HorizontalMixAlpha(bottomAlpha.data(), n, cols->data(), 100, white.data() + 100);
                std::vector<Rgba8> alphaOnly(dst.begin(), dst.begin() + n);
                k->BlendMixedAlpha(alphaOnly.data(), n, topAlpha.data(), bottomAlpha.data(), wy, scratch.data(), sh);
                ASSERT_EQ(full, alphaOnly) << "alpha-only blend, " << (k == &scalar ? "scalar, " : "vector, ") << n << " pixels, weights "
                                           << wx << "," << wy << ", tint alpha " << int{tint.a};
              }
            }
      }
}

}  // namespace
