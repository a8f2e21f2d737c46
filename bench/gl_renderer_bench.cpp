// The GPU renderer's CPU side against the software renderer's whole frame,
// on two scenes: the sample module's chat screen (loaded from its bytes over
// the build's app folder, as the shell runs it) and a UI of 1,000 images of
// one sprite sheet inside a clipped panel. Also the draw calls per frame and
// the texture bytes uploaded per frame once the glyph atlas is warm (the
// chat scrolling a third of a line a frame, so cells are rebound).
//
// The GPU's own time is no figure here (llvmpipe draws on the CPU): the
// timed part is GlRenderer::BuildBatches + SubmitBatches, the work a phone's
// CPU does per frame; glFinish runs outside it. Under llvmpipe the draw
// calls themselves run the vertex stage and bin the triangles on the calling
// thread (a GPU's work), so scripts/bench.sh runs this twice: with llvmpipe
// (an upper bound) and with Mesa's no-op driver (GALLIUM_NOOP=1: the GL
// front end checks and records every call but nothing is drawn), on which
// the CPU target is judged. The draw calls and uploads are the renderer's
// own counts, the same under both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/hot_update_runtime.h"
#include "engine/present/gl_renderer.h"
#include "engine/present/software_renderer.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "sample_chat_screen.h"

namespace {

constexpr double kDt = 1.0 / 60;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One engine per scene, made on first use and kept for the process (the
// module is never unloaded); the renderer on the one headless context.
struct ChatScene : SampleChatScreen {
  ChatScene() {
    gl = GlRenderer::CreateHeadless();
    for (int i = 0; i < 4; ++i) Frame();
  }
  void Frame() {
    Scroll();
    engine->Tick(kDt);
    gl->Draw();
    gl->Finish();
  }
  std::unique_ptr<GlRenderer> gl;
};

struct ImagesScene {
  static constexpr int kColumns = 40, kRows = 25;
  ImagesScene() {
    engine = std::make_unique<Engine>();
    Screen::SetSize(1280, 720);
    const auto regions = ReadBytes(SHELL_BENCH_DATA_DIR "/icons.json");
    sheet = SpriteSheet::FromBytes("icons", ReadBytes(SHELL_BENCH_DATA_DIR "/icons.png"), std::string(regions.begin(), regions.end()));
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto panel = SceneObject::Create("Panel", canvas);
    panel->AddComponent<RectTransform>()->SetSizeDelta({1280, 800});  // taller than the screen: the last row is cut
    panel->AddComponent<Image>()->SetColor({0.15f, 0.17f, 0.22f, 1});
    panel->AddComponent<ClipRect>();
    for (int i = 0; i < kColumns * kRows; ++i) {
      auto cell = SceneObject::Create("Cell", panel);
      auto rt = cell->AddComponent<RectTransform>();
      rt->SetSizeDelta({28, 28});
      rt->SetAnchoredPosition({-624.0f + 32 * static_cast<float>(i % kColumns), 384.0f - 32 * static_cast<float>(i / kColumns)});
      cell->AddComponent<Image>()->SetSprite(sheet->Find(i % 3 ? "smile" : "tile"));
    }
    gl = GlRenderer::CreateHeadless();
    gl->Draw();
    gl->Finish();
  }
  std::unique_ptr<Engine> engine;
  std::shared_ptr<SpriteSheet> sheet;
  std::unique_ptr<GlRenderer> gl;
};

// One engine exists at a time: the chat's rows run first, then its engine
// goes (its module stays loaded: modules are never unloaded) and the images'
// scene is made.
// Made on first use and never destroyed at exit: an engine outlives the
// statics it was built with (its destructor at exit read freed memory and
// crashed the run after its figures were printed).
ChatScene* g_Chat = nullptr;
ImagesScene* g_Images = nullptr;
ChatScene& Chat() {
  if (!g_Chat) g_Chat = new ChatScene();
  return *g_Chat;
}
ImagesScene& Images() {
  if (g_Chat) {
    new std::shared_ptr<LoadedModule>(g_Chat->module);  // kept for the process
    delete g_Chat;  // one engine at a time
    g_Chat = nullptr;
  }
  if (!g_Images) g_Images = new ImagesScene();
  return *g_Images;
}

std::map<std::string, double> g_Us;  // microseconds per frame, by row
std::map<std::string, RenderStats> g_Stats;

void Record(benchmark::State& state, const std::string& name, double seconds) {
  const double us = seconds * 1e6 / static_cast<double>(state.iterations());
  g_Us[name] = us;
  state.counters["us"] = us;
}

template <class Scene>
void Software(benchmark::State& state, Scene& scene, const std::string& name) {
  SoftwareRenderer::Current().Render();
  double total = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    benchmark::DoNotOptimize(SoftwareRenderer::Current().Render());
    total += std::chrono::duration<double>(Clock::now() - t).count();
  }
  Record(state, name + ": software frame", total);
  g_Stats[name + ": software"] = SoftwareRenderer::Current().Stats();
  (void)scene;
}

template <class Scene>
void Gl(benchmark::State& state, Scene& scene, const std::string& name, bool submit) {
  double total = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    scene.gl->BuildBatches();
    if (submit) scene.gl->SubmitBatches();
    total += std::chrono::duration<double>(Clock::now() - t).count();
    state.PauseTiming();
    if (!submit) scene.gl->SubmitBatches();
    scene.gl->Finish();
    state.ResumeTiming();
  }
  Record(state, name + (submit ? ": gl build + submit" : ": gl build"), total);
  g_Stats[name + ": gl"] = scene.gl->Stats();
}

void BM_ChatSoftware(benchmark::State& state) { Software(state, Chat(), "chat screen"); }
void BM_ChatGlBuild(benchmark::State& state) { Gl(state, Chat(), "chat screen", false); }
void BM_ChatGlBuildSubmit(benchmark::State& state) { Gl(state, Chat(), "chat screen", true); }
// Texture bytes per frame while the chat scrolls, after `warm` frames.
double g_WarmBytes = -1;
int g_FramesWithUploads = 0;
void BM_ChatWarmUploads(benchmark::State& state) {
  constexpr int kWarm = 600, kMeasured = 600;
  auto& chat = Chat();
  for (auto _ : state) {
    for (int i = 0; i < kWarm; ++i) chat.Frame();
    double bytes = 0;
    g_FramesWithUploads = 0;
    for (int i = 0; i < kMeasured; ++i) {
      chat.Frame();
      bytes += static_cast<double>(chat.gl->Stats().TextureBytesUploaded);
      if (chat.gl->Stats().TextureUploads > 0) ++g_FramesWithUploads;
    }
    g_WarmBytes = bytes / kMeasured;
  }
  state.counters["bytes/frame"] = g_WarmBytes;
}

void BM_ImagesSoftware(benchmark::State& state) { Software(state, Images(), "1,000 images"); }
void BM_ImagesGlBuild(benchmark::State& state) { Gl(state, Images(), "1,000 images", false); }
void BM_ImagesGlBuildSubmit(benchmark::State& state) { Gl(state, Images(), "1,000 images", true); }

const char* Verdict(bool ok) { return ok ? "yes" : "NO"; }

// Mesa's no-op driver records every call and draws nothing.
bool NoopDriver() {
  const char* noop = std::getenv("GALLIUM_NOOP");
  return noop && std::string(noop) != "0" && std::string(noop) != "false";
}

}  // namespace

int main(int argc, char** argv) {
  // On the no-op driver, every GL call's CPU work on this thread: Mesa's
  // threaded front end would move part of it to a thread of its own (and
  // that path crashed the no-op driver in glBufferSubData after a store grew).
  if (NoopDriver()) setenv("GALLIUM_THREAD", "0", 0);
  // In this order: the chat's rows share its engine, which goes before the images' is made.
  benchmark::RegisterBenchmark("BM_ChatSoftware", BM_ChatSoftware)->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_ChatGlBuild", BM_ChatGlBuild)->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_ChatGlBuildSubmit", BM_ChatGlBuildSubmit)->MinTime(1.0);
  // The uploads are the renderer's own count, the same under any driver: measured
  // where textures are really copied (the no-op driver has crashed in this row).
  const bool judged = NoopDriver();
  if (!judged) benchmark::RegisterBenchmark("BM_ChatWarmUploads", BM_ChatWarmUploads)->Iterations(1);
  benchmark::RegisterBenchmark("BM_ImagesSoftware", BM_ImagesSoftware)->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_ImagesGlBuild", BM_ImagesGlBuild)->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_ImagesGlBuildSubmit", BM_ImagesGlBuildSubmit)->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_Us.size() < 6 || (!judged && g_WarmBytes < 0)) return 0;  // a filtered run: no summary
  bool ok = true;
  std::printf("\nGPU renderer (OpenGL ES 3, %s), CPU time per frame against the software renderer's whole frame:\n",
              judged ? "Mesa's no-op driver: the GL front end, nothing drawn" : "llvmpipe: its vertex stage and binning run inside the draw calls");
  for (const std::string scene : {"chat screen", "1,000 images"}) {
    const double soft = g_Us[scene + ": software frame"], build = g_Us[scene + ": gl build"],
                 submit = g_Us[scene + ": gl build + submit"];
    const RenderStats gl = g_Stats[scene + ": gl"], sw = g_Stats[scene + ": software"];
    const int maxCalls = scene == "chat screen" ? 12 : 4;
    const double ratio = submit / soft;
    ok = ok && (!judged || ratio <= 0.1) && gl.DrawCalls <= maxCalls;
    std::printf("  %-13s software %8.1f us | gl build %7.1f us (%.3f x) | build + submit %7.1f us: %.3f x (%s)\n", scene.c_str(),
                soft, build, build / soft, submit, ratio,
                judged ? (ratio <= 0.1 ? "target <= 0.1: yes" : "target <= 0.1: NO") : "an upper bound; judged on the no-op run");
    std::printf("  %-13s %d draw calls per frame (target <= %d: %s), %zu vertices; %d graphics drawn one by one in software\n",
                scene.c_str(), gl.DrawCalls, maxCalls, Verdict(gl.DrawCalls <= maxCalls), gl.Vertices, sw.DrawCalls);
  }
  if (judged) return ok ? 0 : 1;
  ok = ok && g_WarmBytes == 0;
  std::printf("  chat screen   texture bytes uploaded per frame once warm (600 frames scrolled, 600 measured): %.1f, %d frames "
              "with an upload (target 0: %s)\n",
              g_WarmBytes, g_FramesWithUploads, Verdict(g_WarmBytes == 0));
  return ok ? 0 : 1;
}
