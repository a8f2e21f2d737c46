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
//   UiFrame/0        a clean frame: nothing changed since the last one
//   UiFrame/R        R rows changed (their spacing, so the row lays out
//                    again, and their 10 cells' colours, so 10 meshes
//                    rebuild): 10 x R elements dirty, R = 1, 10, 100
// After the run it prints the clean frame as a fraction of the frame with
// everything changed (target: at most 0.05, "next to nothing") and the cost
// per dirty element at 10, 100 and 1,000 dirty elements relative to the one
// at 1,000 (linear growth: each within 0.5 .. 2).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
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

  void Change(int rows) {
    ++m_Generation;
    const float shade = (m_Generation % 2) ? 0.5f : 1.0f;
    for (int r = 0; r < rows; ++r) {
      m_Rows[r].Group->SetSpacing(m_Generation % 2 ? 1.0f : 0.0f);
      for (const auto& cell : m_Rows[r].Cells) cell->SetColor({shade, 1, 1, 1});
    }
  }
  void Frame() { CanvasUpdater::Install().Run(); }

 private:
  Engine m_Engine;
  std::vector<Row> m_Rows;
  int m_Generation = 0;
};

std::map<int, double> g_NanosPerFrame;  // rows changed -> mean ns per frame

void UiFrame(benchmark::State& state) {
  UiTree tree;
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    tree.Change(rows);
    state.ResumeTiming();
    tree.Frame();
  }
  state.counters["dirty_elements"] = rows * kCellsPerRow;
}
BENCHMARK(UiFrame)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Keeps each row's mean time for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const auto slash = run.benchmark_name().rfind('/');
        const int rows = std::stoi(run.benchmark_name().substr(slash + 1));
        g_NanosPerFrame[rows] = run.GetAdjustedRealTime() * 1e3;  // microseconds -> ns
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
  if (g_NanosPerFrame.size() < 4) return 0;  // a filtered run: no summary

  const double all = g_NanosPerFrame[kRows];
  const double cleanShare = g_NanosPerFrame[0] / all;
  std::printf("\nclean frame / everything changed: %.4f (target <= 0.05) %s\n", cleanShare, cleanShare <= 0.05 ? "yes" : "NO");
  const double perElementAll = (all - g_NanosPerFrame[0]) / (kRows * kCellsPerRow);
  bool linear = true;
  for (int rows : {1, 10, kRows}) {
    const double perElement = (g_NanosPerFrame[rows] - g_NanosPerFrame[0]) / (rows * kCellsPerRow);
    const double ratio = perElement / perElementAll;
    linear = linear && ratio >= 0.5 && ratio <= 2;
    std::printf("cost per dirty element at %4d dirty / at 1000: %.2f\n", rows * kCellsPerRow, ratio);
  }
  std::printf("linear in the dirty elements (each within 0.5 .. 2): %s\n", linear ? "yes" : "NO");
  return 0;
}
