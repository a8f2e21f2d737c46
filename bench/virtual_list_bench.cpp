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
//   VariableHeightListFrame/N  a VariableHeightList over N items of 1 to 6
//                       lines (20 px a line), each measured once as it comes
//                       into view; its listener recolours each bound cell.
//   VariableHeightListAppend  one item appended at the end of a list that
//                       follows the bottom (the tree update; no frame).
// After the runs it prints the ratios of median CPU times per frame and whether they meet the targets:
// 1,000,000 items against 100 at most 1.2 (both lists), the peer at least 20
// times the list of 100 items, and an append at most 2 us.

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
#include "widgets/variable_height_list.h"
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

// 1 to 6 lines of 20 px, in a fixed scatter.
float LinesOf(int index) { return 20.0f * static_cast<float>(1 + (index * 7919) % 6); }

std::shared_ptr<VariableHeightList> BuildVariableList(Scene& scene, int items) {
  scene.Scroll->SetHorizontal(false);
  auto list = scene.Content->Object().AddComponent<VariableHeightList>();
  list->MeasureItem = [](int index, float) { return LinesOf(index); };
  int cells = 0;
  list->CreateCell = [&scene, cells]() mutable { return AddCell(scene.Content, cells++); };
  list->OnBindItem.AddListener([](const std::shared_ptr<SceneObject>& cell, int index) {
    cell->GetComponent<Image>()->SetColor(index % 2 ? ColorF{0.9f, 0.9f, 1, 1} : ColorF{0.8f, 0.8f, 0.9f, 1});
  });
  list->SetItemCount(items);
  return list;
}

void VariableHeightListFrame(benchmark::State& state) {
  Engine engine;
  Scene scene = BuildView();
  auto list = BuildVariableList(scene, static_cast<int>(state.range(0)));
  engine.Tick(kDt);
  Scroller scroller;
  // One pass over the scrolled range first, so every frame measures nothing
  // new: the steady state of a list being read back and forth.
  for (int i = 0; i < 400; ++i) {
    scene.Content->SetAnchoredPosition({0, scroller.Next()});
    engine.Tick(kDt);
  }
  for (auto _ : state) {
    scene.Content->SetAnchoredPosition({0, scroller.Next()});
    engine.Tick(kDt);
  }
  state.SetLabel(std::to_string(list->ItemCount()) + " items");
}

void VariableHeightListAppend(benchmark::State& state) {
  Engine engine;
  Scene scene = BuildView();
  auto list = BuildVariableList(scene, 1000);
  engine.Tick(kDt);
  for (auto _ : state) list->AppendItems(1);
  state.SetLabel(std::to_string(list->ItemCount()) + " items at the end");
}

// Medians of five repetitions, CPU time: other builds share the machine.
BENCHMARK(VirtualListFrame)->Arg(100)->Arg(10'000)->Arg(1'000'000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PlainScrollRectFrame)->Arg(1'000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(VariableHeightListFrame)->Arg(100)->Arg(1'000'000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(VariableHeightListAppend)->Repetitions(5)->ReportAggregatesOnly(true);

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
  const double varSmall = at("VariableHeightListFrame/100"), varHuge = at("VariableHeightListFrame/1000000"),
               append = at("VariableHeightListAppend/");
  if (varSmall > 0 && varHuge > 0) {
    const double ratio = varHuge / varSmall;
    std::printf("variable-height list per-frame cost, 1,000,000 items / 100 items: %.3f (target <= 1.2: %s)\n", ratio,
                ratio <= 1.2 ? "yes" : "NO");
  }
  if (append > 0)  // reported in the benchmark's unit, ns
    std::printf("variable-height list append at the end: %.3f us (target <= 2: %s)\n", append / 1e3,
                append / 1e3 <= 2 ? "yes" : "NO");
  return 0;
}
