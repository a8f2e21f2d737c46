#pragma once
// TagRegex: a regular expression over UTF-16 text, compiled once, for the
// chat markup's tags.
//
//   static const TagRegex href(u"<href data=([^>\\n]+) (/>)");
//   for (const TagMatch& m : href.Matches(text)) use(m.Start, m.Group(1));
//
// Built on PCRE2's 16-bit library with the single-line option (DOTALL: "."
// also matches a line feed), JIT-compiled where the platform has a JIT and
// interpreted otherwise. The subject is taken as plain code units, not as
// UTF-16 characters: "." matches one code unit, so each half of a surrogate
// pair counts as one, positions are code-unit offsets, and text with an
// unpaired surrogate matches like any other. "\d" means the ASCII digits.
//
// Cost: compiling is done once per pattern. Every search runs under PCRE2's
// match limit (kMatchLimit steps of the engine from one starting position)
// and depth limit (kDepthLimit nested backtracking points), so that text
// from outside cannot make one start cost more than that: a lazy group
// that would run through a long text looking for its end gives up instead.
// MatchesInto() fills a list the caller keeps, so a caller that reuses it
// allocates nothing per search.
//
// Failures: a pattern that does not compile throws std::invalid_argument with
// PCRE2's message and the offset in the pattern; a search that the engine
// aborts (match or depth limit) throws std::runtime_error naming the
// pattern, the position and the limits.
//
// Threads: Find() may run on any number of threads at once; Matches() and
// MatchesInto() share one match block held by the object, so their calls on
// one TagRegex must not overlap (the chat markup calls them on the main
// thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One match: the whole match and its capture groups, as views into the
// searched text (valid while that text is).
struct TagMatch {
  // Groups beyond this many are not kept; the tag patterns have at most 3.
  static constexpr std::size_t kMaxGroups = 3;

  std::size_t Start = 0;  // code units
  std::size_t End = 0;    // one past the last code unit
  std::array<std::u16string_view, kMaxGroups + 1> Groups{};  // 0: the whole match

  [[nodiscard]] std::size_t Length() const noexcept { return End - Start; }
  [[nodiscard]] std::u16string_view Group(std::size_t n) const { return Groups.at(n); }
};

class TagRegex {
 public:
  // Engine steps one start may take, and nested backtracking points.
  static constexpr std::uint32_t kMatchLimit = 10'000;
  static constexpr std::uint32_t kDepthLimit = 100;

  explicit TagRegex(std::u16string_view pattern);
  ~TagRegex();
  TagRegex(const TagRegex&) = delete;
  TagRegex& operator=(const TagRegex&) = delete;

  // Every match, left to right, without overlap (the next search starts at
  // the end of the previous match; after an empty match, one unit later).
  [[nodiscard]] std::vector<TagMatch> Matches(std::u16string_view text) const;
  // The same into `out`, which is cleared first and keeps its capacity.
  void MatchesInto(std::u16string_view text, std::vector<TagMatch>& out) const;
  // The first match at or after `from`; nullopt when there is none.
  [[nodiscard]] std::optional<TagMatch> Find(std::u16string_view text, std::size_t from = 0) const;

  [[nodiscard]] const std::u16string& Pattern() const noexcept { return m_Pattern; }
  [[nodiscard]] bool Jitted() const noexcept { return m_Jitted; }

 private:
  // The last match held by `matchData` (a pcre2_match_data_16), as views into `text`.
  [[nodiscard]] static TagMatch MatchOf(const void* matchData, std::u16string_view text);

  std::u16string m_Pattern;
  void* m_Code = nullptr;       // pcre2_code_16, kept out of the header
  void* m_MatchData = nullptr;  // pcre2_match_data_16 of Matches()
  void* m_Context = nullptr;    // pcre2_match_context_16: the limits
  bool m_Jitted = false;
};
