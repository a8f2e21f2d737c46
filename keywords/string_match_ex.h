#pragma once
// StringMatchEx: finds, tests and masks keywords in UTF-16 text.
//
//   StringMatchEx m;
//   m.SetKeywords({u"fo(o|x)", u"ba.r"});          // or m.Load("words.kwa")
//   m.Replace(u"a fox in a baor");                  // u"a *** in a ****"
//
// Keyword patterns
//   A keyword holding none of ( . ? [ \ is used verbatim, character for
//   character. Otherwise it is a pattern:
//     x?          x optional (x: one character, escaped character, wildcard,
//                 group or class; a ? with nothing before it is literal)
//     (ab|c|)     a group of alternatives; inside it only \ | ) are special
//     [abc]       one of these characters; inside it only \ ] are special
//     .           the wildcard: any one character that occurs in some keyword
//     \c          c literally
//   ) ] | { } outside a group or class are ordinary characters. A pattern
//   expands to every combination, first alternative of the first group
//   outermost, repeats dropped: a(b|c)d? gives ab, abd, ac, acd. A pattern
//   that expands to the empty keyword or to wildcards only is rejected.
//   Errors are KeywordPatternError with the messages below (Kind and
//   Position say which fault and where), KeywordLimitError for a pattern with
//   more than ExpansionLimit() expansions (4,000,000 unless set; counted as
//   the product of the choices, before anything is expanded) and
//   KeywordUnusableError for one that expands to the empty keyword or to
//   wildcards only:
//     "【" + pattern + "】出错了，最后一位不为)"   unclosed group
//     "【" + pattern + "】出错了，最后一位不为]"   unclosed class
//     "【" + pattern + "】出错了，最后一位为\"     trailing backslash
//
// What the searches report
//   Matching is by exact code unit (no case folding). The scan is one pass of
//   an Aho-Corasick style automaton whose failure transitions are folded into
//   each node. At each position it reports the keywords of the node reached;
//   FindFirst, ContainsAny, Replace and Replace_Reverse look at that node's
//   first keyword only, FindAll at all of them. A wildcard stands for one
//   character that occurs in some keyword: a character that occurs in no
//   keyword resets the scan. Where a transition fails at a node that has a
//   wildcard transition, a probe follows the wildcard before the scan falls
//   back; a probe's findings come before the ones ending at the position it
//   started from. A keyword whose leading wildcards would start before the
//   text is not reported (except by ContainsAny, which tests no start outside
//   probes). Because only the first keyword counts, keywords .bc and bc make
//   FindFirst(u"bc") empty (.bc comes first there and does not fit) while
//   FindAll finds bc and ContainsAny is true.
//
// Cost and guarantees
//   Each text position costs a character-number read and, after SetKeywords,
//   one read of a double-array transition table derived by the build (a few
//   more where a node's transitions extend an earlier node's and the first
//   read misses); after Load, a bisection of the node's row where the file
//   holds it (about half the speed on text full of keyword characters; the
//   same on text with few). Probes run only where a wildcard transition
//   exists. Nothing is allocated but the result. Measured single-threaded on
//   50,000 Chinese dictionary words: ContainsAny on text with no keyword
//   ~1,000-2,000 M chars/s, Replace ~120 M chars/s built and ~65 M loaded on
//   text where nearly every character is in some keyword; FindAll is bound
//   by building its millions of strings (~19 M).
//   The searches are const and take no lock: any number of threads may search
//   one matcher at once, provided none calls SetKeywords or Load meanwhile.
//   A matcher neither built nor loaded answers nullopt, {}, false, or an
//   unchanged copy. SetKeywords and Load either succeed or leave the matcher
//   exactly as it was.
//
// Limits
//   Texts and keywords are UTF-16 code units (surrogate pairs are two
//   characters). At most 65535 distinct keyword characters. A pattern's
//   expansions are capped by ExpansionLimit(); wildcard spreads over other
//   keywords' branches are not, so many keywords with several wildcards each
//   can still build slowly. The automaton file stores patterns as UTF-8 (an
//   unpaired surrogate is saved as U+FFFD). Matching is exact by code unit;
//   NormalizedMatch (normalized_match.h) is the opt-in front end that folds
//   case, width and traditional characters and skips fillers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keywords/base_match_ex.h"
#include "keywords/keyword_error.h"

class StringMatchEx : public BaseMatchEx {
 public:
  // The first occurrence found, or nullopt.
  [[nodiscard]] std::optional<std::u16string> FindFirst(std::u16string_view text) const;
  // Every occurrence in the order found; overlapping and repeated ones included.
  [[nodiscard]] std::vector<std::u16string> FindAll(std::u16string_view text) const;
  // The same occurrences in the same order, reported as the scan finds them
  // (start and length in code units) instead of collected: memory stays
  // constant whatever the text. The callback must not change the matcher.
  void FindAll(std::u16string_view text, const std::function<void(std::size_t start, std::size_t length)>& onMatch) const;
  // Where FindFirst's occurrence is: start and length, or nullopt.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> FindFirstAt(std::u16string_view text) const;
  [[nodiscard]] bool ContainsAny(std::u16string_view text) const;
  // Same length as text, the characters of occurrences set to replaceChar.
  [[nodiscard]] std::u16string Replace(std::u16string_view text, char16_t replaceChar = u'*') const;
  // The ranges Replace masks (start, length), in scan order; they may
  // overlap. Replace_Reverse keeps what they cover.
  void MaskedRanges(std::u16string_view text, const std::function<void(std::size_t start, std::size_t length)>& onRange) const;
  // Same length as text, every CJK ideograph (U+4E00..U+9FBB) outside all
  // occurrences set to replaceChar; other characters unchanged.
  [[nodiscard]] std::u16string Replace_Reverse(std::u16string_view text, char16_t replaceChar = u'*') const;

  // U+4E00 <= c <= U+9FBB.
  [[nodiscard]] static constexpr bool IsChinese(char16_t c) noexcept { return c >= 0x4E00 && c <= 0x9FBB; }
};
