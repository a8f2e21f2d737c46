// What the launch screen says at each stage of the start-up chain.

#include "launcher/launch_status.h"

#include <gtest/gtest.h>

namespace {

// Feeds Describe one row per stage, in the order of a start-up, and compares the whole view.
TEST(LaunchStatus, DescribesEachStageOfTheChain) {
  using Progress = UpdateDllManager::DownloadProgress;
  struct Row {
    const char* Stage;
    LaunchStatus::Inputs In;
    LaunchStatus::View Want;
  };
  // The wait counts down from 5 s and rounds up: at 2.2 s there are 2.8 left, shown as 3. A
  // Fraction of -1 stands for no known share, as when the total size is -1. Units are decimal, so
  // 4200 bytes read 4.2 KB. Percentages round down: 1998 of 2000 is 0.999 and shows 99%. The last
  // two rows hide the view, even with a download still marked as running.
  const Row rows[] = {
      {"first frame", {0, false, false, false, {}}, {true, "starting", "the version check begins in 5 s", -1}},
      {"in the wait", {2.2, false, false, false, {}}, {true, "starting", "the version check begins in 3 s", -1}},
      {"checking", {5.1, false, false, false, {}}, {true, "CheckVersion", "checking the version with the resource server", -1}},
      {"download, size unknown", {6, false, false, true, Progress{true, 4200, -1}},
       {true, "Dll需要更新", "downloading the module: 4.2 KB", -1}},
      {"download half way", {6, false, false, true, Progress{true, 1'000'000, 2'000'000}},
       {true, "Dll需要更新", "downloading the module: 50% (1.0 MB of 2.0 MB)", 0.5}},
      {"99.9% is not 100%", {6, false, false, true, Progress{true, 1998, 2000}},
       {true, "Dll需要更新", "downloading the module: 99% (2.0 KB of 2.0 KB)", 0.999}},
      {"downloaded, loading", {7, false, false, true, Progress{false, 2'000'000, 2'000'000}},
       {true, "Dll更新完成", "loading the module", 1}},
      {"message box", {7, true, false, true, Progress{true, 10, 20}}, {false, "", "", -1}},
      {"module started", {7, false, true, true, Progress{false, 20, 20}}, {false, "", "", -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Stage);
    const LaunchStatus::View got = LaunchStatus::Describe(row.In);
    EXPECT_EQ(got.Visible, row.Want.Visible);
    EXPECT_EQ(got.State, row.Want.State);
    EXPECT_EQ(got.Detail, row.Want.Detail);
    // Compares within a few units of the last place, as the share comes from a division.
    EXPECT_DOUBLE_EQ(got.Fraction, row.Want.Fraction);
  }
}

}  // namespace
