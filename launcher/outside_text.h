#pragma once
// Text that comes from outside the shell (a server's body or headers, a file
// on the device, a module's error message), made fit for one log line.
//
//   Log::Error("server version: \"" + OutsideText(body) + "\"");
//   // a body "1.3.0.2\n[info] Launch.Start" logs as 1.3.0.2\n[info] Launch.Start
//   // on one line; a 10 MB body as its first 120 bytes, "...", and
//   // "(10485760 bytes in all)"
//
// Control characters, backslashes and bytes that are not UTF-8 become escapes
// (\n, \r, \t, \\, \xNN, \u0085, \u2028), so no outside text can start a line
// of its own or forge one; valid UTF-8 (Chinese included) stays as it is.
// Texts longer than `limit` bytes are cut at a character boundary and say how
// long they were. Cost: one pass over at most `limit` bytes.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kOutsideTextLimit = 120;

[[nodiscard]] std::string OutsideText(std::string_view text, std::size_t limit = kOutsideTextLimit);
