/*
 * Checks through a LogCapture how messages are formatted and in what order they reach a sink with
 * their levels.
 */
#include <gtest/gtest.h>

#include "core/log.h"

TEST(Log, PositionalFormatting) {
  LogCapture log;
  Log::InfoFormat("LoadMetadataForAOTAssembly:{0}. ret:{1}", "mscorlib.dll", 0);
  // Placeholders may repeat and stand in a different order from the arguments.
  Log::InfoFormat("{1}-{0}-{1}", std::string("a"), -7);
  Log::InfoFormat("当前版本不是最新版本({0}),请及时更新到最新版本({1})", "1.3.0.3", "1.4.0.0");
  // The text is kept as it is and the unused argument follows after a space.
  Log::InfoFormat("broken {5}", 1);  // a format that does not fit is logged, not thrown
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"LoadMetadataForAOTAssembly:mscorlib.dll. ret:0", "-7-a--7",
                                                   "当前版本不是最新版本(1.3.0.3),请及时更新到最新版本(1.4.0.0)",
                                                   "broken {5} 1"}));
}

TEST(Log, LevelsReachSinksInOrder) {
  LogCapture log;
  Log::Info("i");
  Log::Warning("w");
  Log::Error("e");
  EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{
                             {LogLevel::Info, "i"}, {LogLevel::Warning, "w"}, {LogLevel::Error, "e"}}));
  EXPECT_EQ(LogLevelName(LogLevel::Warning), "warning");
}
