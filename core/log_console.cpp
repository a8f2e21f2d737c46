// The log's platform output: stdout on the desktop. An Android port replaces
// this file with __android_log_write (logcat), mapping the three levels to
// ANDROID_LOG_INFO, ANDROID_LOG_WARN and ANDROID_LOG_ERROR.
#include "core/log.h"

#include <fmt/format.h>

#include <cstdio>

void Log::WriteToConsole(LogLevel level, std::string_view text) {
  const std::string line = fmt::format("[{}] {}\n", LogLevelName(level), text);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
