#pragma once
// Errors raised by the keyword engine. Every message is UTF-8 and says what
// went wrong and where: the pattern for a pattern error, the keyword for an
// unmatchable keyword, the source and byte offset for a bad automaton file.

#include <cstdint>
#include <stdexcept>
#include <string>

// A pattern of the keyword language that cannot be parsed (unclosed group,
// unclosed class, trailing backslash). what() is exactly the engine's message,
// e.g. "【(ab】出错了，最后一位不为)".
class KeywordPatternError : public std::invalid_argument {
 public:
  KeywordPatternError(const std::string& message, std::u16string pattern)
      : std::invalid_argument(message), Pattern(std::move(pattern)) {}
  std::u16string Pattern;  // the whole pattern as it was given
};

// An automaton file (or stream) that is truncated or inconsistent. Offset is
// the byte offset, from the start of the data, of the field found wrong.
class AutomatonFileError : public std::runtime_error {
 public:
  AutomatonFileError(const std::string& source, std::uint64_t offset, const std::string& what)
      : std::runtime_error(source + ": at byte " + std::to_string(offset) + ": " + what),
        Source(source),
        Offset(offset) {}
  std::string Source;  // file path, or "stream"
  std::uint64_t Offset;
};
