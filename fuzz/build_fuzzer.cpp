// SetKeywords from fuzz bytes (UTF-8 patterns, one per line) must either raise
// a pattern error or the empty / wildcard-only keyword error, leaving the
// matcher exactly as it was, or give a matcher that searches safely and
// survives a save and load unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf.h"
#include "fuzz/fuzz_texts.h"
#include "keywords/string_match_ex.h"

namespace {

std::string SaveToString(const StringMatchEx& m) {
  std::ostringstream out;
  m.Save(out);
  return out.str();
}

// Expansion and wildcard spreading have no cap by design, so inputs whose
// expansion could be large are skipped: an upper bound on the product of the
// alternatives counts, from a rough scan that never underestimates.
bool SmallEnough(const std::vector<std::u16string>& patterns) {
  double total = 0;
  for (const auto& p : patterns) {
    double product = 1;
    for (std::size_t i = 0; i < p.size(); ++i) {
      char16_t c = p[i];
      if (c == u'?') {
        product *= 2;
      } else if (c == u'(' || c == u'[') {
        const char16_t close = c == u'(' ? u')' : u']';
        double alternatives = 1;
        for (++i; i < p.size() && p[i] != close; ++i) {
          if (p[i] == u'\\') ++i;
          if (c == u'[' || p[i] == u'|') ++alternatives;
        }
        product *= alternatives + 1;
      }
    }
    total += product;
  }
  return total <= 512;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::u16string> patterns;
  for (std::size_t pos = 0; pos <= bytes.size();) {
    std::size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) nl = bytes.size();
    patterns.push_back(Utf8ToUtf16(bytes.substr(pos, nl - pos)));
    pos = nl + 1;
  }
  if (!SmallEnough(patterns)) return 0;

  // Kept across runs in the state {ab, a.c}, put back after each success.
  static StringMatchEx& m = *[] {
    auto* p = new StringMatchEx;
    p->SetKeywords({u"ab", u"a.c"});
    return p;
  }();
  static const std::string before = SaveToString(m);
  try {
    m.SetKeywords(patterns);
  } catch (const KeywordPatternError&) {
    if (SaveToString(m) != before) std::abort();
    return 0;
  } catch (const std::out_of_range&) {
    if (SaveToString(m) != before) std::abort();
    return 0;
  }

  // A plain expanded keyword is always contained in itself (FindFirst and
  // Replace may pass it over when the node's first keyword has leading
  // wildcards that would start before the text).
  for (const auto& p : patterns) {
    for (const auto& k : BaseMatch::ExpandKeyword(p)) {
      if (k.find(BaseMatch::kWildcard) != std::u16string::npos) continue;
      if (!m.ContainsAny(k)) std::abort();
    }
  }

  std::string saved = SaveToString(m);
  StringMatchEx loaded;
  std::istringstream in(saved);
  loaded.Load(in);
  for (const auto& text : FuzzTexts(m, data, size)) {
    auto all = m.FindAll(text);
    if (loaded.FindAll(text) != all) std::abort();
    if (loaded.FindFirst(text) != m.FindFirst(text)) std::abort();
    if (loaded.ContainsAny(text) != m.ContainsAny(text)) std::abort();
    if (loaded.Replace(text) != m.Replace(text)) std::abort();
    if (loaded.Replace_Reverse(text) != m.Replace_Reverse(text)) std::abort();
    // What FindFirst reports, FindAll and ContainsAny report too.
    if (m.FindFirst(text) && (all.empty() || !m.ContainsAny(text))) std::abort();
  }
  m.SetKeywords({u"ab", u"a.c"});
  return 0;
}
