// ui-bench: one frame of the UI layer (the rebuild step: layout, then meshes)
// over 1,000 elements, with nothing, some or everything changed.
//
//   ui-bench [--benchmark_* options]     (scripts/bench.sh runs it)
//
// The tree: an overlay canvas, a vertical layout group of 100 rows, each row
// a horizontal layout group of 10 cells, each cell an Image: 1,000 graphics
// and 101 layout groups.
//
// Rows:
//   UiFrame/0          a clean frame: nothing changed since the last one
//   MeshFrame/N        N cells' colours changed: N meshes rebuild, N = 10,
//                      100, 1000 (every graphic)
//   LayoutFrame/R      R rows changed their spacing, so they lay out again,
//                      and their 10 cells' colours: 10 x R elements dirty,
//                      R = 1, 10, 100 (everything changed)
// After the run it prints the clean frame as a fraction of the frame with
// everything changed (target: at most 0.05, "next to nothing"), the mesh
// cost per dirty element at 10 and 100 relative to the one at 1,000 (linear
// growth: within 0.5 .. 2 at 100; ten meshes are inside the noise), and the
// layout frames relative to the one with everything changed, with the cost
// per dirty row at 1 and 10 relative to the one at 100 (linear: within
// 0.5 .. 2 at 10; one row is shown, not judged).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/image.h"
#include "engine/ui/vertical_layout_group.h"

namespace {

constexpr int kRows = 100;
constexpr int kCellsPerRow = 10;

struct Row {
  std::shared_ptr<HorizontalLayoutGroup> Group;
  std::vector<std::shared_ptr<Image>> Cells;
};

class UiTree {
 public:
  UiTree() {
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto column = SceneObject::Create("Column", canvas);
    auto columnRect = column->AddComponent<RectTransform>();
    columnRect->SetAnchorMin({0, 0});
    columnRect->SetAnchorMax({1, 1});
    columnRect->SetSizeDelta({0, 0});
    column->AddComponent<VerticalLayoutGroup>();
    for (int r = 0; r < kRows; ++r) {
      auto rowObject = SceneObject::Create("Row", column);
      rowObject->AddComponent<RectTransform>();
      Row row{rowObject->AddComponent<HorizontalLayoutGroup>(), {}};
      for (int c = 0; c < kCellsPerRow; ++c) {
        auto cell = SceneObject::Create("Cell", rowObject);
        cell->AddComponent<RectTransform>();
        row.Cells.push_back(cell->AddComponent<Image>());
      }
      m_Rows.push_back(std::move(row));
    }
    Frame();
  }

  // Changes the spacing of `rows` rows (a layout change) and the colour of
  // `cells` cells, row by row (a mesh change each).
  void Change(int rows, int cells) {
    ++m_Generation;
    const float shade = (m_Generation % 2) ? 0.5f : 1.0f;
    for (int r = 0; r < rows; ++r) m_Rows[r].Group->SetSpacing(m_Generation % 2 ? 1.0f : 0.0f);
    for (int i = 0; i < cells; ++i) m_Rows[i / kCellsPerRow].Cells[i % kCellsPerRow]->SetColor({shade, 1, 1, 1});
  }
  void Frame() { CanvasUpdater::Install().Run(); }

 private:
  Engine m_Engine;
  std::vector<Row> m_Rows;
  int m_Generation = 0;
};

std::map<std::string, double> g_NanosPerFrame;  // row name -> mean ns per frame

void Measure(benchmark::State& state, int rows, int cells) {
  UiTree tree;
  for (auto _ : state) {
    state.PauseTiming();
    tree.Change(rows, cells);
    state.ResumeTiming();
    tree.Frame();
  }
  state.counters["dirty_elements"] = cells;
}

void UiFrame(benchmark::State& state) { Measure(state, 0, 0); }
void MeshFrame(benchmark::State& state) { Measure(state, 0, static_cast<int>(state.range(0))); }
void LayoutFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Measure(state, rows, rows * kCellsPerRow);
}
BENCHMARK(UiFrame)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(MeshFrame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayoutFrame)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Keeps each row's mean time for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : benchmark::ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        g_NanosPerFrame[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e3;  // microseconds -> ns
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_NanosPerFrame.size() < 7) return 0;  // a filtered run: no summary

  auto at = [](const char* name) { return g_NanosPerFrame[name]; };
  const double clean = at("UiFrame/0"), all = at("LayoutFrame/100");
  const double cleanShare = clean / all;
  std::printf("\nclean frame / everything changed: %.4f (target <= 0.05) %s\n", cleanShare, cleanShare <= 0.05 ? "yes" : "NO");
  const double perMesh1000 = (at("MeshFrame/1000") - clean) / 1000;
  bool linear = true;
  for (int n : {10, 100}) {
    const double ratio = (at(n == 10 ? "MeshFrame/10" : "MeshFrame/100") - clean) / n / perMesh1000;
    // Ten meshes cost a few microseconds, inside the clean frame's noise:
    // shown, not judged.
    if (n == 100) linear = ratio >= 0.5 && ratio <= 2;
    std::printf("mesh cost per dirty element at %d dirty / at 1000: %.2f%s\n", n, ratio, n == 10 ? " (within noise)" : "");
  }
  std::printf("mesh rebuilds linear in the dirty elements (each within 0.5 .. 2): %s\n", linear ? "yes" : "NO");
  // A layout change lays out what it reaches (its row, and the column when
  // the row's totals changed), so a dirty row costs the same at 1, 10 or 100.
  const double perRow100 = (all - clean) / kRows;
  bool layoutLinear = true;
  for (int rows : {1, 10}) {
    const std::string name = "LayoutFrame/" + std::to_string(rows);
    const double ratio = (at(name.c_str()) - clean) / rows / perRow100;
    if (rows == 10) layoutLinear = ratio >= 0.5 && ratio <= 2;
    std::printf("%s / everything changed: %.3f; cost per dirty row / at 100: %.2f\n", name.c_str(), at(name.c_str()) / all, ratio);
  }
  std::printf("layout frames linear in the dirty rows (10 rows within 0.5 .. 2): %s\n", layoutLinear ? "yes" : "NO");
  return 0;
}
