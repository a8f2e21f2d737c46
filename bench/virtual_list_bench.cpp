// virtual-list-bench: one frame of a scrolling list, Google Benchmark.
//
//   virtual-list-bench [--benchmark_* flags]
//
// Each iteration is one engine frame (Engine::Tick) while the content of a
// 300 x 100 scroll view moves 7 px a frame, back and forth over the same
// 1,200 px, so every run crosses the same number of lines per frame.
//   VirtualListFrame/N  a VirtualList of 4 x 3 cells (100 x 50, 10 px row
//                       gap) over N items; its listener recolours each
//                       rebound cell, so rebinds cost a mesh rebuild too.
//   PlainScrollRectFrame/1000  the peer: the same scroll view holding 1,000
//                       instantiated cells of the same kind in rows of 3.
// After the runs it prints the two ratios of median CPU times per frame and whether they meet the targets:
// 1,000,000 items against 100 at most 1.2, and the peer at least 20 times
// the list of 100 items.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "widgets/virtual_list.h"

namespace {

constexpr double kDt = 1.0 / 60;
constexpr float kStep = 7;      // px a frame
constexpr float kRange = 1200;  // px scrolled before turning back

struct Scene {
  std::shared_ptr<ScrollRect> Scroll;
  std::shared_ptr<RectTransform> Content;
};

Scene BuildView() {
  Screen::SetSize(1280, 720);
  auto canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto view = SceneObject::Create("List", canvas);
  view->AddComponent<RectTransform>()->SetSizeDelta({300, 100});
  view->AddComponent<Image>();
  Scene scene;
  scene.Scroll = view->AddComponent<ScrollRect>();
  auto content = SceneObject::Create("Content", view);
  scene.Content = content->AddComponent<RectTransform>();
  scene.Scroll->SetContent(scene.Content);
  return scene;
}

std::shared_ptr<RectTransform> AddCell(const std::shared_ptr<RectTransform>& content, int i) {
  auto cell = SceneObject::Create("Cell" + std::to_string(i), content->ObjectPtr());
  auto rect = cell->AddComponent<RectTransform>();
  rect->SetSizeDelta({100, 50});
  cell->AddComponent<Image>();
  return rect;
}

// The content's next position on the back-and-forth scroll.
class Scroller {
 public:
  float Next() {
    m_Y += m_Direction * kStep;
    if (m_Y >= kRange || m_Y <= 0) m_Direction = -m_Direction;
    return m_Y;
  }

 private:
  float m_Y = 0;
  float m_Direction = 1;
};

void VirtualListFrame(benchmark::State& state) {
  Engine engine;
  Scene scene = BuildView();
  for (int i = 0; i < 12; ++i) AddCell(scene.Content, i);
  auto list = scene.Content->Object().AddComponent<VirtualList>();
  list->direction = Direction::Vertical;
  list->m_Page = {4, 3};
  list->cellGapY = 10;
  scene.Scroll->SetHorizontal(false);
  std::int64_t rebinds = 0;
  list->m_kActiveItem.AddListener([&rebinds](const std::shared_ptr<SceneObject>& cell, int index) {
    ++rebinds;
    cell->GetComponent<Image>()->SetColor(index % 2 ? ColorF{0.9f, 0.9f, 1, 1} : ColorF{0.8f, 0.8f, 0.9f, 1});
  });
  auto data = std::make_shared<std::vector<int>>(static_cast<std::size_t>(state.range(0)), 0);
  list->InitData(data);
  engine.Tick(kDt);
  Scroller scroller;
  rebinds = 0;
  for (auto _ : state) {
    scene.Content->SetAnchoredPosition({0, scroller.Next()});
    engine.Tick(kDt);
  }
  // About 7 / 60 x 3: the scroll really recycles lines.
  state.counters["rebinds/frame"] = benchmark::Counter(static_cast<double>(rebinds), benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(data->size()) + " items");
}

void PlainScrollRectFrame(benchmark::State& state) {
  Engine engine;
  Scene scene = BuildView();
  const int cells = static_cast<int>(state.range(0));
  const Vec2 topLeft{0, 1};
  {
    RectTransform* rect = scene.Content.get();
    rect->SetAnchorMin(topLeft);
    rect->SetAnchorMax(topLeft);
    rect->SetPivot(topLeft);
    rect->SetSizeDelta({300, static_cast<float>((cells + 2) / 3) * 60});
    rect->SetAnchoredPosition({0, 0});
  }
  for (int i = 0; i < cells; ++i) {
    auto rect = AddCell(scene.Content, i);
    rect->SetAnchorMin(topLeft);
    rect->SetAnchorMax(topLeft);
    rect->SetPivot(topLeft);
    rect->SetAnchoredPosition({static_cast<float>(i % 3) * 100, -static_cast<float>(i / 3) * 60});
    rect->GetComponent<Image>()->SetColor(i % 2 ? ColorF{0.9f, 0.9f, 1, 1} : ColorF{0.8f, 0.8f, 0.9f, 1});
  }
  scene.Scroll->SetHorizontal(false);
  engine.Tick(kDt);
  Scroller scroller;
  for (auto _ : state) {
    scene.Content->SetAnchoredPosition({0, scroller.Next()});
    engine.Tick(kDt);
  }
  state.SetLabel(std::to_string(cells) + " cells");
}

// Medians of five repetitions, CPU time: other builds share the machine.
BENCHMARK(VirtualListFrame)->Arg(100)->Arg(10'000)->Arg(1'000'000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PlainScrollRectFrame)->Arg(1'000)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        Seconds[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto at = [&](const char* name) {
    auto it = reporter.Seconds.find(name);
    return it == reporter.Seconds.end() ? 0.0 : it->second;
  };
  const double small = at("VirtualListFrame/100"), huge = at("VirtualListFrame/1000000"),
               plain = at("PlainScrollRectFrame/1000");
  if (small > 0 && huge > 0) {
    const double ratio = huge / small;
    std::printf("per-frame cost, 1,000,000 items / 100 items: %.3f (target <= 1.2: %s)\n", ratio, ratio <= 1.2 ? "yes" : "NO");
  }
  if (small > 0 && plain > 0) {
    const double ratio = plain / small;
    std::printf("plain scroll view of 1,000 cells / virtual list of 100 items: %.1fx (target >= 20: %s)\n", ratio,
                ratio >= 20 ? "yes" : "NO");
  }
  return 0;
}
