#include "keywords/base_match_ex.h"

// Load maps the file: open, fstat, mmap, read, close.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>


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
#include "keywords/bulk_allocator.h"
#include "keywords/fast_tables.h"
#include "keywords/keyword_error.h"
#include "keywords/row_kernels.h"

BaseMatchEx::BaseMatchEx() = default;
BaseMatchEx::BaseMatchEx(BaseMatchEx&&) noexcept = default;
BaseMatchEx& BaseMatchEx::operator=(BaseMatchEx&&) noexcept = default;
BaseMatchEx::~BaseMatchEx() = default;

static_assert(std::endian::native == std::endian::little,
              "the automaton file is little-endian and a loaded matcher reads it in place");

BaseMatchEx::SearchForm BaseMatchEx::Form() const noexcept {
  SearchForm form;
  form.fast = m_fast.get();
  form.rows = m_file.get();
  form.dict = _dict.data();
  form.firstIndex = _firstIndex.data();
  form.wildcard = _wildcard.data();
  form.end = _end.data();
  form.resultIndex = _resultIndex.data();
  form.keywordLength = _keywordLength.data();
  return form;
}

void BaseMatchEx::Row(int k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const {
  if (m_file) {
    m_file->Row(static_cast<std::size_t>(k), keys, values);
    return;
  }
  if (m_rows) m_rows->Row(static_cast<std::size_t>(k), keys, values);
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
  // Each row as its difference from the row it inherits (bases[k], -1 =
  // none): the rows themselves are never written whole.
  std::vector<std::int32_t> bases;
  std::vector<std::uint16_t> diffKeys;
  std::vector<std::int32_t> diffValues;
  std::vector<std::uint32_t> diffStart;
  std::vector<std::int32_t> end;
  std::vector<std::int32_t> resultIndex;
  std::vector<std::int32_t> firstIndex;
  BuildStage("merging the transitions", [&] {
    std::u16string chars;
    chars.reserve(n);
    for (std::size_t k = 1; k < n; ++k) chars += trie.Nodes[k]->Char;
    CreateDict(chars, dict);

    wildcard.assign(n, 0);
    bases.assign(n, -1);
    diffStart.assign(n + 1, 0);
    end.assign(n + 1, 0);
    diffKeys.reserve(2 * n);
    diffValues.reserve(2 * n);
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
        // The rest of the row is the inherited one: this node's own entries
        // override it where their keys meet.
        const auto c = static_cast<std::size_t>(inherit->Index);
        if (wild == 0) wild = wildcard[c];
        for (std::int32_t r = end[c]; r < end[c + 1]; ++r) addResult(resultIndex[static_cast<std::size_t>(r)]);
        bases[k] = static_cast<std::int32_t>(c);
      }
      for (const auto& [key, target] : row) {
        diffKeys.push_back(key);
        diffValues.push_back(target);
      }
      if (diffKeys.size() > 0x7FFFFFFFu || resultIndex.size() > 0x7FFFFFFFu)
        throw std::length_error("more transitions or results than 32-bit indices can hold");
      wildcard[k] = wild;
      diffStart[k + 1] = static_cast<std::uint32_t>(diffKeys.size());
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
  auto rows = BuildStage("keeping the rows", [&] { return std::make_unique<const StoredRows>(bases, diffStart, diffKeys, diffValues); });
  auto fast = BuildStage("deriving the search tables", [&] {
    FastTables::Builder builder(dict, firstIndex, n);
    for (std::size_t k = 0; k < n; ++k)
      builder.AddDifference(k, bases[k], diffKeys.data() + diffStart[k], diffValues.data() + diffStart[k],
                            diffStart[k + 1] - diffStart[k]);
    return builder.Finish(wildcard, end, resultIndex, lengths);
  });

  _dict = std::move(dict);
  _firstIndex = std::move(firstIndex);
  _wildcard = std::move(wildcard);
  _end = std::move(end);
  _resultIndex = std::move(resultIndex);
  m_file.reset();
  m_rows = std::move(rows);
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

// A loaded matcher maps its file, so the file is never rewritten in place:
// the new one is written beside it and renamed over it, and whoever maps the
// old one keeps reading the old one. The result gets the mode of the file it
// replaces, or the one a plain create would give it.
void BaseMatchEx::Save(const std::filesystem::path& filePath) const {
  RequireBuilt(IsBuilt());
  const std::string name = filePath.string();
  const std::filesystem::path dir = filePath.parent_path().empty() ? std::filesystem::path(".") : filePath.parent_path();
  std::string temp = (dir / ("." + filePath.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot create automaton file \"" + name + "\": " + std::strerror(errno));
  struct stat existing {};
  mode_t mode = 0;
  if (::stat(filePath.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const bool moded = ::fchmod(fd, mode) == 0;
  ::close(fd);
  try {
    if (!moded) throw std::runtime_error("cannot set the mode of automaton file \"" + name + "\": " + std::strerror(errno));
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create automaton file \"" + name + "\": " + std::strerror(errno));
    BinaryWriter bw(out);
    Save(bw);
    bw.Close("automaton file \"" + name + "\"");
    out.close();
    if (!out) throw std::runtime_error("writing automaton file \"" + name + "\" failed");
    if (std::rename(temp.c_str(), name.c_str()) != 0)
      throw std::runtime_error("cannot replace automaton file \"" + name + "\": " + std::strerror(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void BaseMatchEx::Save(std::ostream& stream) const {
  RequireBuilt(IsBuilt());
  BinaryWriter bw(stream);
  Save(bw);
  bw.Close("the automaton to a stream");
}

// ---- Load ----

namespace {

// The file mapped read-only; its pages come from the page cache as they are
// read.
class MappedFile final : public FileBytes {
 public:
  MappedFile(const void* data, std::size_t size, int fd)
      : m_data(static_cast<const std::uint8_t*>(data)), m_size(size), m_fd(fd) {}
  ~MappedFile() override {
    ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    DoneReading();
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  [[nodiscard]] const std::uint8_t* Data() const noexcept override { return m_data; }
  [[nodiscard]] std::size_t Size() const noexcept override { return m_size; }
  void Release(std::size_t from, std::size_t to) const noexcept override {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = (from + page - 1) / page * page, last = to / page * page;
    if (last > first) ::madvise(const_cast<std::uint8_t*>(m_data) + first, last - first, MADV_DONTNEED);
  }
  bool ReadAt(std::size_t offset, std::size_t size, std::uint8_t* into) const noexcept override {
    while (size > 0) {
      const ssize_t got = ::pread(m_fd, into, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) errno = EIO;  // the file is shorter than it was mapped
        return false;
      }
      into += got;
      offset += static_cast<std::size_t>(got);
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  void DoneReading() const noexcept override {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  mutable int m_fd;
};

class OwnedBytes final : public FileBytes {
 public:
  explicit OwnedBytes(std::vector<std::uint8_t, BulkAllocator<std::uint8_t>> bytes) : m_bytes(std::move(bytes)) {}
  [[nodiscard]] const std::uint8_t* Data() const noexcept override { return m_bytes.data(); }
  [[nodiscard]] std::size_t Size() const noexcept override { return m_bytes.size(); }
  void Release(std::size_t, std::size_t) const noexcept override {}
  bool ReadAt(std::size_t, std::size_t, std::uint8_t*) const noexcept override { return false; }
  void DoneReading() const noexcept override {}

 private:
  std::vector<std::uint8_t, BulkAllocator<std::uint8_t>> m_bytes;
};

// The bytes of the rows as the check reads them: straight from memory, or,
// for a mapped file, read a megabyte at a time into one buffer that stays in
// cache (no page of the mapping is set up for it).
class RowWindow {
 public:
  RowWindow(const FileBytes* file, const std::uint8_t* data, std::size_t size)
      : m_file(file), m_data(data), m_size(size) {
    std::uint8_t probe = 0;
    m_reading = file && size > 0 && file->ReadAt(0, 1, &probe);
  }
  // [pos, pos + len), which must lie inside the data; null when reading
  // fails (errno says why).
  const std::uint8_t* At(std::size_t pos, std::size_t len) {
    if (!m_reading) return m_data + pos;
    // pos - m_from wraps for a pos before the window: one compare.
    if (pos - m_from + len <= m_filled) return m_buffer.data() + (pos - m_from);
    const std::size_t want = std::min(std::max(len, kChunk), m_size - pos);
    if (m_buffer.size() < want) m_buffer.resize(want);
    if (!m_file->ReadAt(pos, want, m_buffer.data())) return nullptr;
    m_from = pos;
    m_filled = want;
    return m_buffer.data();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  const FileBytes* m_file;
  const std::uint8_t* m_data;
  std::size_t m_size;
  bool m_reading = false;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_from = 0, m_filled = 0;
};

using Buffer = std::vector<std::uint8_t, BulkAllocator<std::uint8_t>>;

// The whole file: mapped where the system allows, read otherwise.
std::shared_ptr<const FileBytes> OpenFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open automaton file \"" + path.string() + "\": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) return std::make_shared<const MappedFile>(p, static_cast<std::size_t>(st.st_size), fd);
  }
  Buffer copy;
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
    copy.insert(copy.end(), buffer, buffer + got);
  }
  ::close(fd);
  return std::make_shared<const OwnedBytes>(std::move(copy));
}

}  // namespace

void BaseMatchEx::Load(const std::filesystem::path& filePath) {
  std::shared_ptr<const FileBytes> file = OpenFile(filePath);
  BinaryReader br(std::span<const std::uint8_t>(file->Data(), file->Size()), filePath.string());
  LoadFrom(br, std::move(file));
}

void BaseMatchEx::Load(std::istream& stream) {
  Buffer data;
  char buffer[65536];
  while (stream.read(buffer, sizeof buffer), stream.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + stream.gcount());
    if (!stream) break;
  }
  if (stream.bad()) throw std::runtime_error("reading the automaton stream failed");
  auto owner = std::make_shared<const OwnedBytes>(std::move(data));
  BinaryReader br(std::span<const std::uint8_t>(owner->Data(), owner->Size()), "stream");
  LoadFrom(br, std::move(owner));
}

void BaseMatchEx::Load(BinaryReader& br) { LoadFrom(br, nullptr); }

void BaseMatchEx::LoadFrom(BinaryReader& br, std::shared_ptr<const FileBytes> owner) {
  std::size_t at = br.Position();
  const std::int32_t patternCount = br.ReadInt32("the pattern count");
  if (patternCount < 0) br.Fail(at, "negative pattern count " + std::to_string(patternCount));
  if (static_cast<std::uint64_t>(patternCount) > br.Remaining())
    br.Fail(at, "pattern count " + std::to_string(patternCount) + " is larger than the rest of the data");
  std::vector<std::u16string> patterns(static_cast<std::size_t>(patternCount));
  for (std::u16string& pattern : patterns) br.ReadString("a pattern", pattern);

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
  if (n >= (1u << 28)) br.Fail(bWildcard.offset, "too many nodes (" + std::to_string(n) + ")");
  if (end.size() != n + 1)
    br.Fail(bEnd.offset, "_end has " + std::to_string(end.size()) + " entries but the node count + 1 is " +
                             std::to_string(n + 1));
  auto checkNode = [&](const Block& b, const char* field, std::size_t i, std::int32_t v) {
    if (v < 0 || static_cast<std::size_t>(v) >= n)
      br.Fail(b.offset, std::string(field) + "[" + std::to_string(i) + "] = " + std::to_string(v) +
                            " is not a node index (there are " + std::to_string(n) + " nodes)");
  };
  // One unsigned maximum per array first (a loop the compiler vectorises);
  // only a bad array is walked to name the entry.
  auto below = [](const std::vector<std::int32_t>& v, std::size_t limit) {
    std::uint32_t top = 0;
    for (const std::int32_t x : v) top = std::max(top, static_cast<std::uint32_t>(x));
    return v.empty() || top < limit;
  };
  if (!below(firstIndex, n))
    for (std::size_t i = 0; i < firstIndex.size(); ++i) checkNode(bFirst, "_firstIndex", i, firstIndex[i]);
  if (!below(wildcard, n))
    for (std::size_t i = 0; i < n; ++i) checkNode(bWildcard, "_wildcard", i, wildcard[i]);
  if (end[0] != 0) br.Fail(bEnd.offset, "_end[0] is " + std::to_string(end[0]) + " instead of 0");
  for (std::size_t k = 0; k < n; ++k)
    if (end[k + 1] < end[k])
      br.Fail(bEnd.offset, "_end decreases at entry " + std::to_string(k + 1) + " (" + std::to_string(end[k]) +
                               " then " + std::to_string(end[k + 1]) + ")");
  if (static_cast<std::size_t>(end[n]) != resultIndex.size())
    br.Fail(bEnd.offset, "_end ends at " + std::to_string(end[n]) + " but _resultIndex has " +
                             std::to_string(resultIndex.size()) + " entries");
  const bool resultsFit = below(resultIndex, keywordCount);
  for (std::size_t i = 0; !resultsFit && i < resultIndex.size(); ++i)
    if (resultIndex[i] < 0 || static_cast<std::size_t>(resultIndex[i]) >= keywordCount)
      br.Fail(bResult.offset, "_resultIndex[" + std::to_string(i) + "] = " + std::to_string(resultIndex[i]) +
                                  " names no keyword (there are " + std::to_string(keywordCount) + ")");

  at = br.Position();
  const std::int32_t m = br.ReadInt32("the node count");
  if (m < 0 || static_cast<std::size_t>(m) != n)
    br.Fail(at, "the node count " + std::to_string(m) + " disagrees with _wildcard's " + std::to_string(n) + " nodes");
  if (static_cast<std::uint64_t>(m) * 8 > br.Remaining())
    br.Fail(at, "the node count " + std::to_string(m) + " is larger than the rest of the data can hold");

  // The rows: checked where they are, and found again through one offset
  // per node. A row stored with other than 2 and 4 bytes per entry makes
  // the loader copy them all into that form.
  const std::size_t rowsBegin = br.Position();
  if (br.Remaining() > 0xFFFFFFFFu) br.Fail(rowsBegin, "the transitions take more than 4 GiB");
  std::vector<std::uint32_t> rowAt(n + 1, 0);  // the counts and flags come once all is checked
  bool exact = true;
  const auto n32 = static_cast<std::uint32_t>(n);
  std::vector<std::uint16_t> padKeys;
  std::vector<std::int32_t> padValues;
  // The common row (2 and 4 bytes per entry, wholly inside the data) is
  // taken straight from the bytes; anything else goes through the reader,
  // which names the fault.
  const std::uint8_t* const data0 = br.Data().data();
  const std::size_t dataSize = br.Data().size();
  // The rows are read into a window when the bytes are a file's mapping
  // (owner is then what br reads).
  RowWindow window(owner.get(), data0, dataSize);
  auto read = [&](std::size_t from, std::size_t len) {
    const std::uint8_t* p = window.At(from, len);
    if (!p) throw std::runtime_error("reading automaton file \"" + br.Source() + "\" failed: " + std::strerror(errno));
    return p;
  };
  std::size_t pos = rowsBegin;
  for (std::size_t k = 0; k < n; ++k) {
    rowAt[k] = static_cast<std::uint32_t>(pos - rowsBegin);
    std::int32_t keyBytes = -1, valueBytes = -1;
    if (dataSize - pos >= 8) std::memcpy(&keyBytes, read(pos, 8), 4);
    const std::size_t valuesAt = pos + 4 + static_cast<std::size_t>(std::max(keyBytes, 0));
    const auto count = static_cast<std::size_t>(std::max(keyBytes, 0)) / 2;
    // The whole row as the key count makes it, when the data holds that much.
    if (keyBytes >= 0 && (keyBytes & 1) == 0 && dataSize - pos >= 8 + 6 * count) {
      const std::uint8_t* row = read(pos, 8 + 6 * count);
      std::memcpy(&valueBytes, row + (valuesAt - pos), 4);
      if (static_cast<std::size_t>(valueBytes) == 4 * count) {
        const std::uint8_t* values = row + (valuesAt - pos) + 4;
        const RowFaults faults = CheckRow(row + 4, values, count, n32);
        if (faults.descending) br.Fail(pos, "node " + std::to_string(k) + ": transition keys are not strictly ascending");
        if (faults.outside) {
          for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t value = 0;
            std::memcpy(&value, values + 4 * i, 4);
            if (value >= n32)
              br.Fail(valuesAt, "node " + std::to_string(k) + ": transition target " +
                                    std::to_string(static_cast<std::int32_t>(value)) + " is not a node index");
          }
        }
        pos = valuesAt + 4 + static_cast<std::size_t>(valueBytes);
        continue;
      }
    }
    // The general row: any byte counts, each checked.
    BinaryReader row(std::span<const std::uint8_t>(data0, dataSize), br.Source());
    row.ReadSpan(static_cast<std::int64_t>(pos), "the rows");
    const std::size_t keysAt = row.Position();
    const std::int32_t anyKeyBytes = row.ReadInt32("the keys of a node's transitions");
    const std::span<const std::uint8_t> keys = row.ReadSpan(anyKeyBytes, "the keys of a node's transitions");
    const std::size_t anyValuesAt = row.Position();
    const std::int32_t anyValueBytes = row.ReadInt32("the targets of a node's transitions");
    const std::span<const std::uint8_t> values = row.ReadSpan(anyValueBytes, "the targets of a node's transitions");
    const std::size_t keyCount = (keys.size() + 1) / 2;
    const std::size_t valueCount = (values.size() + 3) / 4;
    if (keyCount != valueCount)
      br.Fail(anyValuesAt, "node " + std::to_string(k) + " has " + std::to_string(keyCount) + " transition keys but " +
                               std::to_string(valueCount) + " targets");
    // A short last element gets zero high bytes.
    exact = exact && keys.size() == 2 * keyCount && values.size() == 4 * keyCount;
    padKeys = FromBytes<std::uint16_t>(keys);
    padValues = FromBytes<std::int32_t>(values);
    const auto* keyBytesAt = reinterpret_cast<const std::uint8_t*>(padKeys.data());
    const auto* valueBytesAt = reinterpret_cast<const std::uint8_t*>(padValues.data());
    const RowFaults faults = CheckRowScalar(keyBytesAt, valueBytesAt, keyCount, n32);
    if (faults.descending)
      br.Fail(keysAt, "node " + std::to_string(k) + ": transition keys are not strictly ascending");
    for (std::size_t i = 0; faults.outside && i < keyCount; ++i)
      if (static_cast<std::uint32_t>(padValues[i]) >= n32)
        br.Fail(anyValuesAt, "node " + std::to_string(k) + ": transition target " + std::to_string(padValues[i]) +
                                 " is not a node index");
    pos = row.Position();
  }
  br.ReadSpan(static_cast<std::int64_t>(pos - rowsBegin), "the rows");
  rowAt[n] = static_cast<std::uint32_t>(br.Position() - rowsBegin);
  if (br.Remaining() != 0)
    br.Fail(br.Position(), std::to_string(br.Remaining()) + " unexpected bytes after the last node");

  if (owner) owner->DoneReading();
  // Per node what the scan reads at every position, so that one load of it
  // serves both the transition and the report.
  auto nodesOf = [&](const std::vector<std::uint32_t>& offsets) {
    std::vector<FileRows::Node> nodes(n);
    for (std::size_t k = 0; k < n; ++k) {
      FileRows::Node& node = nodes[k];
      node.at = offsets[k];
      node.countFlags = static_cast<std::uint32_t>((offsets[k + 1] - offsets[k] - 8) / 6);
      if (end[k] < end[k + 1]) {
        node.countFlags |= FileRows::kResults;
        node.firstLen = static_cast<std::uint32_t>(lengths32[static_cast<std::size_t>(resultIndex[static_cast<std::size_t>(end[k])])]);
      }
      if (wildcard[k] > 0) node.countFlags |= FileRows::kWildcard;
    }
    return nodes;
  };
  std::unique_ptr<const FileRows> rows;
  const std::uint8_t* data = br.Data().data();
  if (exact && owner) {
    // Everything before the rows is copied out, and the rows were checked
    // without mapping them: the searches map what they reach.
    owner->Release(0, rowsBegin);
    rows = std::make_unique<const FileRows>(owner, data + rowsBegin, nodesOf(rowAt));
  } else {
    // The same layout in memory of its own, every row exact.
    Buffer copy;
    std::vector<std::uint32_t> copyAt(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
      copyAt[k] = static_cast<std::uint32_t>(copy.size());
      BinaryReader row(std::span<const std::uint8_t>(data + rowsBegin + rowAt[k], rowAt[k + 1] - rowAt[k]), br.Source());
      const std::vector<std::uint16_t> keys = FromBytes<std::uint16_t>(row.ReadSpan(row.ReadInt32("keys"), "keys"));
      const std::vector<std::int32_t> values = FromBytes<std::int32_t>(row.ReadSpan(row.ReadInt32("values"), "values"));
      const auto put = [&](const void* p, std::size_t size) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        copy.insert(copy.end(), b, b + size);
      };
      const auto keyBytes = static_cast<std::int32_t>(2 * keys.size()), valueBytes = static_cast<std::int32_t>(4 * values.size());
      put(&keyBytes, 4);
      put(keys.data(), 2 * keys.size());
      put(&valueBytes, 4);
      put(values.data(), 4 * values.size());
    }
    if (copy.size() > 0xFFFFFFFFu) br.Fail(rowsBegin, "the transitions take more than 4 GiB");
    copyAt[n] = static_cast<std::uint32_t>(copy.size());
    auto bytes = std::make_shared<const OwnedBytes>(std::move(copy));
    const std::uint8_t* base = bytes->Data();
    rows = std::make_unique<const FileRows>(std::move(bytes), base, nodesOf(copyAt));
  }

  std::vector<int> lengths(lengths32.begin(), lengths32.end());
  std::vector<int> indices(indices32.begin(), indices32.end());
  _matchKeywords = std::move(patterns);
  _keywordLength = std::move(lengths);
  _keywordIndex = std::move(indices);
  _dict = std::move(dict);
  _firstIndex = std::move(firstIndex);
  _wildcard = std::move(wildcard);
  _end = std::move(end);
  _resultIndex = std::move(resultIndex);
  m_rows.reset();
  m_fast.reset();
  m_file = std::move(rows);
}
