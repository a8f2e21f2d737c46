/*
 * Wraps a PCRE2 pattern and turns its raw match offsets into TagMatch values. The constructor
 * compiles the pattern and prepares a match block and a context carrying the limits. Both search
 * paths go through RunAt(), which separates "no match" from real errors, and then through
 * MatchOf(), which reads the offsets of the run just made. MatchesInto() reuses the object's
 * block, while Find() makes its own for each call.
 */
#include "richtext/tag_regex.h"

// Must be defined before pcre2.h is included: it makes the unsuffixed PCRE2 names stand for the
// 16-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/utf.h"

namespace {

pcre2_code* Code(void* p) { return static_cast<pcre2_code*>(p); }

PCRE2_SPTR Units(std::u16string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  // The capacity is given in code units, not bytes. A negative result means there is no usable
  // message, so the caller falls back to the bare number.
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n)));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const noexcept { pcre2_match_data_free(d); }
};

std::unique_ptr<pcre2_match_data, MatchDataDeleter> NewMatchData(pcre2_code* code) {
  // Sized from the pattern, so there is an offset pair for the whole match and for each capture
  // group.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) throw std::bad_alloc();
  return data;
}

// One engine run from `from`; false when nothing matches at or after it.
bool RunAt(pcre2_code* code, bool jitted, pcre2_match_context* context, const std::u16string& pattern,
           pcre2_match_data* data, std::u16string_view text, std::size_t from) {
  // The JIT's own entry skips the checks that pcre2_match repeats on every call.
  const int rc = jitted ? pcre2_jit_match(code, Units(text), text.size(), from, 0, data, context)
                        : pcre2_match(code, Units(text), text.size(), from, 0, data, context);
  // Finding nothing is an ordinary result; the other negative codes become exceptions, so a caller
  // can't mistake an aborted search for a text without tags.
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT)
    throw std::runtime_error("TagRegex: search for \"" + Utf16ToUtf8(pattern) + "\" from position " +
                             std::to_string(from) + " gave up: " + ErrorText(rc) + " (limits: " +
                             std::to_string(TagRegex::kMatchLimit) + " steps and depth " +
                             std::to_string(TagRegex::kDepthLimit) + " from one start)");
  if (rc < 0)
    throw std::runtime_error("TagRegex: search for \"" + Utf16ToUtf8(pattern) + "\" failed at position " +
                             std::to_string(from) + ": " + ErrorText(rc));
  return true;
}

}  // namespace

TagRegex::TagRegex(std::u16string_view pattern) : m_Pattern(pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(Units(pattern), pattern.size(), PCRE2_DOTALL, &error, &offset, nullptr);
  if (!code)
    throw std::invalid_argument("TagRegex: pattern \"" + Utf16ToUtf8(pattern) + "\" does not compile at offset " +
                                std::to_string(offset) + ": " + ErrorText(error));
  m_Code = code;
  // Ownership passes to the raw pointer field, and the destructor frees it.
  m_MatchData = NewMatchData(code).release();
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  if (!context) throw std::bad_alloc();
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  m_Context = context;
  // Without a JIT (or with it switched off) the interpreter runs the same pattern.
  m_Jitted = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
}

TagRegex::~TagRegex() {
  pcre2_match_context_free(static_cast<pcre2_match_context*>(m_Context));
  pcre2_match_data_free(static_cast<pcre2_match_data*>(m_MatchData));
  pcre2_code_free(Code(m_Code));
}

// Call only after a successful run on the same `text`, since the offsets are turned into views of
// it.
TagMatch TagRegex::MatchOf(const void* matchData, std::u16string_view text) {
  auto* data = static_cast<pcre2_match_data*>(const_cast<void*>(matchData));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  const std::size_t groups = pcre2_get_ovector_count(data);
  TagMatch m;
  m.Start = ovector[0];
  m.End = ovector[1];
  // Pair g sits at ovector[2g] and ovector[2g + 1]. A pattern with two groups has three pairs, so
  // Groups[3] stays empty.
  for (std::size_t g = 0; g <= TagMatch::kMaxGroups && g < groups; ++g) {
    const std::size_t from = ovector[2 * g], to = ovector[2 * g + 1];
    if (from != PCRE2_UNSET) m.Groups[g] = text.substr(from, to - from);  // an unset group stays empty
  }
  return m;
}

void TagRegex::MatchesInto(std::u16string_view text, std::vector<TagMatch>& out) const {
  out.clear();
  auto* data = static_cast<pcre2_match_data*>(m_MatchData);
  std::size_t at = 0;
  // `<=` lets an empty match be found at the very end of the text. For a* on "baa" the matches are
  // [0,0), [1,3) and [3,3); then `at` becomes 4 and the loop stops.
  while (at <= text.size()) {
    // The whole text is passed with a start offset instead of a cut-off tail, so positions stay
    // absolute and lookbehind can see what precedes `at`.
    if (!RunAt(Code(m_Code), m_Jitted, static_cast<pcre2_match_context*>(m_Context), m_Pattern, data, text, at)) break;
    out.push_back(MatchOf(data, text));
    const TagMatch& m = out.back();
    at = m.End > m.Start ? m.End : m.End + 1;
  }
}

std::optional<TagMatch> TagRegex::Find(std::u16string_view text, std::size_t from) const {
  // Starting exactly at the end is allowed, as an empty match is still possible there.
  if (from > text.size()) return std::nullopt;
  // A block per call is what lets searches overlap across threads, at the price of an allocation
  // each time.
  auto data = NewMatchData(Code(m_Code));
  if (!RunAt(Code(m_Code), m_Jitted, static_cast<pcre2_match_context*>(m_Context), m_Pattern, data.get(), text, from)) return std::nullopt;
  return MatchOf(data.get(), text);
}

std::vector<TagMatch> TagRegex::Matches(std::u16string_view text) const {
  std::vector<TagMatch> matches;
  MatchesInto(text, matches);
  return matches;
}
