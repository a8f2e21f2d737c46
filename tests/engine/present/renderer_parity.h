#pragma once
// Compares two renderers' pictures of one frame within a parity bound: the
// mean channel difference and the share of pixels where some channel is
// further apart than a threshold. On a mismatch it writes <name>.software.png,
// <name>.gl.png and <name>.diff.png (the differences, amplified) under the
// build's test-output/render/parity/ folder for a person to look at
// (SHELL_PARITY_PICTURES=1 in the environment writes them for every check).
//
// Where the two may differ at all: the GPU samples bilinearly where the
// software renderer takes the nearest texel of a quad drawn at one texel per
// pixel, rounds colour products once instead of per step, and may place the
// odd pixel of an edge through a pixel centre differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/png_codec.h"
#include "engine/render/texture2d.h"


// Measured on llvmpipe: text is the same to the bit; sprites, scaled and
// grey images, clipping, lines and camera canvases differ by at most 2 levels
// here and there (mean under 0.02), the chat screen likewise (mean 0.0004).
// The bound leaves room for another driver's rounding, not for a misplaced
// row of pixels or a wrong blend.
struct ParityBound {
  double MeanChannel = 1.0;  // levels of 255, over every channel of every pixel
  int FarChannel = 16;       // a pixel is "far" when a channel differs by more
  double FarShare = 0.005;   // the share of far pixels allowed
};

inline ::testing::AssertionResult RenderersAgree(const Texture2D& software, const Texture2D& gl, const std::string& name,
                                                 ParityBound bound = {}) {
  namespace fs = std::filesystem;
  if (software.Width() != gl.Width() || software.Height() != gl.Height())
    return ::testing::AssertionFailure() << name << ": software " << software.Width() << "x" << software.Height() << ", gl "
                                         << gl.Width() << "x" << gl.Height();
  Texture2D diff("diff", gl.Width(), gl.Height());
  double sum = 0;
  std::size_t far = 0;
  int worst = 0;
  const auto a = software.Pixels(), b = gl.Pixels();
  auto d = diff.MutablePixels();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int dr = std::abs(a[i].r - b[i].r), dg = std::abs(a[i].g - b[i].g), db = std::abs(a[i].b - b[i].b),
              da = std::abs(a[i].a - b[i].a);
    const int most = std::max({dr, dg, db, da});
    worst = std::max(worst, most);
    if (most > bound.FarChannel) ++far;
    sum += dr + dg + db + da;
    auto amp = [](int v) { return static_cast<std::uint8_t>(std::min(255, v * 8)); };
    d[i] = {amp(dr), amp(dg), amp(db), 255};
  }
  const double pixels = static_cast<double>(std::max<std::size_t>(1, a.size()));
  const double mean = sum / (4 * pixels), share = static_cast<double>(far) / pixels;
  const bool agree = mean <= bound.MeanChannel && share <= bound.FarShare;
  const fs::path out = fs::path(SHELL_BINARY_DIR) / "test-output" / "render" / "parity";
  if (const char* keep = std::getenv("SHELL_PARITY_PICTURES"); !agree || (keep && std::string(keep) == "1")) {
    fs::create_directories(out);
    PngCodec::WriteFile(software, (out / (name + ".software.png")).string());
    PngCodec::WriteFile(gl, (out / (name + ".gl.png")).string());
    PngCodec::WriteFile(diff, (out / (name + ".diff.png")).string());
  }
  if (agree) return ::testing::AssertionSuccess() << name << ": mean " << mean << ", " << share * 100 << " % far, worst " << worst;
  return ::testing::AssertionFailure() << name << ": mean channel difference " << mean << " (allowed " << bound.MeanChannel
                                       << "), " << share * 100 << " % of pixels over " << bound.FarChannel << " levels (allowed "
                                       << bound.FarShare * 100 << " %), worst " << worst << "; see " << (out / name).string()
                                       << ".{software,gl,diff}.png";
}
