#pragma once
// Compares a rendered picture with a golden PNG in tests/data/render/ within
// a tolerance: the largest channel difference and the mean one. On a
// mismatch (or a missing golden) it writes <name>.actual.png and
// <name>.diff.png (the differences, amplified) under the build's
// test-output/render/ folder for a person to look at. SHELL_UPDATE_GOLDENS=1
// in the environment writes the golden instead.
//
// When the picture is the software renderer's frame of display 0 (as every
// golden test passes it), the GPU renderer draws the same scene on a headless
// EGL context and must agree with it within renderer_parity.h's bound: every
// golden is a parity test too. Without a context that fails, except on
// aarch64 (run under qemu-user here), where the GPU half is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/present/egl_headless_context.h"
#include "engine/present/gl_renderer.h"
#include "engine/present/software_renderer.h"
#include "engine/render/png_codec.h"
#include "renderer_parity.h"

struct GoldenTolerance {
  int MaxChannel = 48;     // a few antialiased edge pixels may move
  double MeanChannel = 0.6;
};

// The GPU's picture of the current scene against the software renderer's;
// success when no context can be made on aarch64.
inline ::testing::AssertionResult GpuAgrees(const Texture2D& software, const std::string& name) {
  static std::shared_ptr<EglHeadlessContext> context;
  static std::string why;
  if (!context && why.empty()) {
    try {
      context = EglHeadlessContext::Create();
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (!context) {
#if defined(__aarch64__)
    return ::testing::AssertionSuccess();
#else
    return ::testing::AssertionFailure() << why << " (scripts/setup.sh installs Mesa's EGL and llvmpipe)";
#endif
  }
  GlRenderer gl(context);
  return RenderersAgree(software, gl.Render(), name);
}

inline ::testing::AssertionResult MatchesGolden(const Texture2D& actual, const std::string& name,
                                                GoldenTolerance tolerance = {}) {
  namespace fs = std::filesystem;
  const fs::path golden = fs::path(SHELL_TEST_DATA_DIR) / "render" / (name + ".png");
  const fs::path out = fs::path(SHELL_BINARY_DIR) / "test-output" / "render";
  fs::create_directories(out);
  if (const char* update = std::getenv("SHELL_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    PngCodec::WriteFile(actual, golden.string());
    return ::testing::AssertionSuccess() << "golden written";
  }
  std::ifstream in(golden, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path actualPath = out / (name + ".actual.png");
  if (bytes.empty()) {
    PngCodec::WriteFile(actual, actualPath.string());
    return ::testing::AssertionFailure() << "no golden " << golden << "; the picture is at " << actualPath;
  }
  const auto expected = PngCodec::Decode(bytes, golden.string());
  if (expected->Width() != actual.Width() || expected->Height() != actual.Height()) {
    PngCodec::WriteFile(actual, actualPath.string());
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << " differs from the golden's "
                                         << expected->Width() << "x" << expected->Height() << "; see " << actualPath;
  }
  Texture2D diff("diff", actual.Width(), actual.Height());
  int worst = 0;
  double sum = 0;
  const auto a = actual.Pixels(), e = expected->Pixels();
  auto d = diff.MutablePixels();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int dr = std::abs(a[i].r - e[i].r), dg = std::abs(a[i].g - e[i].g), db = std::abs(a[i].b - e[i].b),
              da = std::abs(a[i].a - e[i].a);
    worst = std::max({worst, dr, dg, db, da});
    sum += dr + dg + db + da;
    auto amp = [](int v) { return static_cast<std::uint8_t>(std::min(255, v * 8)); };
    d[i] = {amp(dr), amp(dg), amp(db), 255};
  }
  const double mean = sum / (4.0 * static_cast<double>(std::max<std::size_t>(1, a.size())));
  if (worst <= tolerance.MaxChannel && mean <= tolerance.MeanChannel)
    return &actual == &SoftwareRenderer::Current().Frame(0) ? GpuAgrees(actual, name) : ::testing::AssertionSuccess();
  PngCodec::WriteFile(actual, actualPath.string());
  PngCodec::WriteFile(diff, (out / (name + ".diff.png")).string());
  return ::testing::AssertionFailure() << name << ": largest channel difference " << worst << " (allowed "
                                       << tolerance.MaxChannel << "), mean " << mean << " (allowed " << tolerance.MeanChannel
                                       << "); see " << actualPath << " and the .diff.png beside it";
}
