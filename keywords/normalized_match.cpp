/*
 * Normalises text and keywords through the same two 65536-entry tables, matches exactly on the
 * result and maps each hit back to the original text. The constructor fills the tables once;
 * SetKeywords and SetWhitelist pass their words through them into two separate matchers. A search
 * normalises its text, marks the characters covered by whitelisted words if there are some, and
 * discards hits that are fully covered. Positions from either matcher index the normalised text,
 * so they must go through Scan::Original before they are used on the caller's text.
 */
#include "keywords/normalized_match.h"

#include <opencc.h>  // traditional -> simplified tables

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/utf.h"
#include "keywords/keyword_error.h"

namespace {

// Capitals sit a fixed distance below their small letters within each block: 0x20 for most, 0x50
// for U+0400..U+040F. U+00D7 is the multiplication sign and U+03A2 is unassigned, so both are left
// as they are.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
  return c;
}

// The full-width forms run parallel to ASCII at a distance of 0xFEE0: U+FF21 gives 0x41, "A".
char16_t HalfWidth(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFEE0);
  if (c == 0x3000) return u' ';
  return c;
}

// Traditional -> simplified for every BMP ideograph that OpenCC turns into
// exactly one character: all of them converted in one call, one per line,
// so no phrase spans two.
void ApplyTraditional(const std::string& config, std::vector<char16_t>& map) {
  const opencc_t cc = opencc_open(config.c_str());
  // OpenCC reports a failed open as -1 cast to the handle type, not as null, so a null test would
  // miss it.
  if (cc == reinterpret_cast<opencc_t>(-1))
    throw std::runtime_error("cannot load the OpenCC conversion \"" + config + "\": " + opencc_error() +
                             " (install Debian's libopencc-data)");
  // Closes the converter on every way out, including the throws below.
  std::unique_ptr<void, int (*)(opencc_t)> guard(cc, opencc_close);
  std::vector<char16_t> from;
  for (char32_t c = 0x3400; c <= 0x9FFF; ++c) from.push_back(static_cast<char16_t>(c));
  for (char32_t c = 0xF900; c <= 0xFAFF; ++c) from.push_back(static_cast<char16_t>(c));
  std::u16string lines;
  for (char16_t c : from) {
    lines += c;
    lines += u'\n';
  }
  const std::string in = Utf16ToUtf8(lines);
  char* converted = opencc_convert_utf8(cc, in.data(), in.size());
  if (!converted) throw std::runtime_error(std::string("OpenCC conversion failed: ") + opencc_error());
  const std::u16string out = Utf8ToUtf16(converted);
  opencc_convert_utf8_free(converted);
  std::size_t pos = 0;
  // Line n of the output belongs to from[n], so both are walked in step. A line that is not
  // exactly one code unit leaves its character mapped to itself, and so does running out of lines.
  for (char16_t c : from) {
    const std::size_t nl = out.find(u'\n', pos);
    if (nl == std::u16string::npos) break;
    if (nl == pos + 1 && !IsSurrogate(out[pos])) map[c] = out[pos];
    pos = nl + 1;
  }
}

bool InRanges(char16_t c, std::initializer_list<std::pair<char16_t, char16_t>> ranges) {
  for (const auto& [lo, hi] : ranges)
    if (c >= lo && c <= hi) return true;
  return false;
}

}  // namespace

std::u16string KeywordNormalizer::DefaultFillers() {
  std::u16string out;
  // Starts at 1 because U+0000 is the wildcard. The counter is 32 bits wide because a char16_t
  // would wrap to 0 before reaching 0x10000 and the loop would not end.
  for (char32_t u = 1; u < 0x10000; ++u) {
    const auto c = static_cast<char16_t>(u);
    const bool ascii = u < 0x80 && !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
    // The three exceptions, U+00AA, U+00B5 and U+00BA, are letters and so stay matchable. The
    // signs U+00D7 and U+00F7 lie above this range and are added separately below.
    const bool latin1 = u >= 0x80 && u <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA;
    const bool wide = InRanges(c, {{0x2000, 0x206F},   // general punctuation, zero-width characters
                                   {0x2190, 0x21FF},   // arrows
                                   {0x2500, 0x27BF},   // box drawing, shapes, symbols, dingbats
                                   {0x3000, 0x3004},   // CJK punctuation (not 々 〆 〇)
                                   {0x3008, 0x303F},
                                   {0x30FB, 0x30FB},   // katakana middle dot
                                   {0xFE10, 0xFE1F},   // vertical forms
                                   {0xFE30, 0xFE6F},   // compatibility and small forms
                                   {0xFEFF, 0xFEFF},   // zero-width no-break space
                                   {0xFF01, 0xFF0F},   // full-width punctuation
                                   {0xFF1A, 0xFF20},
                                   {0xFF3B, 0xFF40},
                                   {0xFF5B, 0xFF65},
                                   {0xFFE0, 0xFFEE}});
    if (ascii || latin1 || wide || c == 0x00D7 || c == 0x00F7) out += c;
  }
  return out;
}

KeywordNormalizer::KeywordNormalizer(Settings settings) : m_map(65536), m_drop(65536, 0) {
  // Starts as the identity, so characters OpenCC does not change, or all of them when Traditional
  // is off, pass through the table unaltered.
  std::vector<char16_t> simplified(65536);
  for (std::size_t c = 0; c < 65536; ++c) simplified[c] = static_cast<char16_t>(c);
  if (settings.Traditional) ApplyTraditional(settings.OpenCCConfig, simplified);
  // The order matters: width comes before case so that full-width capitals fold too. U+FF21
  // becomes 0x41, then 0x61. The simplified table is read last, with the character the earlier
  // steps produced.
  for (std::size_t u = 0; u < 65536; ++u) {
    char16_t c = static_cast<char16_t>(u);
    if (settings.FullWidth) c = HalfWidth(c);
    if (settings.FoldCase) c = FoldCase(c);
    m_map[u] = simplified[c];
  }
  if (settings.SkipFillers) {
    const std::u16string fillers = settings.Fillers.empty() ? DefaultFillers() : settings.Fillers;
    // U+0000 is never marked, here or in the loop below, which starts at 1. Surrogates are skipped
    // as well, so half of a pair is never dropped.
    for (char16_t f : fillers)
      if (f != 0 && !IsSurrogate(f)) m_drop[f] = 1;
    // A character that becomes a filler is one (full-width punctuation).
    for (std::size_t u = 1; u < 65536; ++u)
      if (m_drop[m_map[u]] && !IsSurrogate(static_cast<char16_t>(u))) m_drop[u] = 1;
  }
}

void KeywordNormalizer::Normalize(std::u16string_view text, Text& out) const {
  // Every character is written and a filler's slot is simply reused: no
  // branch per character.
  out.Normalized.resize(text.size());
  out.Origin.resize(text.size());
  char16_t* normalized = out.Normalized.data();
  std::uint32_t* origin = out.Origin.data();
  std::size_t k = 0;
  // k never passes i, so the writes stay inside the buffers. For "a.B" the "." is written to slot
  // 1 but k stays at 1, and "B" overwrites it: the result is "ab" with Origin {0, 2}.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    normalized[k] = m_map[c];
    origin[k] = static_cast<std::uint32_t>(i);
    k += 1 - m_drop[c];
  }
  out.Normalized.resize(k);
  out.Origin.resize(k);
}

// Fillers are removed from keywords as well, since normalised text no longer contains them and a
// keyword that kept one could not match. The wildcard bypasses both tables.
std::u16string KeywordNormalizer::Keyword(std::u16string_view expanded) const {
  std::u16string out;
  for (char16_t c : expanded)
    if (c == BaseMatch::kWildcard || !m_drop[c]) out += c == BaseMatch::kWildcard ? c : m_map[c];
  return out;
}

// ---- NormalizedMatch ----

struct NormalizedMatch::Scan {
  KeywordNormalizer::Text text;
  std::vector<std::uint8_t> white;  // per normalised character: inside a whitelisted word
  // Every character must be covered; a hit that only partly overlaps a whitelisted word still
  // counts. white is empty when no whitelist is set, and then nothing is exempt.
  [[nodiscard]] bool Whitelisted(std::size_t start, std::size_t length) const {
    if (white.empty()) return false;
    return std::all_of(white.begin() + static_cast<std::ptrdiff_t>(start),
                       white.begin() + static_cast<std::ptrdiff_t>(start + length), [](std::uint8_t w) { return w; });
  }
  // The original span of normalised [start, start + length).
  [[nodiscard]] std::pair<std::size_t, std::size_t> Original(std::size_t start, std::size_t length) const {
    const std::size_t from = text.Origin[start];
    return {from, text.Origin[start + length - 1] + 1 - from};
  }
};

NormalizedMatch::NormalizedMatch(KeywordNormalizer::Settings settings) : m_normalizer(std::move(settings)) {}

// Normalised keywords as verbatim patterns: the characters the pattern
// language reads are escaped and the wildcard written as ".".
std::vector<std::u16string> NormalizedMatch::NormalizedKeywords(const std::vector<std::u16string>& patterns,
                                                                bool expand) const {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // m_limit is read at this point, so SetExpansionLimit has to be called before SetKeywords to
    // affect it. Whitelist words are not expanded and are taken literally.
    const std::vector<std::u16string> expanded =
        expand ? BaseMatch::ExpandKeyword(patterns[i], m_limit) : std::vector<std::u16string>{patterns[i]};
    for (const std::u16string& k : expanded) {
      const std::u16string n = m_normalizer.Keyword(k);
      // The search also returns npos for an empty string, so this one test catches keywords made
      // only of fillers as well as those made only of wildcards.
      if (n.find_first_not_of(BaseMatch::kWildcard) == std::u16string::npos)
        throw KeywordUnusableError("keyword " + std::to_string(i) + " \"" + Utf16ToUtf8(patterns[i]) +
                                       "\" normalises to nothing that can be matched (only fillers or wildcards)",
                                   i);
      std::u16string escaped;
      for (char16_t c : n) {
        if (c == BaseMatch::kWildcard) {
          escaped += u'.';
          continue;
        }
        // The result is parsed as a pattern again by StringMatchEx. With SkipFillers off, the word
        // "a?" reaches this point intact and must become "a\?" to keep its literal meaning.
        if (c == u'(' || c == u'.' || c == u'?' || c == u'[' || c == u'\\') escaped += u'\\';
        escaped += c;
      }
      out.push_back(std::move(escaped));
    }
  }
  return out;
}

// The new matcher is built in a local and moved in at the end, so a pattern that throws leaves the
// previous keywords working.
void NormalizedMatch::SetKeywords(const std::vector<std::u16string>& patterns) {
  StringMatchEx m;
  m.SetKeywords(NormalizedKeywords(patterns, true));
  m_keywords = std::move(m);
}

// An empty list removes the whitelist: the fresh matcher replaces the old one and the flag goes
// false. The flag is set last, after everything that can throw on a bad word.
void NormalizedMatch::SetWhitelist(const std::vector<std::u16string>& words) {
  StringMatchEx m;
  if (!words.empty()) m.SetKeywords(NormalizedKeywords(words, false));
  m_whitelist = std::move(m);
  m_hasWhitelist = !words.empty();
}

NormalizedMatch::Scan NormalizedMatch::Prepare(std::u16string_view text) const {
  Scan s;
  m_normalizer.Normalize(text, s.text);
  if (m_hasWhitelist) {
    // Sized to the normalised text before the scan, because the callback writes by normalised
    // position. Overlapping words simply set the same marks again.
    s.white.assign(s.text.Normalized.size(), 0);
    m_whitelist.FindAll(s.text.Normalized, [&](std::size_t start, std::size_t length) {
      std::fill_n(s.white.begin() + static_cast<std::ptrdiff_t>(start), length, std::uint8_t{1});
    });
  }
  return s;
}

void NormalizedMatch::FindAll(std::u16string_view text,
                              const std::function<void(std::size_t start, std::size_t length)>& onMatch) const {
  const Scan s = Prepare(text);
  m_keywords.FindAll(s.text.Normalized, [&](std::size_t start, std::size_t length) {
    if (s.Whitelisted(start, length)) return;
    const auto [from, count] = s.Original(start, length);
    onMatch(from, count);
  });
}

std::vector<std::u16string> NormalizedMatch::FindAll(std::u16string_view text) const {
  std::vector<std::u16string> out;
  // The pieces are cut from the original text, so keyword "bad" found in "B.A.D" is returned as
  // "B.A.D".
  FindAll(text, [&](std::size_t start, std::size_t length) { out.emplace_back(text.substr(start, length)); });
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> NormalizedMatch::FindFirstAt(std::u16string_view text) const {
  const Scan s = Prepare(text);
  std::optional<std::pair<std::size_t, std::size_t>> at;
  if (!m_hasWhitelist) {
    at = m_keywords.FindFirstAt(s.text.Normalized);
  } else {
    // The callback has no way to stop the scan, so later hits are ignored once at is set. at holds
    // normalised positions in both branches and is converted once, at the end.
    m_keywords.FindAll(s.text.Normalized, [&](std::size_t start, std::size_t length) {
      if (!at && !s.Whitelisted(start, length)) at.emplace(start, length);
    });
  }
  if (!at) return std::nullopt;
  return s.Original(at->first, at->second);
}

std::optional<std::u16string> NormalizedMatch::FindFirst(std::u16string_view text) const {
  const auto at = FindFirstAt(text);
  if (!at) return std::nullopt;
  return std::u16string(text.substr(at->first, at->second));
}

bool NormalizedMatch::ContainsAny(std::u16string_view text) const {
  // Without a whitelist any hit settles the answer, so the matcher's own test is enough. With one,
  // a hit may be exempt, so the hits have to be filtered through FindAll.
  if (!m_hasWhitelist) {
    KeywordNormalizer::Text t;
    m_normalizer.Normalize(text, t);
    return m_keywords.ContainsAny(t.Normalized);
  }
  bool found = false;
  FindAll(text, [&](std::size_t, std::size_t) { found = true; });
  return found;
}

std::u16string NormalizedMatch::Replace(std::u16string_view text, char16_t replaceChar) const {
  const Scan s = Prepare(text);
  std::u16string out(text);
  m_keywords.MaskedRanges(s.text.Normalized, [&](std::size_t start, std::size_t length) {
    if (s.Whitelisted(start, length)) return;
    // For "x b.a.d" and keyword "bad", normalised start 1 and length 3 become from 2 and count 5,
    // so the dots inside are overwritten too and the text keeps its length.
    const auto [from, count] = s.Original(start, length);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(from), count, replaceChar);
  });
  return out;
}

std::u16string NormalizedMatch::Replace_Reverse(std::u16string_view text, char16_t replaceChar) const {
  const Scan s = Prepare(text);
  // Indexed by original position, unlike Scan::white, because the final loop walks the original
  // text.
  std::vector<std::uint8_t> keep(text.size(), 0);
  auto cover = [&](std::size_t start, std::size_t length) {
    const auto [from, count] = s.Original(start, length);
    std::fill_n(keep.begin() + static_cast<std::ptrdiff_t>(from), count, std::uint8_t{1});
  };
  m_keywords.MaskedRanges(s.text.Normalized, cover);
  // Whitelisted words are kept just as keywords are, so hits need no Whitelisted test here. Only
  // uncovered characters that IsChinese accepts are replaced; everything else stays.
  if (m_hasWhitelist) m_whitelist.FindAll(s.text.Normalized, cover);
  std::u16string out(text);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!keep[i] && StringMatchEx::IsChinese(out[i])) out[i] = replaceChar;
  return out;
}
