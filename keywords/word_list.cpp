/*
 * Turns a keyword file into UTF-16 patterns with their line numbers, and those numbers back into
 * message prefixes. Read loads the whole input, cuts it at newlines, checks each non-empty line
 * and appends to Patterns and Lines together, so one index serves both. Where and WhereIs rely on
 * that pairing. ExplainPatternError stands apart and works from the error alone.
 */
#include "keywords/word_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "core/utf.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string ReadAll(const std::string& path) {
  if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
  // Binary mode and the stream-buffer iterators keep whitespace, CR and NUL bytes as they are,
  // which the checks in Read depend on.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WordListError(path + ": cannot open: " + std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw WordListError(path + ": read failed");
  return data;
}

// Private to keywords/: the tree's shared surrogate helpers live in core/utf.h.
constexpr bool IsHigh(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLow(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// 1-based character (code point) number of a code-unit offset.
std::size_t CharacterNumber(std::u16string_view s, std::size_t unit) {
  // The low half of a pair is not counted: with a pair in units 0 and 1 and "(" at unit 2, only
  // unit 0 counts and the result is 2.
  std::size_t before = 0;
  for (std::size_t i = 0; i < unit && i < s.size(); ++i)
    if (!(IsLow(s[i]) && i > 0 && IsHigh(s[i - 1]))) ++before;
  return before + 1;
}

}  // namespace

WordList WordList::Read(const std::string& path) {
  WordList w;
  w.Source = path == "-" ? "stdin" : path;
  const std::string data = ReadAll(path);
  constexpr const char* kHint = " (an automaton file written by build is read with -a FILE)";
  std::size_t pos = data.starts_with(kBom) ? kBom.size() : 0;
  for (int line = 1; pos < data.size(); ++line) {
    const std::size_t nl = data.find('\n', pos);
    std::string_view text(data.data() + pos, (nl == std::string::npos ? data.size() : nl) - pos);
    pos = nl == std::string::npos ? data.size() : nl + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    const std::string where = w.Source + ":" + std::to_string(line);
    // NUL is valid UTF-8, so the decode below cannot be relied on to reject it.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
      throw WordListError(where + ": NUL byte at byte " + std::to_string(nul) + ": not a word list" + kHint);
    try {
      w.Patterns.push_back(Utf8ToUtf16(text, Utf::Strict));
    } catch (const UtfError& e) {
      throw WordListError(where + ": invalid UTF-8 at byte " + std::to_string(e.Offset) +
                          ": a word list is UTF-8 text" + kHint);
    }
    w.Lines.push_back(line);
  }
  return w;
}

bool WordList::LooksLikeText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(65536, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  // A file that cannot be opened also ends here, as nothing was read.
  if (head.empty() || head.find('\0') != std::string::npos) return false;
  // A character of up to four bytes that is cut by the end has at most three of them here. An
  // error at 65533 passes, since 65533 + 4 exceeds 65536; one at 65532 does not.
  try {
    (void)Utf8ToUtf16(head, Utf::Strict);
  } catch (const UtfError& e) {
    // Only a character cut where the 64 KiB end is still text.
    return head.size() == 65536 && e.Offset + 4 > head.size();
  }
  return true;
}

std::string WordList::Where(std::size_t index) const {
  return Source + ":" + std::to_string(index < Lines.size() ? Lines[index] : 0) + ": ";
}

std::string WordList::WhereIs(const std::u16string& pattern) const {
  for (std::size_t i = 0; i < Patterns.size(); ++i)
    if (Patterns[i] == pattern) return Where(i);
  return Source + ": ";
}

std::string ExplainPatternError(const KeywordPatternError& e) {
  const std::string at = "character " + std::to_string(CharacterNumber(e.Pattern, e.Position));
  switch (e.Kind) {
    case KeywordPatternError::Fault::UnclosedGroup:
      return std::string(e.what()) + ": unclosed group: the \"(\" at " + at +
             " has no closing \")\" (write \\( for a literal parenthesis)";
    case KeywordPatternError::Fault::UnclosedClass:
      return std::string(e.what()) + ": unclosed class: the \"[\" at " + at +
             " has no closing \"]\" (write \\[ for a literal bracket)";
    case KeywordPatternError::Fault::TrailingBackslash:
      return std::string(e.what()) + ": the pattern ends in a lone \"\\\" at " + at +
             " (write \\\\ for a literal backslash)";
  }
  // Reached for a kind with no case above; the engine's message then stands alone.
  return e.what();
}
