#pragma once
// Errors raised by the keyword engine. Every message is UTF-8 and says what
// went wrong and where: the pattern for a pattern error, the keyword for an
// unmatchable keyword, the source and byte offset for a bad automaton file.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// A pattern of the keyword language that cannot be parsed (unclosed group,
// unclosed class, trailing backslash). what() is exactly the engine's message,
// e.g. "【(ab】出错了，最后一位不为)".
class KeywordPatternError : public std::invalid_argument {
 public:
  enum class Fault { UnclosedGroup, UnclosedClass, TrailingBackslash };

  KeywordPatternError(const std::string& message, std::u16string pattern, Fault fault = Fault::UnclosedGroup,
                      std::size_t position = 0)
      : std::invalid_argument(message), Pattern(std::move(pattern)), Kind(fault), Position(position) {}
  std::u16string Pattern;  // the whole pattern as it was given
  Fault Kind;
  // Code-unit offset in Pattern of the "(" or "[" left open, or of the lone "\".
  std::size_t Position;
};

// A pattern whose expansion count (the product of the number of choices of
// its optional items, groups and classes) is above the matcher's limit;
// raised before anything is expanded.
class KeywordLimitError : public std::length_error {
 public:
  KeywordLimitError(const std::string& message, std::u16string pattern, std::uint64_t count, std::uint64_t limit)
      : std::length_error(message), Pattern(std::move(pattern)), Count(count), Limit(limit) {}
  std::u16string Pattern;
  std::uint64_t Count;  // saturates at UINT64_MAX
  std::uint64_t Limit;
};

// A pattern that expands to the empty keyword or to wildcards only, which
// nothing can match. PatternIndex is its position in the list given.
class KeywordUnusableError : public std::out_of_range {
 public:
  KeywordUnusableError(const std::string& message, std::size_t patternIndex)
      : std::out_of_range(message), PatternIndex(patternIndex) {}
  std::size_t PatternIndex;
};

// Memory ran out while building a matcher. Stage names the step ("expanding
// the patterns", "building the trie", ...); the matcher is unchanged.
class KeywordMemoryError : public std::runtime_error {
 public:
  explicit KeywordMemoryError(const std::string& stage)
      : std::runtime_error("out of memory while " + stage + " (the keyword set is too large for this machine)"),
        Stage(stage) {}
  std::string Stage;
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
