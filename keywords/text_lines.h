#pragma once
// Text lines: the line handling of a program that feeds keyword searches
// from a byte stream (shell-keywords reads stdin this way). Internal to the
// tools, but kept in the library so that the executables hold only their
// argument handling and printing.
//
//   Utf8Lines lines(Utf::Replace);
//   lines.Feed(block, [&](std::u16string_view line, long number) { ... },
//              [&](long number, std::size_t byte) { warn(number, byte); });
//
// A block is one or more whole lines of UTF-8, each ending in '\n' except
// possibly the last one of the input. Each line is handed over without its
// '\n' and without a trailing '\r'; the first line of the input also loses a
// leading byte-order mark. Line numbers count from 1 over every Feed.
//
// Cost: a block of valid UTF-8 (the common case) is decoded in one call and
// split on '\n' sixteen bytes a step (FindNewline); only a block holding
// invalid UTF-8 is decoded line by line to say which line and byte are bad.
// The line views are valid until the callback returns. Not thread-safe: one
// reader per stream.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/utf.h"

// Where the first '\n' of text is, or text.size() when it has none. A
// vector loop where the build has one (KEYWORDS_VECTOR_PATHS, on by
// default), else FindNewlineScalar, which is the reference it is tested
// against.
[[nodiscard]] std::size_t FindNewline(std::u16string_view text) noexcept;
[[nodiscard]] std::size_t FindNewlineScalar(std::u16string_view text) noexcept;

class Utf8Lines {
 public:
  // onBadLine(number, byteOffset): a line that is not valid UTF-8, before it
  // is handed over with its bad bytes read as U+FFFD. In Strict mode it is
  // not handed over: Feed throws UtfError instead (offset: the line's bad
  // byte; NextNumber(): the line's number), having called neither callback
  // for that line.
  using LineFn = std::function<void(std::u16string_view line, long number)>;
  using BadLineFn = std::function<void(long number, std::size_t byteOffset)>;

  explicit Utf8Lines(Utf mode) : m_mode(mode) {}

  void Feed(std::string_view block, const LineFn& onLine, const BadLineFn& onBadLine);

  // The number the next line will get.
  [[nodiscard]] long NextNumber() const noexcept { return m_number; }

 private:
  void Hand(std::u16string_view line, const LineFn& onLine);

  Utf m_mode;
  long m_number = 1;
  std::u16string m_text;  // reused: no allocation per block
};
