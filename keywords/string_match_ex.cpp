#include "keywords/string_match_ex.h"

#include <sys/mman.h>  // mmap, madvise

#include <algorithm>
#include <cstdint>

#include "keywords/fast_tables.h"
#include "keywords/file_rows.h"

namespace {

using Tables = BaseMatchEx::FastTables;

// The two forms the scan runs over, with one interface: a built matcher's
// derived tables, and a loaded one's rows where the file holds them.
//   Code(c)            character number, 0 = none
//   Step(s, t, next)   an ordinary transition (never from the root)
//   First(t)           the state after a miss (the root when there is none)
//   IsRoot, HasResults, HasWildcard, Wildcard(s)
//   FirstLen(s)        length of the first result, 0 = none
//   EachLen(s, f)      f(length) for every result in order
class TableAutomaton {
 public:
  using State = Tables::State;
  explicit TableAutomaton(const Tables& ft, const std::int32_t* wildcard) : m_ft(ft), m_wildcard(wildcard) {}

  [[nodiscard]] std::uint16_t Code(char16_t c) const noexcept { return m_ft.code[c]; }
  [[nodiscard]] State Root() const noexcept { return m_ft.firstRow[0]; }
  bool Step(State s, std::uint16_t t, State& next) const noexcept { return m_ft.Next(s, t, next); }
  [[nodiscard]] State First(std::uint16_t t) const noexcept { return m_ft.firstRow[t]; }
  [[nodiscard]] static bool IsRoot(State s) noexcept { return s.node == 0; }
  [[nodiscard]] static bool HasResults(State s) noexcept { return (s.word & Tables::kResults) != 0; }
  [[nodiscard]] static bool HasWildcard(State s) noexcept { return (s.word & Tables::kWildcard) != 0; }
  [[nodiscard]] State Wildcard(State s) const noexcept { return StateOf(m_wildcard[s.node]); }
  [[nodiscard]] State StateOf(std::int32_t node) const noexcept {
    return {static_cast<std::uint32_t>(node), m_ft.wordOfNode[static_cast<std::size_t>(node)]};
  }
  [[nodiscard]] std::size_t FirstLen(State s) const noexcept {
    return static_cast<std::size_t>(m_ft.info[s.node].firstLen);
  }
  template <typename F>
  void EachLen(State s, F&& f) const {
    const Tables::Info& in = m_ft.info[s.node];
    for (std::int32_t r = in.resBegin; r < in.resEnd; ++r) f(static_cast<std::size_t>(m_ft.resLen[static_cast<std::size_t>(r)]));
  }

 private:
  const Tables& m_ft;
  const std::int32_t* m_wildcard;
};

class RowAutomaton {
 public:
  using State = std::uint32_t;  // the node
  RowAutomaton(const FileRows& rows, const std::uint16_t* dict, const std::int32_t* firstIndex,
               const std::int32_t* wildcard, const std::int32_t* end, const std::int32_t* resultIndex,
               const int* keywordLength)
      : m_rows(rows), m_dict(dict), m_firstIndex(firstIndex), m_wildcard(wildcard), m_end(end),
        m_resultIndex(resultIndex), m_keywordLength(keywordLength) {}

  [[nodiscard]] std::uint16_t Code(char16_t c) const noexcept { return m_dict[c]; }
  [[nodiscard]] static State Root() noexcept { return 0; }
  bool Step(State p, std::uint16_t t, State& next) const noexcept { return p != 0 && m_rows.Lookup(p, t, next); }
  [[nodiscard]] State First(std::uint16_t t) const noexcept { return static_cast<State>(m_firstIndex[t]); }
  [[nodiscard]] static bool IsRoot(State p) noexcept { return p == 0; }
  [[nodiscard]] bool HasResults(State p) const noexcept { return (m_rows.At(p).countFlags & FileRows::kResults) != 0; }
  [[nodiscard]] bool HasWildcard(State p) const noexcept { return (m_rows.At(p).countFlags & FileRows::kWildcard) != 0; }
  [[nodiscard]] State Wildcard(State p) const noexcept { return static_cast<State>(m_wildcard[p]); }
  [[nodiscard]] std::size_t FirstLen(State p) const noexcept { return m_rows.At(p).firstLen; }
  template <typename F>
  void EachLen(State p, F&& f) const {
    for (std::int32_t r = m_end[p]; r < m_end[p + 1]; ++r)
      f(static_cast<std::size_t>(m_keywordLength[m_resultIndex[r]]));
  }

 private:
  const FileRows& m_rows;
  const std::uint16_t* m_dict;
  const std::int32_t* m_firstIndex;
  const std::int32_t* m_wildcard;
  const std::int32_t* m_end;
  const std::int32_t* m_resultIndex;
  const int* m_keywordLength;
};

// The scan shared by the five operations. Op supplies
//   bool Main(a, state, i)   report at the node reached by the main scan
//                            (called only when it has results); true stops
//   bool Probe(a, state, i)  report at a node reached inside a wildcard
//                            probe; true ends the probe and the search
template <typename A, typename Op>
class Scanner {
 public:
  Scanner(const A& a, std::u16string_view text, Op& op) : m_a(a), m_text(text), m_op(op) {}

  void Run() {
    const std::size_t n = m_text.size();
    const char16_t* text = m_text.data();
    const typename A::State root = m_a.Root();
    typename A::State s = root;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t t = m_a.Code(text[i]);
      if (t == 0) {
        s = root;
        continue;
      }
      typename A::State next;
      if (m_a.Step(s, t, next)) {
        s = next;
      } else {
        if (m_a.HasWildcard(s) && Probe(i + 1, m_a.Wildcard(s))) return;
        s = m_a.First(t);
        if (A::IsRoot(s)) continue;
      }
      if (m_a.HasResults(s) && m_op.Main(m_a, s, i)) return;
    }
  }

 private:
  // A probe follows ordinary transitions only, reports after each one, and
  // where a transition fails either ends or continues as the nested probe of
  // the wildcard target (the nested probe's outcome is this probe's, so a
  // loop does what recursion would without its depth).
  bool Probe(std::size_t j, typename A::State q) {
    for (std::size_t i = j; i < m_text.size(); ++i) {
      const std::uint16_t t = m_a.Code(m_text[i]);
      if (t == 0) return false;
      typename A::State next;
      if (m_a.Step(q, t, next)) {
        q = next;
        if (m_op.Probe(m_a, q, i)) return true;
        continue;
      }
      if (!m_a.HasWildcard(q)) return false;
      q = m_a.Wildcard(q);
    }
    return false;
  }

  const A& m_a;
  std::u16string_view m_text;
  Op& m_op;
};

// Runs op over whichever form the matcher holds.
template <typename Op>
void ScanWith(const BaseMatchEx::SearchForm& form, std::u16string_view text, Op& op) {
  if (form.fast) {
    const TableAutomaton a(*form.fast, form.wildcard);
    Scanner<TableAutomaton, Op>(a, text, op).Run();
  } else if (form.rows) {
    const RowAutomaton a(*form.rows, form.dict, form.firstIndex, form.wildcard, form.end, form.resultIndex,
                         form.keywordLength);
    Scanner<RowAutomaton, Op>(a, text, op).Run();
  }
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
template <typename A>
std::size_t FirstFit(const A& a, typename A::State s, std::size_t i) {
  const std::size_t len = a.FirstLen(s);
  return len <= i + 1 ? len : 0;
}

// What each operation does where a keyword ends (Main: the main scan; Probe:
// inside a wildcard probe); true stops the search.

// An operation whose probe does what its main scan does, where a keyword ends there.
template <class Op>
struct ProbeAsMain {
  template <typename A>
  bool Probe(const A& a, typename A::State s, std::size_t i) {
    return a.HasResults(s) && static_cast<Op&>(*this).Main(a, s, i);
  }
};

struct FindFirstOp : ProbeAsMain<FindFirstOp> {
  std::optional<std::pair<std::size_t, std::size_t>> found;
  template <typename A>
  bool Main(const A& a, typename A::State s, std::size_t i) {
    const std::size_t len = FirstFit(a, s, i);
    if (len == 0) return false;
    found.emplace(i + 1 - len, len);
    return true;
  }
};

struct FindAllOp : ProbeAsMain<FindAllOp> {
  const std::function<void(std::size_t, std::size_t)>& report;
  template <typename A>
  bool Main(const A& a, typename A::State s, std::size_t i) {
    a.EachLen(s, [&](std::size_t len) {
      if (len <= i + 1) report(i + 1 - len, len);
    });
    return false;
  }
};

// The fit test is not applied in the main scan.
struct ContainsOp {
  bool found = false;
  template <typename A>
  bool Main(const A&, typename A::State, std::size_t) {
    return found = true;
  }
  template <typename A>
  bool Probe(const A& a, typename A::State s, std::size_t i) {
    return a.HasResults(s) && FirstFit(a, s, i) != 0 && (found = true);
  }
};

struct ReplaceOp : ProbeAsMain<ReplaceOp> {
  char16_t* out;
  char16_t with;
  template <typename A>
  bool Main(const A& a, typename A::State s, std::size_t i) {
    const std::size_t len = FirstFit(a, s, i);
    for (std::size_t k = i + 1 - len; k <= i && len; ++k) out[k] = with;
    return false;
  }
};

struct MaskOp : ProbeAsMain<MaskOp> {
  const std::function<void(std::size_t, std::size_t)>& report;
  template <typename A>
  bool Main(const A& a, typename A::State s, std::size_t i) {
    if (const std::size_t len = FirstFit(a, s, i)) report(i + 1 - len, len);
    return false;
  }
};

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> StringMatchEx::FindFirstAt(std::u16string_view text) const {
  FindFirstOp op{{}, std::nullopt};
  ScanWith(Form(), text, op);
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
  FindAllOp op{{}, onMatch};
  ScanWith(Form(), text, op);
}

bool StringMatchEx::ContainsAny(std::u16string_view text) const {
  ContainsOp op;
  ScanWith(Form(), text, op);
  return op.found;
}

std::u16string StringMatchEx::Replace(std::u16string_view text, char16_t replaceChar) const {
  std::u16string result(text);
  ReplaceOp op{{}, result.data(), replaceChar};
  ScanWith(Form(), text, op);
  return result;
}

void StringMatchEx::MaskedRanges(std::u16string_view text,
                                 const std::function<void(std::size_t start, std::size_t length)>& onRange) const {
  MaskOp op{{}, onRange};
  ScanWith(Form(), text, op);
}

std::u16string StringMatchEx::Replace_Reverse(std::u16string_view text, char16_t replaceChar) const {
  std::u16string result(text);
  if (!IsBuilt()) return result;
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
