#pragma once
// NormalizedMatch: a StringMatchEx behind a normalising front end, for chat
// filters that users try to dodge (ｂａｄ, BAD, 壞蛋, 坏 蛋, 坏.蛋). Opt in:
// StringMatchEx itself compares code units exactly and is unchanged.
//
//   NormalizedMatch m;                       // every step on
//   m.SetKeywords({u"bad", u"坏蛋"});
//   m.Replace(u"a Ｂ.A.D 壞 蛋!");             // u"a ***** ***!"
//
// What is normalised, each a setting (NormalizerSettings):
//   FoldCase     A-Z, Latin-1, Greek and Cyrillic capitals to small letters
//   FullWidth    U+FF01..U+FF5E to ASCII, the ideographic space to a space
//   Traditional  traditional characters to simplified, one character for one,
//                from OpenCC's t2s conversion (Debian's libopencc data)
//   SkipFillers  filler characters are dropped before matching, so they may
//                stand between the characters of a keyword: by default
//                spaces and controls, ASCII and CJK punctuation, symbols,
//                general punctuation and the zero-width characters
//                (DefaultFillers(); the set is a setting)
// Keywords go through the same steps after expansion (a wildcard stays a
// wildcard), so 壞蛋 and 坏蛋 are the same keyword.
//
// Results are in the original text: an occurrence spans from the original
// character of its first matched character to that of its last, fillers
// between them included and none outside. A whitelist of words is never
// masked: an occurrence lying wholly inside a whitelisted word's occurrence is
// dropped by every operation (so with keyword 蛋 and whitelisted 蛋糕, 蛋糕 is
// left alone). With a whitelist, FindFirst and ContainsAny are answered from
// FindAll's order.
//
// Cost: one table read per character to normalise (the tables, 192 KiB, are
// built once per settings, some tens of milliseconds with OpenCC), plus an
// index per character; then the plain scan. Const searches are thread-safe
// as StringMatchEx's are.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keywords/string_match_ex.h"

struct NormalizerSettings {
  bool FoldCase = true;
  bool FullWidth = true;
  bool Traditional = true;
  bool SkipFillers = true;
  std::u16string Fillers;                 // empty: KeywordNormalizer::DefaultFillers()
  std::string OpenCCConfig = "t2s.json";  // looked up in OpenCC's data folder
};

class KeywordNormalizer {
 public:
  using Settings = NormalizerSettings;

  // Throws std::runtime_error when Traditional is on and OpenCC cannot load
  // its configuration.
  explicit KeywordNormalizer(Settings settings = {});

  // The normalised text; Origin[i] is the index in the original text of the
  // character that gave normalised character i.
  struct Text {
    std::u16string Normalized;
    std::vector<std::uint32_t> Origin;
  };
  void Normalize(std::u16string_view text, Text& out) const;
  // A keyword after expansion: the same steps, U+0000 (the wildcard) kept.
  [[nodiscard]] std::u16string Keyword(std::u16string_view expanded) const;

  [[nodiscard]] static std::u16string DefaultFillers();

 private:
  std::vector<char16_t> m_map;       // 65536: the character a character becomes
  std::vector<std::uint8_t> m_drop;  // 65536: dropped as a filler
};

class NormalizedMatch {
 public:
  explicit NormalizedMatch(NormalizerSettings settings = {});

  // As StringMatchEx::SetKeywords, the patterns expanded first and each
  // expansion normalised. Throws what SetKeywords throws;
  // KeywordUnusableError also for a keyword that normalises to nothing (all
  // fillers).
  void SetKeywords(const std::vector<std::u16string>& patterns);
  // Words (plain, not patterns) never masked; normalised like keywords.
  void SetWhitelist(const std::vector<std::u16string>& words);
  void SetExpansionLimit(std::uint64_t limit) noexcept { m_limit = limit; }

  [[nodiscard]] std::optional<std::u16string> FindFirst(std::u16string_view text) const;
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> FindFirstAt(std::u16string_view text) const;
  [[nodiscard]] std::vector<std::u16string> FindAll(std::u16string_view text) const;
  void FindAll(std::u16string_view text, const std::function<void(std::size_t start, std::size_t length)>& onMatch) const;
  [[nodiscard]] bool ContainsAny(std::u16string_view text) const;
  [[nodiscard]] std::u16string Replace(std::u16string_view text, char16_t replaceChar = u'*') const;
  [[nodiscard]] std::u16string Replace_Reverse(std::u16string_view text, char16_t replaceChar = u'*') const;

 private:
  struct Scan;  // one text's normalised form and whitelist cover
  [[nodiscard]] Scan Prepare(std::u16string_view text) const;
  std::vector<std::u16string> NormalizedKeywords(const std::vector<std::u16string>& patterns, bool expand) const;

  KeywordNormalizer m_normalizer;
  StringMatchEx m_keywords;
  StringMatchEx m_whitelist;
  bool m_hasWhitelist = false;
  std::uint64_t m_limit = BaseMatch::kDefaultExpansionLimit;
};
