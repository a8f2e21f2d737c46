// The renderer's benchmark (scripts/bench.sh), each figure a ratio to a peer
// measured in the same run:
//   - one 1334 x 750 frame of 50 wrapped chat texts (2,000 characters, the
//     FreeType font) and 20 sprite images: our software renderer against
//     SDL2's software renderer drawing the same vertex lists and textures
//     (SDL_RenderGeometry), and against one full-screen copy of the frame;
//   - laying out and meshing one 2,000-character mixed chat text against
//     HarfBuzz shaping the same text with the same faces;
//   - the glyph atlas's peak memory for that text.
#include <benchmark/benchmark.h>

#include <SDL.h>                // Required for: the SDL2 software renderer peer
#include <hb-ft.h>              // Required for: the HarfBuzz peer on the same FreeType faces
#include <hb.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/utf.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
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

void ShellFrame(benchmark::State& state) {
  auto& scene = Scene();
  (void)scene;
  for (auto _ : state) benchmark::DoNotOptimize(SoftwareRenderer::Current().Render().Pixels().data());
}

// SDL's software renderer with the same vertices (in pixels, y down) and textures.
struct SdlPeer {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  struct Batch {
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
  };
  std::vector<Batch> batches;
  std::map<const Texture2D*, SDL_Texture*> textures;

  SdlPeer() {
    surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
    renderer = SDL_CreateSoftwareRenderer(surface);
    for (const auto& g : Scene().graphics) {
      Batch b;
      const auto tex = g->MainTexture();
      auto [it, added] = textures.emplace(tex.get(), nullptr);
      if (added) {
        it->second = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, tex->Width(), tex->Height());
        SDL_UpdateTexture(it->second, nullptr, tex->Pixels().data(), tex->Width() * 4);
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
      batches.push_back(std::move(b));
    }
  }
  void Frame() {
    SDL_SetRenderDrawColor(renderer, 24, 26, 32, 255);
    SDL_RenderClear(renderer);
    for (const Batch& b : batches)
      SDL_RenderGeometry(renderer, b.texture, b.vertices.data(), static_cast<int>(b.vertices.size()), b.indices.data(),
                         static_cast<int>(b.indices.size()));
    SDL_RenderFlush(renderer);
  }
};

void SdlFrame(benchmark::State& state) {
  static SdlPeer peer;
  for (auto _ : state) {
    peer.Frame();
    benchmark::DoNotOptimize(peer.surface->pixels);
  }
}

void FrameCopy(benchmark::State& state) {
  std::vector<Rgba8> from(static_cast<std::size_t>(kWidth) * kHeight, Rgba8{1, 2, 3, 4}), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(Rgba8));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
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

BENCHMARK(ShellFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(SdlFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(FrameCopy)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ShellLayout)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(HarfBuzzShape)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Prints the run as usual and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) Seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.Seconds;
  auto ratio = [&](const char* a, const char* b) { return s.count(a) && s.count(b) && s[a] > 0 ? s[b] / s[a] : 0.0; };
  fmt::print("\nrender-bench ratios (peer time / our time; above 1: we are faster)\n");
  fmt::print("  frame vs SDL2 software renderer (SDL_RenderGeometry)   {:6.2f}   target >= 1\n", ratio("ShellFrame", "SdlFrame"));
  fmt::print("  frame vs one full-screen copy of the frame             {:6.3f}   (1 = memory speed)\n", ratio("ShellFrame", "FrameCopy"));
  fmt::print("  2,000-char layout + mesh vs HarfBuzz shaping           {:6.2f}   target >= 1\n", ratio("ShellLayout", "HarfBuzzShape"));
  fmt::print("  glyph atlas peak for that text                         {:6.0f} KiB\n", static_cast<double>(g_PeakAtlasBytes) / 1024);
  return 0;
}
