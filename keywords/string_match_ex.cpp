#include "keywords/string_match_ex.h"

#include <sys/mman.h>  // mmap, madvise

#include <algorithm>
#include <cstdint>

#include "keywords/fast_tables.h"

namespace {

using Tables = BaseMatchEx::FastTables;

// The scan shared by the five operations. Op supplies
//   bool Main(state, i)   report at the node reached by the main scan (called
//                         only when it has results); true stops the search
//   bool Probe(state, i)  report at a node reached inside a wildcard probe;
//                         true ends the probe and the search
template <typename Op>
class Scanner {
 public:
  Scanner(const Tables& ft, const std::int32_t* wildcard, std::u16string_view text, Op& op)
      : m_ft(ft), m_wildcard(wildcard), m_text(text), m_op(op) {}

  void Run() {
    const std::uint16_t* code = m_ft.code.data();
    const Tables::State* firstRow = m_ft.firstRow.data();
    const std::size_t n = m_text.size();
    const char16_t* text = m_text.data();
    const Tables::State root = firstRow[0];
    Tables::State s = root;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t t = code[text[i]];
      if (t == 0) {
        s = root;
        continue;
      }
      Tables::State next;
      if (m_ft.Next(s, t, next)) {
        s = next;
      } else {
        if ((s.word & Tables::kWildcard) && Probe(i + 1, m_wildcard[s.node])) return;
        s = firstRow[t];
      }
      if ((s.word & Tables::kResults) && m_op.Main(s, i)) return;
    }
  }

 private:
  // A probe follows ordinary transitions only, reports after each one, and
  // where a transition fails either ends or continues as the nested probe of
  // the wildcard target (the nested probe's outcome is this probe's, so a
  // loop does what recursion would without its depth).
  bool Probe(std::size_t j, std::int32_t node) {
    Tables::State q{static_cast<std::uint32_t>(node), m_ft.wordOfNode[static_cast<std::size_t>(node)]};
    for (std::size_t i = j; i < m_text.size(); ++i) {
      const std::uint16_t t = m_ft.code[m_text[i]];
      if (t == 0) return false;
      Tables::State next;
      if (m_ft.Next(q, t, next)) {
        q = next;
        if (m_op.Probe(q, i)) return true;
        continue;
      }
      if (!(q.word & Tables::kWildcard)) return false;
      const auto target = static_cast<std::size_t>(m_wildcard[q.node]);
      q = {static_cast<std::uint32_t>(target), m_ft.wordOfNode[target]};
    }
    return false;
  }

  const Tables& m_ft;
  const std::int32_t* m_wildcard;
  std::u16string_view m_text;
  Op& m_op;
};

template <typename Op>
void Scan(const Tables& ft, const std::vector<std::int32_t>& wildcard, std::u16string_view text, Op& op) {
  Scanner<Op>(ft, wildcard.data(), text, op).Run();
}

// Grows a result list that is full. Past a few megabytes the new block is
// asked to be backed by huge pages before it is touched: a text that is
// almost all keywords yields millions of occurrences, and faulting their
// storage in 4 KiB at a time would cost more than finding them.
template <typename T>
void Grow(std::vector<T>& v) {
  const std::size_t capacity = std::max<std::size_t>(256, v.capacity() * 2);
  v.reserve(capacity);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const std::size_t bytes = capacity * sizeof(T);
  if (bytes >= 2 * kHuge) {
    const auto from = (reinterpret_cast<std::uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(v.data()) + bytes) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

// Length of the first result of the node of state s when it starts inside
// the text at or before i, else 0.
inline std::size_t FirstFit(const Tables& ft, Tables::State s, std::size_t i) {
  const auto len = static_cast<std::size_t>(ft.info[s.node].firstLen);
  return len <= i + 1 ? len : 0;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> StringMatchEx::FindFirstAt(std::u16string_view text) const {
  if (!m_fast) return std::nullopt;
  struct Op {
    const Tables& ft;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    bool Main(Tables::State s, std::size_t i) {
      const std::size_t len = FirstFit(ft, s, i);
      if (len == 0) return false;
      found.emplace(i + 1 - len, len);
      return true;
    }
    bool Probe(Tables::State s, std::size_t i) { return (s.word & Tables::kResults) && Main(s, i); }
  } op{*m_fast, std::nullopt};
  Scan(*m_fast, _wildcard, text, op);
  return op.found;
}

std::optional<std::u16string> StringMatchEx::FindFirst(std::u16string_view text) const {
  const auto at = FindFirstAt(text);
  if (!at) return std::nullopt;
  return std::u16string(text.substr(at->first, at->second));
}

std::vector<std::u16string> StringMatchEx::FindAll(std::u16string_view text) const {
  std::vector<std::u16string> result;
  FindAll(text, [&](std::size_t start, std::size_t length) {
    if (result.size() == result.capacity()) Grow(result);
    result.emplace_back(text.substr(start, length));
  });
  return result;
}

void StringMatchEx::FindAll(std::u16string_view text,
                            const std::function<void(std::size_t start, std::size_t length)>& onMatch) const {
  if (!m_fast) return;
  struct Op {
    const Tables& ft;
    const std::function<void(std::size_t, std::size_t)>& report;
    bool Main(Tables::State s, std::size_t i) {
      const Tables::Info& in = ft.info[s.node];
      for (std::int32_t r = in.resBegin; r < in.resEnd; ++r) {
        const auto len = static_cast<std::size_t>(ft.resLen[static_cast<std::size_t>(r)]);
        if (len <= i + 1) report(i + 1 - len, len);
      }
      return false;
    }
    bool Probe(Tables::State s, std::size_t i) { return (s.word & Tables::kResults) && Main(s, i); }
  } op{*m_fast, onMatch};
  Scan(*m_fast, _wildcard, text, op);
}

bool StringMatchEx::ContainsAny(std::u16string_view text) const {
  if (!m_fast) return false;
  struct Op {
    const Tables& ft;
    bool found = false;
    bool Main(Tables::State, std::size_t) { return found = true; }
    bool Probe(Tables::State s, std::size_t i) {
      return (s.word & Tables::kResults) && FirstFit(ft, s, i) != 0 && (found = true);
    }
  } op{*m_fast};
  Scan(*m_fast, _wildcard, text, op);
  return op.found;
}

std::u16string StringMatchEx::Replace(std::u16string_view text, char16_t replaceChar) const {
  std::u16string result(text);
  if (!m_fast) return result;
  struct Op {
    const Tables& ft;
    char16_t* out;
    char16_t with;
    bool Main(Tables::State s, std::size_t i) {
      const std::size_t len = FirstFit(ft, s, i);
      for (std::size_t k = i + 1 - len; k <= i && len; ++k) out[k] = with;
      return false;
    }
    bool Probe(Tables::State s, std::size_t i) { return (s.word & Tables::kResults) && Main(s, i); }
  } op{*m_fast, result.data(), replaceChar};
  Scan(*m_fast, _wildcard, text, op);
  return result;
}

void StringMatchEx::MaskedRanges(std::u16string_view text,
                                 const std::function<void(std::size_t start, std::size_t length)>& onRange) const {
  if (!m_fast) return;
  struct Op {
    const Tables& ft;
    const std::function<void(std::size_t, std::size_t)>& report;
    bool Main(Tables::State s, std::size_t i) {
      if (const std::size_t len = FirstFit(ft, s, i)) report(i + 1 - len, len);
      return false;
    }
    bool Probe(Tables::State s, std::size_t i) { return (s.word & Tables::kResults) && Main(s, i); }
  } op{*m_fast, onRange};
  Scan(*m_fast, _wildcard, text, op);
}

std::u16string StringMatchEx::Replace_Reverse(std::u16string_view text, char16_t replaceChar) const {
  std::u16string result(text);
  if (!m_fast) return result;
  // A flag per position answers "is i in the mask list" in O(1); the list's
  // repeats change nothing.
  std::vector<std::uint8_t> masked(text.size(), 0);
  MaskedRanges(text, [&](std::size_t start, std::size_t length) {
    std::fill_n(masked.begin() + static_cast<std::ptrdiff_t>(start), length, std::uint8_t{1});
  });
  for (std::size_t i = 0; i < result.size(); ++i)
    if (!masked[i] && IsChinese(result[i])) result[i] = replaceChar;
  return result;
}
