#include "keywords/base_match_ex.h"

// Load maps the file: open, fstat, mmap, read, close.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>  // the row checks, eight entries a step
#endif

#include <algorithm>
#include <bit>  // std::endian: bulk copies on little-endian hosts
#include <cerrno>
#include <cstring>  // memcpy, memcmp, strerror
#include <fstream>
#include <iterator>
#include <numeric>
#include <span>
#include <stdexcept>

#include "keywords/build_stage.h"
#include "keywords/fast_tables.h"
#include "keywords/keyword_error.h"

BaseMatchEx::BaseMatchEx() = default;
BaseMatchEx::BaseMatchEx(BaseMatchEx&&) noexcept = default;
BaseMatchEx& BaseMatchEx::operator=(BaseMatchEx&&) noexcept = default;
BaseMatchEx::~BaseMatchEx() = default;

void BaseMatchEx::Row(int k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const {
  if (m_rows) {
    m_rows->Row(static_cast<std::size_t>(k), keys, values);
    return;
  }
  const auto from = static_cast<std::size_t>(_nextStart[static_cast<std::size_t>(k)]);
  const auto to = static_cast<std::size_t>(_nextStart[static_cast<std::size_t>(k) + 1]);
  keys.assign(_nextKeys.begin() + from, _nextKeys.begin() + to);
  values.assign(_nextValues.begin() + from, _nextValues.begin() + to);
}

IntDictionary BaseMatchEx::NextIndex(int k) const {
  std::vector<std::uint16_t> keys;
  std::vector<std::int32_t> values;
  Row(k, keys, values);
  return IntDictionary(std::move(keys), std::move(values));
}

int BaseMatchEx::CreateDict(std::u16string_view keywords, std::vector<std::uint16_t>& dict) {
  std::vector<std::uint32_t> count(65536, 0);
  std::vector<char16_t> order;  // distinct characters by first appearance
  for (char16_t c : keywords) {
    if (c == kWildcard) continue;
    if (count[c]++ == 0) order.push_back(c);
  }
  std::stable_sort(order.begin(), order.end(), [&](char16_t a, char16_t b) { return count[a] > count[b]; });
  // Alternating front/back: the most frequent characters end up in the middle.
  const std::size_t total = order.size();
  const std::size_t fronts = (total + 1) / 2;  // items 0, 2, 4, ... go to the front
  dict.assign(65536, 0);
  for (std::size_t r = 0; r < total; ++r) {
    std::size_t position = r % 2 == 0 ? fronts - 1 - r / 2 : fronts + r / 2;
    dict[order[r]] = static_cast<std::uint16_t>(position + 1);
  }
  return static_cast<int>(total);
}

// Each node's row is its own edges plus what its failure chain adds. Walking
// the chain for every node costs O(depth) per node (quadratic on
// self-overlapping keywords) and holding per-node maps of whole rows costs
// gigabytes at dictionary size; but the chain of a node's failure target is
// the rest of the node's own chain, so, in breadth-first order, a node
// inherits the already flattened row of the first target whose own walk was
// complete and merges it with what it adds itself, straight into the flat
// arrays. Only nodes behind a wildcard, whose walk stops at a depth, still
// walk (at most as many steps as there are characters before their last
// wildcard).
void BaseMatchEx::SetKeywords2(const std::vector<std::u16string>& keywords) {
  Trie trie = BuildStage("building the trie", [&] { return BuildFirstLayerTrieNode(keywords); });
  const std::size_t n = trie.Nodes.size();
  const TrieNode* root = trie.Nodes[0];

  std::vector<std::uint16_t> dict;
  std::vector<std::int32_t> wildcard;
  std::vector<std::uint16_t, BulkAllocator<std::uint16_t>> nextKeys;
  std::vector<std::int32_t, BulkAllocator<std::int32_t>> nextValues;
  std::vector<std::int32_t> nextStart;
  std::vector<std::int32_t> end;
  std::vector<std::int32_t> resultIndex;
  std::vector<std::int32_t> firstIndex;
  BuildStage("merging the transitions", [&] {
    std::u16string chars;
    chars.reserve(n);
    for (std::size_t k = 1; k < n; ++k) chars += trie.Nodes[k]->Char;
    CreateDict(chars, dict);

    wildcard.assign(n, 0);
    nextStart.assign(n + 1, 0);
    end.assign(n + 1, 0);
    // Which keys and results node k has taken so far: stamped with k + 1.
    std::vector<std::uint32_t> keyStamp(65536, 0);
    std::vector<std::uint32_t> resultStamp(keywords.size(), 0);
    std::vector<std::pair<std::uint16_t, std::int32_t>> row;
    // A node whose walk reaches the root unfiltered; its row is then complete
    // for anyone whose chain passes through it.
    auto complete = [](const TrieNode* node) { return !node->IsWildcard || node->WildcardLayer == 0; };
    for (std::size_t k = 1; k < n; ++k) {
      const TrieNode* node = trie.Nodes[k];
      const auto stamp = static_cast<std::uint32_t>(k + 1);
      const bool full = complete(node);
      std::int32_t wild = 0;
      row.clear();
      auto addEdges = [&](const TrieNode* from) {
        for (const auto& [c, child] : from->m_values) {
          const std::uint16_t key = dict[c];
          if (key == 0) {
            if (wild == 0) wild = child->Index;
          } else if (keyStamp[key] != stamp) {
            keyStamp[key] = stamp;
            row.emplace_back(key, child->Index);
          }
        }
      };
      auto addResult = [&](int x) {
        const auto ux = static_cast<std::size_t>(x);
        if (resultStamp[ux] == stamp) return;
        if (node->IsWildcard && keywords[ux].size() <= static_cast<std::size_t>(node->WildcardLayer)) return;
        resultStamp[ux] = stamp;
        resultIndex.push_back(x);
      };
      addEdges(node);
      for (int x : node->Results) addResult(x);
      const TrieNode* inherit = nullptr;
      for (const TrieNode* cur = node->Failure; cur != root && (full || cur->Layer > node->WildcardLayer);
           cur = cur->Failure) {
        if (full && complete(cur)) {
          inherit = cur;
          break;
        }
        addEdges(cur);
        for (int x : cur->Results) addResult(x);
      }
      std::sort(row.begin(), row.end());
      if (inherit) {
        const auto c = static_cast<std::size_t>(inherit->Index);
        if (wild == 0) wild = wildcard[c];
        for (std::int32_t r = end[c]; r < end[c + 1]; ++r) addResult(resultIndex[static_cast<std::size_t>(r)]);
        // Both rows are sorted: one merge, this node's own entries first.
        auto mine = row.begin();
        for (auto i = static_cast<std::size_t>(nextStart[c]); i < static_cast<std::size_t>(nextStart[c + 1]); ++i) {
          const std::uint16_t key = nextKeys[i];
          for (; mine != row.end() && mine->first < key; ++mine) {
            nextKeys.push_back(mine->first);
            nextValues.push_back(mine->second);
          }
          if (keyStamp[key] == stamp) continue;
          const std::int32_t target = nextValues[i];
          nextKeys.push_back(key);
          nextValues.push_back(target);
        }
        for (; mine != row.end(); ++mine) {
          nextKeys.push_back(mine->first);
          nextValues.push_back(mine->second);
        }
      } else {
        for (const auto& [key, target] : row) {
          nextKeys.push_back(key);
          nextValues.push_back(target);
        }
      }
      if (nextKeys.size() > 0x7FFFFFFFu || resultIndex.size() > 0x7FFFFFFFu)
        throw std::length_error("more transitions or results than 32-bit indices can hold");
      wildcard[k] = wild;
      nextStart[k + 1] = static_cast<std::int32_t>(nextKeys.size());
      end[k + 1] = static_cast<std::int32_t>(resultIndex.size());
    }
    firstIndex.assign(65536, 0);
    for (const auto& [c, child] : root->m_values)
      if (dict[c] != 0) firstIndex[dict[c]] = child->Index;
  });
  trie = Trie();

  std::vector<int> lengths;
  lengths.reserve(keywords.size());
  for (const std::u16string& s : keywords) lengths.push_back(static_cast<int>(s.size()));
  auto fast = BuildStage("deriving the search tables", [&] {
    return FastTables::Build(dict, firstIndex, nextKeys, nextValues, nextStart, wildcard, end, resultIndex, lengths);
  });

  _dict = std::move(dict);
  _firstIndex = std::move(firstIndex);
  _nextKeys = std::move(nextKeys);
  _nextValues = std::move(nextValues);
  _nextStart = std::move(nextStart);
  _wildcard = std::move(wildcard);
  _end = std::move(end);
  _resultIndex = std::move(resultIndex);
  m_rows.reset();
  m_fast = std::move(fast);
}

// ---- byte forms ----

std::vector<std::uint8_t> BaseMatchEx::IntArrToByteArr(const std::vector<std::int32_t>& intArr) {
  std::vector<std::uint8_t> out(intArr.size() * 4);
  for (std::size_t i = 0; i < intArr.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(intArr[i]);
    out[4 * i] = static_cast<std::uint8_t>(u);
    out[4 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(u >> 16);
    out[4 * i + 3] = static_cast<std::uint8_t>(u >> 24);
  }
  return out;
}

std::vector<std::uint8_t> BaseMatchEx::IntArrToByteArr(const std::vector<std::uint16_t>& intArr) {
  std::vector<std::uint8_t> out(intArr.size() * 2);
  for (std::size_t i = 0; i < intArr.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(intArr[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(intArr[i] >> 8);
  }
  return out;
}

namespace {

// Little-endian bytes to elements; a short last element gets zero high bytes.
template <typename T>
std::vector<T> FromBytes(std::span<const std::uint8_t> bytes) {
  std::vector<T> out((bytes.size() + sizeof(T) - 1) / sizeof(T), 0);
  if constexpr (std::endian::native == std::endian::little) {
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out[i / sizeof(T)] = static_cast<T>(out[i / sizeof(T)] | (static_cast<T>(bytes[i]) << (8 * (i % sizeof(T)))));
  }
  return out;
}

struct RowFaults {
  bool descending;  // some key is not above the one before it
  bool outside;     // some target is not below the node count
};

// Copies a stored row (little-endian bytes, or the row itself when it is
// already in place) and makes both checks in the same pass, eight entries a
// step where the host allows; what the fault is exactly is left to the
// caller's slow path.
RowFaults CopyRow(const std::uint8_t* fromKeys, const std::uint8_t* fromValues, std::size_t count,
                  std::uint16_t* keys, std::int32_t* values, std::uint32_t nodeCount) {
  unsigned descending = 0, outside = 0;
  std::size_t i = 0;
#ifdef __SSE2__
  // Unsigned comparisons as signed ones with the top bits flipped.
  const __m128i flip16 = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i flip32 = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i limit = _mm_set1_epi32(static_cast<int>((nodeCount - 1) ^ 0x80000000u));
  __m128i notAbove = _mm_setzero_si128(), beyond = _mm_setzero_si128();
  const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
  const auto store = [](void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); };
  // Entries w .. w + 7, and the key pairs (j, j + 1) for those j.
  const auto step = [&](std::size_t w) {
    const __m128i k = load(fromKeys + 2 * w);
    const __m128i low = load(fromValues + 4 * w), high = load(fromValues + 4 * w + 16);
    store(keys + w, k);
    store(values + w, low);
    store(values + w + 4, high);
    const __m128i before = _mm_xor_si128(k, flip16);
    const __m128i after = _mm_xor_si128(load(fromKeys + 2 * w + 2), flip16);
    notAbove = _mm_or_si128(notAbove, _mm_cmpeq_epi16(_mm_cmpgt_epi16(after, before), _mm_setzero_si128()));
    beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(_mm_xor_si128(low, flip32), limit));
    beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(_mm_xor_si128(high, flip32), limit));
  };
  if (count >= 9) {
    for (; i + 9 <= count; i += 8) step(i);
    if (i + 1 < count) step(count - 9);  // the rest, overlapping what is done
    i = count - 1;                        // only the last entry is left
  }
  descending = static_cast<unsigned>(_mm_movemask_epi8(notAbove));
  outside = static_cast<unsigned>(_mm_movemask_epi8(beyond));
#endif
  for (; i < count; ++i) {
    std::uint16_t key = 0;
    std::int32_t value = 0;
    std::memcpy(&key, fromKeys + 2 * i, 2);
    std::memcpy(&value, fromValues + 4 * i, 4);
    if (i > 0) descending |= static_cast<unsigned>(key <= keys[i - 1]);
    outside |= static_cast<unsigned>(static_cast<std::uint32_t>(value) >= nodeCount);
    keys[i] = key;
    values[i] = value;
  }
  return {descending != 0, outside != 0};
}

}  // namespace

std::vector<std::int32_t> BaseMatchEx::ByteArrToIntArr(const std::vector<std::uint8_t>& btArr) {
  return FromBytes<std::int32_t>(btArr);
}

std::vector<std::uint16_t> BaseMatchEx::ByteArrToUshortArr(const std::vector<std::uint8_t>& btArr) {
  return FromBytes<std::uint16_t>(btArr);
}

// ---- Save ----

namespace {

void RequireBuilt(bool built) {
  if (!built) throw std::logic_error("cannot save a keyword matcher that has been neither built nor loaded");
}

}  // namespace

void BaseMatchEx::Save(BinaryWriter& bw) const {
  RequireBuilt(IsBuilt());
  bw.WriteInt32(static_cast<std::int32_t>(_matchKeywords.size()));
  for (const std::u16string& pattern : _matchKeywords) bw.WriteString(pattern);
  auto block = [&](const std::vector<std::uint8_t>& bytes) {
    bw.WriteInt32(static_cast<std::int32_t>(bytes.size()));
    bw.WriteBytes(bytes.data(), bytes.size());
  };
  block(IntArrToByteArr(std::vector<std::int32_t>(_keywordLength.begin(), _keywordLength.end())));
  block(IntArrToByteArr(std::vector<std::int32_t>(_keywordIndex.begin(), _keywordIndex.end())));
  block(IntArrToByteArr(_dict));
  block(IntArrToByteArr(_firstIndex));
  block(IntArrToByteArr(_wildcard));
  block(IntArrToByteArr(_end));
  block(IntArrToByteArr(_resultIndex));
  const int m = NodeCount();
  bw.WriteInt32(m);
  std::vector<std::uint16_t> keys;
  std::vector<std::int32_t> values;
  for (int k = 0; k < m; ++k) {
    Row(k, keys, values);
    block(IntArrToByteArr(keys));
    block(IntArrToByteArr(values));
  }
}

void BaseMatchEx::Save(const std::filesystem::path& filePath) const {
  RequireBuilt(IsBuilt());
  std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create automaton file \"" + filePath.string() + "\": " + std::strerror(errno));
  BinaryWriter bw(out);
  Save(bw);
  bw.Close("automaton file \"" + filePath.string() + "\"");
}

void BaseMatchEx::Save(std::ostream& stream) const {
  RequireBuilt(IsBuilt());
  BinaryWriter bw(stream);
  Save(bw);
  bw.Close("the automaton to a stream");
}

// ---- Load ----

namespace {

// The whole file in memory: mapped (and prefaulted in one call) where the
// system allows, read otherwise.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open automaton file \"" + path.string() + "\": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p != MAP_FAILED) {
        m_map = static_cast<const std::uint8_t*>(p);
        m_size = static_cast<std::size_t>(st.st_size);
        ::close(fd);
        return;
      }
    }
    char buffer[65536];
    while (true) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("reading automaton file \"" + path.string() + "\" failed: " + std::strerror(error));
      }
      if (got == 0) break;
      m_copy.insert(m_copy.end(), buffer, buffer + got);
    }
    ::close(fd);
  }
  ~FileBytes() {
    if (m_map) ::munmap(const_cast<std::uint8_t*>(m_map), m_size);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept {
    return m_map ? std::span<const std::uint8_t>(m_map, m_size) : std::span<const std::uint8_t>(m_copy);
  }

 private:
  const std::uint8_t* m_map = nullptr;
  std::size_t m_size = 0;
  std::vector<std::uint8_t> m_copy;
};

}  // namespace

void BaseMatchEx::Load(const std::filesystem::path& filePath) {
  const FileBytes file(filePath);
  BinaryReader br(file.Bytes(), filePath.string());
  Load(br);
}

void BaseMatchEx::Load(std::istream& stream) {
  std::vector<std::uint8_t> data;
  char buffer[65536];
  while (stream.read(buffer, sizeof buffer), stream.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + stream.gcount());
    if (!stream) break;
  }
  if (stream.bad()) throw std::runtime_error("reading the automaton stream failed");
  BinaryReader br(data, "stream");
  Load(br);
}

void BaseMatchEx::Load(BinaryReader& br) {
  std::size_t at = br.Position();
  const std::int32_t patternCount = br.ReadInt32("the pattern count");
  if (patternCount < 0) br.Fail(at, "negative pattern count " + std::to_string(patternCount));
  if (static_cast<std::uint64_t>(patternCount) > br.Remaining())
    br.Fail(at, "pattern count " + std::to_string(patternCount) + " is larger than the rest of the data");
  std::vector<std::u16string> patterns;
  patterns.reserve(static_cast<std::size_t>(patternCount));
  for (std::int32_t r = 0; r < patternCount; ++r) patterns.push_back(br.ReadString("a pattern"));

  struct Block {
    std::size_t offset;  // of the byte count
    std::span<const std::uint8_t> bytes;
  };
  auto readBlock = [&](const char* field) {
    Block b{br.Position(), {}};
    const std::int32_t count = br.ReadInt32(field);
    b.bytes = br.ReadSpan(count, field);
    return b;
  };
  Block bLength = readBlock("_keywordLength");
  Block bIndex = readBlock("_keywordIndex");
  Block bDict = readBlock("_dict");
  Block bFirst = readBlock("_firstIndex");
  Block bWildcard = readBlock("_wildcard");
  Block bEnd = readBlock("_end");
  Block bResult = readBlock("_resultIndex");

  std::vector<std::int32_t> lengths32 = FromBytes<std::int32_t>(bLength.bytes);
  std::vector<std::int32_t> indices32 = FromBytes<std::int32_t>(bIndex.bytes);
  std::vector<std::uint16_t> dict = FromBytes<std::uint16_t>(bDict.bytes);
  std::vector<std::int32_t> firstIndex = FromBytes<std::int32_t>(bFirst.bytes);
  std::vector<std::int32_t> wildcard = FromBytes<std::int32_t>(bWildcard.bytes);
  std::vector<std::int32_t> end = FromBytes<std::int32_t>(bEnd.bytes);
  std::vector<std::int32_t> resultIndex = FromBytes<std::int32_t>(bResult.bytes);

  const std::size_t keywordCount = lengths32.size();
  if (indices32.size() != keywordCount)
    br.Fail(bIndex.offset, "_keywordIndex has " + std::to_string(indices32.size()) + " entries but _keywordLength has " +
                               std::to_string(keywordCount));
  for (std::size_t r = 0; r < keywordCount; ++r) {
    if (lengths32[r] < 1)
      br.Fail(bLength.offset, "_keywordLength[" + std::to_string(r) + "] = " + std::to_string(lengths32[r]) +
                                  " is not a keyword length");
    if (indices32[r] < 0 || indices32[r] >= patternCount)
      br.Fail(bIndex.offset, "_keywordIndex[" + std::to_string(r) + "] = " + std::to_string(indices32[r]) +
                                 " names no pattern (there are " + std::to_string(patternCount) + ")");
  }
  if (dict.size() != 65536)
    br.Fail(bDict.offset, "_dict has " + std::to_string(dict.size()) + " entries instead of 65536");
  if (firstIndex.size() != 65536)
    br.Fail(bFirst.offset, "_firstIndex has " + std::to_string(firstIndex.size()) + " entries instead of 65536");
  const std::size_t n = wildcard.size();
  if (n == 0) br.Fail(bWildcard.offset, "_wildcard is empty: an automaton has at least its root node");
  // Bases of the derived table are 30-bit; no real keyword set comes close.
  if (n >= (1u << 28)) br.Fail(bWildcard.offset, "too many nodes (" + std::to_string(n) + ")");
  if (end.size() != n + 1)
    br.Fail(bEnd.offset, "_end has " + std::to_string(end.size()) + " entries but the node count + 1 is " +
                             std::to_string(n + 1));
  auto checkNode = [&](const Block& b, const char* field, std::size_t i, std::int32_t v) {
    if (v < 0 || static_cast<std::size_t>(v) >= n)
      br.Fail(b.offset, std::string(field) + "[" + std::to_string(i) + "] = " + std::to_string(v) +
                            " is not a node index (there are " + std::to_string(n) + " nodes)");
  };
  for (std::size_t i = 0; i < firstIndex.size(); ++i) checkNode(bFirst, "_firstIndex", i, firstIndex[i]);
  for (std::size_t i = 0; i < n; ++i) checkNode(bWildcard, "_wildcard", i, wildcard[i]);
  if (end[0] != 0) br.Fail(bEnd.offset, "_end[0] is " + std::to_string(end[0]) + " instead of 0");
  for (std::size_t k = 0; k < n; ++k)
    if (end[k + 1] < end[k])
      br.Fail(bEnd.offset, "_end decreases at entry " + std::to_string(k + 1) + " (" + std::to_string(end[k]) +
                               " then " + std::to_string(end[k + 1]) + ")");
  if (static_cast<std::size_t>(end[n]) != resultIndex.size())
    br.Fail(bEnd.offset, "_end ends at " + std::to_string(end[n]) + " but _resultIndex has " +
                             std::to_string(resultIndex.size()) + " entries");
  for (std::size_t i = 0; i < resultIndex.size(); ++i)
    if (resultIndex[i] < 0 || static_cast<std::size_t>(resultIndex[i]) >= keywordCount)
      br.Fail(bResult.offset, "_resultIndex[" + std::to_string(i) + "] = " + std::to_string(resultIndex[i]) +
                                  " names no keyword (there are " + std::to_string(keywordCount) + ")");

  at = br.Position();
  const std::int32_t m = br.ReadInt32("the node count");
  if (m < 0 || static_cast<std::size_t>(m) != n)
    br.Fail(at, "the node count " + std::to_string(m) + " disagrees with _wildcard's " + std::to_string(n) + " nodes");
  if (static_cast<std::uint64_t>(m) * 8 > br.Remaining())
    br.Fail(at, "the node count " + std::to_string(m) + " is larger than the rest of the data can hold");
  // Every stored transition takes at least 6 bytes of what is left, which
  // bounds the arrays; they are allocated once, uninitialised, and cut to
  // the real count at the end (the untouched rest is never paged in).
  const std::size_t total = br.Remaining() / 6 + 1;
  std::vector<std::uint16_t, BulkAllocator<std::uint16_t>> nextKeys(total);
  std::vector<std::int32_t, BulkAllocator<std::int32_t>> nextValues(total);
  std::vector<std::int32_t> nextStart(n + 1, 0);
  std::size_t filled = 0;
  const auto n32 = static_cast<std::uint32_t>(n);
  FastTables::Builder builder(dict, firstIndex, n, nextKeys.data(), nextValues.data(), nextStart.data());
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t keysAt = br.Position();
    const std::int32_t keyBytes = br.ReadInt32("the keys of a node's transitions");
    const std::span<const std::uint8_t> keys = br.ReadSpan(keyBytes, "the keys of a node's transitions");
    const std::size_t valuesAt = br.Position();
    const std::int32_t valueBytes = br.ReadInt32("the targets of a node's transitions");
    const std::span<const std::uint8_t> values = br.ReadSpan(valueBytes, "the targets of a node's transitions");
    const std::size_t keyCount = (keys.size() + 1) / 2;
    const std::size_t valueCount = (values.size() + 3) / 4;
    if (keyCount != valueCount)
      br.Fail(valuesAt, "node " + std::to_string(k) + " has " + std::to_string(keyCount) + " transition keys but " +
                            std::to_string(valueCount) + " targets");
    const std::size_t slot = filled;
    if (total - filled < keyCount) br.Fail(keysAt, "more transitions than the data can hold");  // cannot happen
    filled += keyCount;
    std::uint16_t* outKeys = nextKeys.data() + slot;
    std::int32_t* outValues = nextValues.data() + slot;
    RowFaults faults{};
    if (std::endian::native == std::endian::little && keys.size() == 2 * keyCount &&
        values.size() == 4 * keyCount) {
      faults = CopyRow(keys.data(), values.data(), keyCount, outKeys, outValues, n32);
    } else {
      for (std::size_t i = 0; i < keyCount; ++i) {
        std::uint16_t key = keys[2 * i];
        if (2 * i + 1 < keys.size()) key = static_cast<std::uint16_t>(key | (keys[2 * i + 1] << 8));
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4 && 4 * i + b < values.size(); ++b)
          value |= static_cast<std::uint32_t>(values[4 * i + b]) << (8 * b);
        outKeys[i] = key;
        outValues[i] = static_cast<std::int32_t>(value);
      }
      faults = CopyRow(reinterpret_cast<const std::uint8_t*>(outKeys), reinterpret_cast<const std::uint8_t*>(outValues),
                       keyCount, outKeys, outValues, n32);
    }
    if (faults.descending)
      br.Fail(keysAt, "node " + std::to_string(k) + ": transition keys are not strictly ascending");
    if (faults.outside) {
      for (std::size_t i = 0; i < keyCount; ++i)
        if (static_cast<std::uint32_t>(outValues[i]) >= n)
          br.Fail(valuesAt, "node " + std::to_string(k) + ": transition target " + std::to_string(outValues[i]) +
                                " is not a node index");
    }
    if (filled > 0x7FFFFFFFu) br.Fail(keysAt, "too many transitions");
    nextStart[k + 1] = static_cast<std::int32_t>(filled);
    // Derived while the row is still in cache.
    builder.AddRow(k);
  }
  nextKeys.resize(filled);
  nextValues.resize(filled);
  if (br.Remaining() != 0)
    br.Fail(br.Position(), std::to_string(br.Remaining()) + " unexpected bytes after the last node");

  std::vector<int> lengths(lengths32.begin(), lengths32.end());
  std::vector<int> indices(indices32.begin(), indices32.end());
  auto fast = builder.Finish(wildcard, end, resultIndex, lengths);
  // Only Save and inspection need the rows again: they are kept as
  // differences and the copy of the file's form is dropped.
  auto rows = std::make_unique<const StoredRows>(nextKeys.data(), nextValues.data(), nextStart.data(),
                                                 builder.Defaults());

  _matchKeywords = std::move(patterns);
  _keywordLength = std::move(lengths);
  _keywordIndex = std::move(indices);
  _dict = std::move(dict);
  _firstIndex = std::move(firstIndex);
  _nextKeys = {};
  _nextValues = {};
  _nextStart = {};
  _wildcard = std::move(wildcard);
  _end = std::move(end);
  _resultIndex = std::move(resultIndex);
  m_rows = std::move(rows);
  m_fast = std::move(fast);
}
