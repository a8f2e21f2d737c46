#pragma once
// WordList: a keyword file as the tools read it. The file is UTF-8 text, one
// pattern a line: a leading byte-order mark and each line's trailing CR are
// dropped, empty lines are skipped, every other line is a pattern, spaces
// included (there are no comment lines). A NUL byte or invalid UTF-8 means a
// wrong file (most often an automaton file), which must not become junk
// keywords: reading stops with WordListError naming the line and byte.
//
//   WordList words = WordList::Read("words.txt");   // "-" reads stdin
//   matcher.SetKeywords(words.Patterns);
//
// Cost: one read of the file and one decode; the whole file is in memory
// while it is split.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "keywords/keyword_error.h"

// A file that cannot be read or is not a word list; what() starts with
// "SOURCE:LINE: " where a line is to blame, else "SOURCE: ".
class WordListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WordList {
 public:
  [[nodiscard]] static WordList Read(const std::string& path);

  // A file that decodes as UTF-8 text with no NUL byte in its first 64 KiB:
  // said about a bad automaton file that was probably meant as a word list.
  [[nodiscard]] static bool LooksLikeText(const std::string& path);

  // "SOURCE:LINE: " of the pattern at index (its list position); of the first
  // pattern equal to pattern; "SOURCE: " when there is none.
  [[nodiscard]] std::string Where(std::size_t index) const;
  [[nodiscard]] std::string WhereIs(const std::u16string& pattern) const;

  std::string Source;                  // the path, or "stdin"
  std::vector<std::u16string> Patterns;
  std::vector<int> Lines;              // 1-based line of each pattern
};

// The engine's message of a pattern error, then what it means in English and
// where, counted in characters (a surrogate pair is one): "【(ab】出错了，最后一位不为):
// unclosed group: the "(" at character 1 has no closing ")" (...)".
[[nodiscard]] std::string ExplainPatternError(const KeywordPatternError& e);
