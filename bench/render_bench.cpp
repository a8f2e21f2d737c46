// The renderer's benchmark (scripts/bench.sh), each figure a ratio to a peer
// measured in the same run:
//   - one 1334 x 750 frame of 50 wrapped chat texts (2,000 characters, the
//     FreeType font) and 20 sprite images: our software renderer against
//     SDL2's software renderer drawing the same scene two ways into an
//     ARGB8888 surface (SDL_RenderGeometry of the same vertex lists, and
//     SDL_RenderCopyF of each quad, its fast path), against a memcpy of the
//     frame (the memory limit) and a clear of it; the sides are run in turn,
//     interleaved, and the medians and spread of the repetitions reported;
//   - laying out and meshing one 2,000-character mixed chat text against
//     HarfBuzz shaping the same text with the same faces;
//   - the glyph atlas's peak memory for that text.
#include <benchmark/benchmark.h>

#include <SDL.h>                // Required for: the SDL2 software renderer peer
#include <hb-ft.h>              // Required for: the HarfBuzz peer on the same FreeType faces
#include <hb.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/utf.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/render/span_kernels.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace {

constexpr int kWidth = 1334, kHeight = 750;

// 40 characters of chat: Chinese, ASCII, punctuation, a colour tag.
std::u16string ChatLine(int i) {
  static const char16_t* kLines[] = {
      u"玩家小明: 今晚八点 <color=#ffcc00>boss</color> 开团, come on!",
      u"[公会] 副本 3-2 需要 healer 一名, 私聊我~",
      u"系统: 恭喜 Player_42 获得传说装备【龙鳞甲】",
      u"lol 这个 combo 太强了, GG wp 下次再来",
      u"队长: 先打左边的小怪, 然后集火 BOSS 吧!",
  };
  std::u16string line = kLines[i % 5];
  line.resize(40, u' ');
  return line;
}

std::u16string ChatText(int characters) {
  std::u16string text;
  for (int i = 0; static_cast<int>(text.size()) < characters; ++i) text += ChatLine(i) + u"\n";
  text.resize(static_cast<std::size_t>(characters));
  return text;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frame scene: 50 texts of 40 characters in a 5 x 10 grid, 20 images.
struct FrameScene {
  Engine engine;
  std::shared_ptr<const Font> font = FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces());
  std::vector<std::shared_ptr<Graphic>> graphics;

  FrameScene() {
    Screen::SetSize(kWidth, kHeight);
    auto canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>();
    const std::string data = SHELL_BENCH_DATA_DIR;
    const auto regions = ReadFile(data + "/icons.json");
    auto sheet = SpriteSheet::FromBytes("icons", ReadFile(data + "/icons.png"), std::string(regions.begin(), regions.end()));
    for (int i = 0; i < 20; ++i) {
      auto o = SceneObject::Create("Image" + std::to_string(i), canvasObject);
      auto rt = o->AddComponent<RectTransform>();
      rt->SetSizeDelta({96, 96});
      rt->SetAnchoredPosition({-600.0f + static_cast<float>(i) * 62, 300.0f - static_cast<float>(i % 4) * 40});
      auto image = o->AddComponent<Image>();
      image->SetSprite(sheet->Find(i % 2 ? "smile" : "tile"));
      graphics.push_back(image);
    }
    for (int i = 0; i < 50; ++i) {
      auto o = SceneObject::Create("Text" + std::to_string(i), canvasObject);
      auto rt = o->AddComponent<RectTransform>();
      rt->SetSizeDelta({250, 60});
      rt->SetAnchoredPosition({-532.0f + static_cast<float>(i % 5) * 266, 300.0f - static_cast<float>(i / 5) * 68});
      auto text = o->AddComponent<Text>();
      text->SetFont(font);
      text->SetFontSize(18);
      text->SetText(ChatLine(i));
      graphics.push_back(text);
    }
    SoftwareRenderer::Current().Render();  // meshes and atlas settle
  }
};

FrameScene& Scene() {
  static FrameScene scene;
  return scene;
}

// SDL's software renderer drawing the same scene into an ARGB8888 surface,
// its textures converted to that format once (so that no blit converts).
// Scale modes are set to linear; SDL2's software renderer still samples
// its textures nearest in both paths (it has no bilinear blit that also
// blends), which the picture comparison printed after the run shows.
struct SdlPeer {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  struct Quad {
    SDL_Rect Src;
    SDL_FRect Dst;
    SDL_RendererFlip Flip;
    SDL_Color Color;
  };
  struct Batch {
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<Quad> quads;
  };
  std::vector<Batch> batches;
  std::map<const Texture2D*, SDL_Texture*> textures;

  SdlPeer() {
    surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    for (const auto& g : Scene().graphics) {
      Batch b;
      const auto tex = g->MainTexture();
      auto [it, added] = textures.emplace(tex.get(), nullptr);
      if (added) {
        SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Rgba8*>(tex->Pixels().data()), tex->Width(), tex->Height(), 32,
                                                               tex->Width() * 4, SDL_PIXELFORMAT_RGBA32);
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(rgba, SDL_PIXELFORMAT_ARGB8888, 0);
        it->second = SDL_CreateTextureFromSurface(renderer, argb);
        SDL_FreeSurface(argb);
        SDL_FreeSurface(rgba);
        SDL_SetTextureBlendMode(it->second, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(it->second, SDL_ScaleModeLinear);
      }
      b.texture = it->second;
      const SceneObject& o = g->Object();
      for (const UiVertex& v : g->Mesh().Vertices()) {
        const Vec3 p = o.LocalToWorld(v.position);
        b.vertices.push_back({{p.x, static_cast<float>(kHeight) - p.y}, {v.color.r, v.color.g, v.color.b, v.color.a}, {v.uv0.x, 1 - v.uv0.y}});
      }
      for (auto i : g->Mesh().Indices()) b.indices.push_back(static_cast<int>(i));
      // Every mesh of the scene is quads of four vertices (a, b, c, d).
      const float tw = static_cast<float>(tex->Width()), th = static_cast<float>(tex->Height());
      for (std::size_t q = 0; q + 3 < b.vertices.size(); q += 4) {
        const SDL_Vertex &a = b.vertices[q], &c = b.vertices[q + 2];
        const float x0 = std::min(a.position.x, c.position.x), x1 = std::max(a.position.x, c.position.x);
        const float y0 = std::min(a.position.y, c.position.y), y1 = std::max(a.position.y, c.position.y);
        const float u0 = std::min(a.tex_coord.x, c.tex_coord.x), u1 = std::max(a.tex_coord.x, c.tex_coord.x);
        const float v0 = std::min(a.tex_coord.y, c.tex_coord.y), v1 = std::max(a.tex_coord.y, c.tex_coord.y);
        const SDL_Rect src{static_cast<int>(std::lround(u0 * tw)), static_cast<int>(std::lround(v0 * th)),
                           static_cast<int>(std::lround((u1 - u0) * tw)), static_cast<int>(std::lround((v1 - v0) * th))};
        b.quads.push_back({src, {x0, y0, x1 - x0, y1 - y0}, SDL_FLIP_NONE, a.color});
      }
      batches.push_back(std::move(b));
    }
  }
  void Clear() {
    SDL_SetRenderDrawColor(renderer, 24, 26, 32, 255);
    SDL_RenderClear(renderer);
  }
  void Geometry() {
    Clear();
    for (const Batch& b : batches)
      SDL_RenderGeometry(renderer, b.texture, b.vertices.data(), static_cast<int>(b.vertices.size()), b.indices.data(),
                         static_cast<int>(b.indices.size()));
    SDL_RenderFlush(renderer);
  }
  void Copy() {
    Clear();
    for (const Batch& b : batches)
      for (const Quad& q : b.quads) {
        SDL_SetTextureColorMod(b.texture, q.Color.r, q.Color.g, q.Color.b);
        SDL_SetTextureAlphaMod(b.texture, q.Color.a);
        SDL_RenderCopyF(renderer, b.texture, &q.Src, &q.Dst);
      }
    SDL_RenderFlush(renderer);
  }
  // The surface as RGBA, to compare with our frame.
  [[nodiscard]] std::vector<Rgba8> Pixels() const {
    std::vector<Rgba8> out(static_cast<std::size_t>(kWidth) * kHeight);
    SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch, SDL_PIXELFORMAT_RGBA32, out.data(), kWidth * 4);
    return out;
  }
};

SdlPeer& Peer() {
  static SdlPeer peer;
  return peer;
}

// The frame sides, run in turn: each repetition times a batch of frames of
// every side one after the other, so that the machine's load falls on all
// of them alike; the report takes the median and the spread of the
// repetitions.
struct Side {
  const char* Name;
  std::function<void()> Frame;
  std::vector<double> Seconds;  // per frame, one per repetition
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The pixels the frame's quads cover, by kind: glyphs (texts) and sprites
// (images), to turn a stage's instructions into instructions per pixel.
void PrintQuadPixels() {
  double glyphs = 0, sprites = 0;
  for (const auto& g : Scene().graphics) {
    const auto& v = g->Mesh().Vertices();
    for (std::size_t q = 0; q + 3 < v.size(); q += 4) {
      const double area = std::abs((v[q + 2].position.x - v[q].position.x) * (v[q + 2].position.y - v[q].position.y));
      (dynamic_cast<const Text*>(g.get()) ? glyphs : sprites) += area;
    }
  }
  fmt::print("quad pixels per frame: glyphs {:.0f}, sprites {:.0f}\n", glyphs, sprites);
}

void DrawOurFrames(int frames) {
  Scene();
  PrintQuadPixels();
  for (int i = 0; i < frames; ++i) benchmark::DoNotOptimize(SoftwareRenderer::Current().Render().Pixels().data());
}

void RunFrameSides(int repetitions) {
  auto& scene = Scene();
  (void)scene;
  auto& peer = Peer();
  static std::vector<Rgba8> from(static_cast<std::size_t>(kWidth) * kHeight, Rgba8{1, 2, 3, 4}), to(from.size());
  static Texture2D cleared("clear", kWidth, kHeight);
  std::vector<Side> sides = {
      {"ours: SoftwareRenderer::Render", [] { benchmark::DoNotOptimize(SoftwareRenderer::Current().Render().Pixels().data()); }, {}},
      {"SDL2: SDL_RenderGeometry", [&] { peer.Geometry(); }, {}},
      {"SDL2: SDL_RenderCopyF per quad", [&] { peer.Copy(); }, {}},
      {"memcpy of the frame", [] {
         std::memcpy(static_cast<void*>(to.data()), from.data(), from.size() * sizeof(Rgba8));
         benchmark::DoNotOptimize(to.data());
         benchmark::ClobberMemory();
       }, {}},
      {"clear of the frame (Texture2D::Fill)", [] {
         cleared.Fill(SoftwareRenderer::kClearColor);
         benchmark::DoNotOptimize(cleared.Pixels().data());
       }, {}},
  };
  using Clock = std::chrono::steady_clock;
  for (Side& side : sides)
    for (int i = 0; i < 3; ++i) side.Frame();  // warm
  for (int rep = 0; rep < repetitions; ++rep)
    for (Side& side : sides) {
      // About 0.2 s a batch, judged from the first frames.
      int frames = 0;
      const auto start = Clock::now();
      double elapsed = 0;
      while (elapsed < 0.2 || frames < 5) {
        side.Frame();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      }
      side.Seconds.push_back(elapsed / frames);
    }
  fmt::print("\nrender-bench frame sides: {} repetitions, interleaved; per frame, median [min .. max]\n", repetitions);
  for (const Side& side : sides) {
    const auto [lo, hi] = std::minmax_element(side.Seconds.begin(), side.Seconds.end());
    fmt::print("  {:40} {:9.1f} us  [{:.1f} .. {:.1f}]\n", side.Name, Median(side.Seconds) * 1e6, *lo * 1e6, *hi * 1e6);
  }
  const double ours = Median(sides[0].Seconds);
  auto ratio = [&](std::size_t i) { return ours > 0 ? Median(sides[i].Seconds) / ours : 0.0; };
  // Per-repetition ratios: how far the verdict moves with the load.
  auto spread = [&](std::size_t i) {
    std::vector<double> r;
    for (std::size_t k = 0; k < sides[0].Seconds.size(); ++k) r.push_back(sides[i].Seconds[k] / sides[0].Seconds[k]);
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    return fmt::format("[{:.2f} .. {:.2f}]", *lo, *hi);
  };
  fmt::print("\nrender-bench frame ratios (peer time / our time; above 1: we are faster), median and per-repetition range\n");
  fmt::print("  frame vs SDL2 SDL_RenderCopyF (its fast path)           {:6.2f} {}   target >= 2\n", ratio(2), spread(2));
  fmt::print("  frame vs SDL2 SDL_RenderGeometry                        {:6.2f} {}   target >= 2\n", ratio(1), spread(1));
  fmt::print("  frame vs a memcpy of the frame                          {:6.3f} {}   target >= 0.15 (1 = memory speed)\n", ratio(3), spread(3));
  fmt::print("  frame vs a clear of the frame                           {:6.3f} {}\n", ratio(4), spread(4));
  fmt::print("  span kernels in use: {}\n", SpanKernels::Get(RasterKernels::Vector).Isa());

  // How the pictures compare: SDL2 samples nearest where we sample bilinearly.
  const auto ourPixels = SoftwareRenderer::Current().Render().Pixels();
  auto differing = [&](const std::vector<Rgba8>& theirs) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const Rgba8 a = ourPixels[i], b = theirs[i];
      if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 2) ++n;
    }
    return n;
  };
  peer.Geometry();
  const std::size_t geometry = differing(peer.Pixels());
  peer.Copy();
  const std::size_t copy = differing(peer.Pixels());
  fmt::print("  pixels differing from ours by more than 2 levels: SDL_RenderGeometry {}, SDL_RenderCopyF {} (of {})\n", geometry, copy,
             ourPixels.size());
}

// Laying out 2,000 mixed characters in a 400-pixel column.
TextGenerationSettings LayoutSettings(std::shared_ptr<const Font> font) {
  TextGenerationSettings s;
  s.TextFont = std::move(font);
  s.FontSize = 18;
  s.GenerationExtents = {400, 4000};
  return s;
}

std::size_t g_PeakAtlasBytes = 0;

void ShellLayout(benchmark::State& state) {
  auto font = FreeTypeFont::Load("Layout", FreeTypeFont::SystemFaces());
  const std::u16string text = ChatText(2000);
  const auto settings = LayoutSettings(font);
  TextGenerator generator;
  generator.Populate(text, settings);  // the glyphs in the atlas, as after the first frame
  for (auto _ : state) {
    generator.Invalidate();
    generator.Populate(text, settings);
    benchmark::DoNotOptimize(generator.Vertices().data());
  }
  g_PeakAtlasBytes = dynamic_cast<const FreeTypeFont&>(*font).PeakAtlasBytes();
  state.counters["atlas_bytes"] = static_cast<double>(g_PeakAtlasBytes);
}

void HarfBuzzShape(benchmark::State& state) {
  FT_Library library;
  FT_Init_FreeType(&library);
  std::vector<FT_Face> faces;
  std::vector<hb_font_t*> fonts;
  for (const auto& file : FreeTypeFont::SystemFaces()) {
    FT_Face face;
    FT_New_Face(library, file.Path.c_str(), file.Index, &face);
    FT_Set_Pixel_Sizes(face, 0, 18);
    faces.push_back(face);
    fonts.push_back(hb_ft_font_create_referenced(face));
  }
  // Runs by face, as our fallback chain picks them (split before timing).
  const std::u16string text = ChatText(2000);
  struct Run {
    std::size_t Start, Length;
    hb_font_t* Font;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size();) {
    auto faceOf = [&](char16_t c) { return FT_Get_Char_Index(faces[0], c) != 0 || c == u'\n' ? 0 : 1; };
    const int f = faceOf(text[i]);
    std::size_t j = i;
    while (j < text.size() && faceOf(text[j]) == f) ++j;
    runs.push_back({i, j - i, fonts[static_cast<std::size_t>(f)]});
    i = j;
  }
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    for (const Run& r : runs) {
      hb_buffer_reset(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()),
                          static_cast<unsigned>(r.Start), static_cast<int>(r.Length));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(r.Font, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
    }
  }
  hb_buffer_destroy(buffer);
  for (auto* f : fonts) hb_font_destroy(f);
  FT_Done_FreeType(library);
}

BENCHMARK(ShellLayout)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(HarfBuzzShape)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Prints the run as usual and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: a reporter passed in does not read --benchmark_color, and the
  // run's output goes to a log as often as to a terminal.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) Seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 9;  // --frame-reps N: repetitions of the interleaved frame sides (at least 7 for the report)
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--frame-reps") {
      repetitions = std::max(1, std::atoi(argv[i + 1]));
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  // --frames-only N: draws N of our frames and exits (for callgrind and perf stat).
  if (argc == 3 && std::string(argv[1]) == "--frames-only") {
    DrawOurFrames(std::atoi(argv[2]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  RunFrameSides(repetitions);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.Seconds;
  auto ratio = [&](const char* a, const char* b) { return s.count(a) && s.count(b) && s[a] > 0 ? s[b] / s[a] : 0.0; };
  fmt::print("\nrender-bench ratios (peer time / our time; above 1: we are faster)\n");
  fmt::print("  2,000-char layout + mesh vs HarfBuzz shaping           {:6.2f}   target >= 1\n", ratio("ShellLayout", "HarfBuzzShape"));
  fmt::print("  glyph atlas peak for that text                         {:6.0f} KiB\n", static_cast<double>(g_PeakAtlasBytes) / 1024);
  return 0;
}
