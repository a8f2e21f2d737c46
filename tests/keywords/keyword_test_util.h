#pragma once
// Shared by the keyword engine tests: readable UTF-8 spelling of UTF-16
// texts, a matcher whose arrays can be inspected, and a plain, direct
// implementation of the searches over those arrays (no derived tables) that
// the fast scan is compared against.

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf.h"
#include "keywords/string_match_ex.h"

// "a~c" -> u"a\0c": tests write the wildcard character as ~.
inline std::u16string K(std::string_view utf8) {
  std::u16string s = Utf8ToUtf16(utf8);
  for (char16_t& c : s)
    if (c == u'~') c = u'\0';
  return s;
}

// The reverse, for readable failure output.
inline std::string S(std::u16string_view s) {
  std::u16string copy(s);
  for (char16_t& c : copy)
    if (c == u'\0') c = u'~';
  return Utf16ToUtf8(copy);
}

inline std::vector<std::string> S(const std::vector<std::u16string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(S(s));
  return out;
}

inline std::vector<std::u16string> Keys(std::initializer_list<std::string_view> utf8) {
  std::vector<std::u16string> out;
  for (auto s : utf8) out.push_back(K(s));
  return out;
}

// Opens the protected members for inspection.
class InspectMatch : public StringMatchEx {
 public:
  using BaseMatch::HasMatch;
  using BaseMatch::MatchKeywordBuild;
  using BaseMatch::BuildFirstLayerTrieNode;
  using BaseMatch::_keywordLength;
  using BaseMatch::_keywordIndex;
  using BaseMatch::_matchKeywords;
  using BaseMatch::_first;
  using BaseMatchEx::_dict;
  using BaseMatchEx::_firstIndex;
  using BaseMatchEx::_wildcard;
  using BaseMatchEx::_end;
  using BaseMatchEx::_resultIndex;
  using BaseMatchEx::NextIndex;
  using BaseMatchEx::Row;
  using BaseMatchEx::NodeCount;
  using BaseMatchEx::IntArrToByteArr;
  using BaseMatchEx::ByteArrToIntArr;
  using BaseMatchEx::ByteArrToUshortArr;

  // The compact arrays as the plain algorithm gives them: every node walks
  // its whole failure chain into a TrieNode3Ex (the build is expected to
  // produce exactly these).
  struct Arrays {
    std::vector<std::int32_t> firstIndex, wildcard, end, resultIndex, nextStart, nextValues;
    std::vector<std::uint16_t> nextKeys;
    bool operator==(const Arrays&) const = default;
  };
  // The rows rebuilt from what the matcher keeps, flattened.
  Arrays Built() const {
    Arrays a{_firstIndex, _wildcard, _end, _resultIndex, {0}, {}, {}};
    std::vector<std::uint16_t> keys;
    std::vector<std::int32_t> values;
    for (int k = 0; k < NodeCount(); ++k) {
      Row(k, keys, values);
      a.nextKeys.insert(a.nextKeys.end(), keys.begin(), keys.end());
      a.nextValues.insert(a.nextValues.end(), values.begin(), values.end());
      a.nextStart.push_back(static_cast<std::int32_t>(a.nextKeys.size()));
    }
    return a;
  }
  static Arrays ReferenceBuild(const std::vector<std::u16string>& expanded, const std::vector<std::uint16_t>& dict);

  std::string SaveToString() const {
    std::ostringstream out;
    Save(out);
    return out.str();
  }
  void LoadFromString(const std::string& bytes) {
    std::istringstream in(bytes);
    Load(in);
  }
};

// The searches exactly as the algorithm reads, straight over the arrays:
// IntDictionary lookups, recursive probes, a mask position list.
class ReferenceMatch {
 public:
  // Takes every row once: a loaded matcher keeps its rows compressed.
  explicit ReferenceMatch(const InspectMatch& m);

  std::optional<std::u16string> FindFirst(std::u16string_view text) const;
  std::vector<std::u16string> FindAll(std::u16string_view text) const;
  bool ContainsAny(std::u16string_view text) const;
  std::u16string Replace(std::u16string_view text, char16_t replaceChar = u'*') const;
  std::u16string Replace_Reverse(std::u16string_view text, char16_t replaceChar = u'*') const;

 private:
  int Number(char16_t c) const { return m_._dict[c]; }
  bool Next(int p, int t, int& q) const;
  bool HasResults(int p) const { return m_._end[p] < m_._end[p + 1]; }
  int FirstResult(int p) const { return m_._resultIndex[m_._end[p]]; }
  // Start of result x ending at i, or -1 when it does not fit.
  long Fits(int x, std::size_t i) const {
    long s = static_cast<long>(i) - m_._keywordLength[x] + 1;
    return s >= 0 ? s : -1;
  }

  std::optional<std::u16string> FindFirstProbe(std::u16string_view text, std::size_t j, int q) const;
  void FindAllProbe(std::u16string_view text, std::size_t j, int q, std::vector<std::u16string>& out) const;
  void FindAllReport(std::u16string_view text, std::size_t i, int p, std::vector<std::u16string>& out) const;
  bool ContainsAnyProbe(std::u16string_view text, std::size_t j, int q) const;
  void ReplaceProbe(std::u16string_view text, std::size_t j, int q, char16_t c, std::u16string& out) const;
  void ReverseProbe(std::u16string_view text, std::size_t j, int q, std::vector<std::size_t>& mask) const;

  const InspectMatch& m_;
  std::vector<IntDictionary> m_rows;
};
