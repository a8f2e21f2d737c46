// One frame of the sample module's chat screen, and its share per subsystem.
//
// The real module's screen as the shell runs it (sample_chat_screen.h). A
// frame scrolls the chat by a third of a line (so that a line of cells is
// rebound every third frame), ticks the engine and renders. The parts time the same
// work alone: the list's pass and the rebinding (widgets + the ChatText sets
// of rich text), each kind of graphic's mesh rebuild, and the software
// renderer's drawing of clean meshes. The summary prints each part's share
// of their sum and the sum against the measured whole frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/present/software_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"
#include "sample_chat_screen.h"

namespace {

constexpr double kDt = 1.0 / 60;

// The screen, one frame as the shell runs it, and its graphics by kind.
struct Screen : SampleChatScreen {
  Screen() {
    for (int i = 0; i < 4; ++i) Frame();  // the atlas holds the first screen's glyphs
  }
  void Frame() {
    Scroll();
    engine->Tick(kDt);
    SoftwareRenderer::Current().Render();
  }
  template <class T>
  std::vector<std::shared_ptr<Graphic>> Graphics(bool exact) const {
    std::vector<std::shared_ptr<Graphic>> out;
    for (const auto& g : root->GetComponentsInChildren<Graphic>())
      if (auto t = std::dynamic_pointer_cast<T>(g); t && (!exact || typeid(*g) == typeid(T))) out.push_back(g);
    return out;
  }
};

Screen& TheScreen() {
  static Screen* screen = new Screen();  // lives for the process: the module is never unloaded
  return *screen;
}

std::map<std::string, double> g_Means;  // ns per iteration, by benchmark

void Record(benchmark::State& state, const std::string& name, double seconds) {
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations());
  g_Means[name] = ns;
  state.counters["us"] = ns / 1000;
}

using Clock = std::chrono::steady_clock;

void BM_Frame(benchmark::State& state) {
  auto& s = TheScreen();
  double total = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    s.Frame();
    total += std::chrono::duration<double>(Clock::now() - t).count();
  }
  Record(state, "frame", total);
}

// A tick: the list's pass, its rebinds (the ChatText sets included) and the
// rebuild of the meshes they dirtied; the drawing is left out.
void BM_Layout(benchmark::State& state) {
  auto& s = TheScreen();
  double total = 0;
  for (auto _ : state) {
    s.Scroll();
    const auto t = Clock::now();
    s.engine->Tick(kDt);
    total += std::chrono::duration<double>(Clock::now() - t).count();
    state.PauseTiming();
    SoftwareRenderer::Current().Render();
    state.ResumeTiming();
  }
  Record(state, "tick: list, rebinds, their meshes", total);
}

template <class T, bool Exact>
void BM_Meshes(benchmark::State& state, const char* name) {
  auto& s = TheScreen();
  const auto graphics = s.Graphics<T>(Exact);
  double total = 0;
  for (auto _ : state) {
    for (const auto& g : graphics) g->SetVerticesDirty();
    const auto t = Clock::now();
    for (const auto& g : graphics) g->Rebuild();
    total += std::chrono::duration<double>(Clock::now() - t).count();
  }
  state.counters["graphics"] = static_cast<double>(graphics.size());
  Record(state, name, total);
}

void BM_MeshesChatText(benchmark::State& state) { BM_Meshes<ChatText, false>(state, "meshes: ChatText (richtext)"); }
void BM_MeshesOutLineText(benchmark::State& state) { BM_Meshes<OutLineText, false>(state, "meshes: OutLineText (richtext)"); }
void BM_MeshesText(benchmark::State& state) { BM_Meshes<Text, true>(state, "meshes: Text (engine UI)"); }
void BM_MeshesImage(benchmark::State& state) { BM_Meshes<Image, true>(state, "meshes: Image (engine UI)"); }

void BM_Render(benchmark::State& state) {
  auto& s = TheScreen();
  SoftwareRenderer::Current().Render();
  double total = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    benchmark::DoNotOptimize(SoftwareRenderer::Current().Render());
    total += std::chrono::duration<double>(Clock::now() - t).count();
  }
  (void)s;
  Record(state, "render (engine render)", total);
}

BENCHMARK(BM_Frame)->MinTime(1.0);
BENCHMARK(BM_Layout)->MinTime(1.0);
BENCHMARK(BM_MeshesChatText)->MinTime(0.5);
BENCHMARK(BM_MeshesOutLineText)->MinTime(0.5);
BENCHMARK(BM_MeshesText)->MinTime(0.5);
BENCHMARK(BM_MeshesImage)->MinTime(0.5);
BENCHMARK(BM_Render)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double parts = 0;
  for (const auto& [name, ns] : g_Means)
    if (name != "frame") parts += ns;
  if (parts <= 0 || !g_Means.count("frame")) return 0;
  std::printf("\nchat screen, one frame: %.1f us; the parts sum to %.2f x the frame\n", g_Means["frame"] / 1000,
              parts / g_Means["frame"]);
  for (const auto& [name, ns] : g_Means)
    if (name != "frame") std::printf("  %-32s %8.1f us  %5.1f %% of the parts\n", name.c_str(), ns / 1000, 100 * ns / parts);
  return 0;
}
