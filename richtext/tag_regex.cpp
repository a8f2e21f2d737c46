#include "richtext/tag_regex.h"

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
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n)));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const noexcept { pcre2_match_data_free(d); }
};

}  // namespace

TagRegex::TagRegex(std::u16string_view pattern) : m_Pattern(pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(Units(pattern), pattern.size(), PCRE2_DOTALL, &error, &offset, nullptr);
  if (!code)
    throw std::invalid_argument("TagRegex: pattern \"" + Utf16ToUtf8(pattern) + "\" does not compile at offset " +
                                std::to_string(offset) + ": " + ErrorText(error));
  m_Code = code;
  // Without a JIT (or with it switched off) the interpreter runs the same pattern.
  m_Jitted = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
}

TagRegex::~TagRegex() { pcre2_code_free(Code(m_Code)); }

namespace {

// One search from `from` with `data`; nullopt when nothing matches.
std::optional<TagMatch> Search(pcre2_code* code, const std::u16string& pattern, pcre2_match_data* data,
                               std::u16string_view text, std::size_t from) {
  const int rc = pcre2_match(code, Units(text), text.size(), from, 0, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0)
    throw std::runtime_error("TagRegex: search for \"" + Utf16ToUtf8(pattern) + "\" failed at position " +
                             std::to_string(from) + ": " + ErrorText(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  const std::size_t pairs = pcre2_get_ovector_count(data);
  TagMatch m;
  m.Start = ovector[0];
  m.End = ovector[1];
  for (std::size_t g = 0; g <= TagMatch::kMaxGroups && g < pairs; ++g) {
    if (ovector[2 * g] == PCRE2_UNSET) continue;  // a group that took no part stays empty
    m.Groups[g] = text.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
  }
  return m;
}

std::unique_ptr<pcre2_match_data, MatchDataDeleter> NewMatchData(pcre2_code* code) {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) throw std::bad_alloc();
  return data;
}

}  // namespace

std::optional<TagMatch> TagRegex::Find(std::u16string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  return Search(Code(m_Code), m_Pattern, NewMatchData(Code(m_Code)).get(), text, from);
}

std::vector<TagMatch> TagRegex::Matches(std::u16string_view text) const {
  std::vector<TagMatch> found;
  auto data = NewMatchData(Code(m_Code));
  std::size_t at = 0;
  while (at <= text.size()) {
    auto m = Search(Code(m_Code), m_Pattern, data.get(), text, at);
    if (!m) break;
    at = m->End > m->Start ? m->End : m->End + 1;
    found.push_back(*m);
  }
  return found;
}
