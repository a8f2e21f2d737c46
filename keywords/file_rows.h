#pragma once
// FileRows: the transition rows of a loaded automaton, read where the file
// holds them. Internal to keywords/.
//
// The file's rows are already the searchable form (sorted keys, their
// targets, every inherited transition folded in), so a load does not copy or
// re-derive them: it maps the file, checks every row once, and keeps what
// the scan reads of each node (Node). A lookup is a bisection of the node's keys in place
// (little-endian, any alignment); the searches of a loaded matcher use it
// instead of the derived tables of a build.
//
// Memory: the mapping is read-only and private; its pages are the file's in
// the page cache, set up as the searches reach them (the load reads the rows
// to check them, not through the mapping). A file rewritten in place while a
// matcher maps it is outside what this guards against (a shorter file makes
// the searches fault): replace a loaded file by a rename, as Save(path) and
// shell-keywords build do. A row whose stored byte counts are not exactly 2
// and 4 bytes per entry is copied into an owned buffer in the same layout, so
// that lookups see one form.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy: unaligned little-endian reads
#include <memory>
#include <vector>

// Bytes kept alive for the views: a mapping or an owned buffer.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  [[nodiscard]] virtual const std::uint8_t* Data() const noexcept = 0;
  [[nodiscard]] virtual std::size_t Size() const noexcept = 0;
  // The bytes [from, to) will not be read again for a while: give their
  // pages back (a mapping drops them from the process; a buffer keeps them).
  virtual void Release(std::size_t from, std::size_t to) const noexcept = 0;
  // Copies [offset, offset + size) into `into` without touching the mapping
  // (the load checks the rows this way, so that their pages are not set up
  // for a process that may never search most of them); false where the
  // bytes have no file behind them, or the read fails (errno says why).
  virtual bool ReadAt(std::size_t offset, std::size_t size, std::uint8_t* into) const noexcept = 0;
  // The file is no longer read but through the mapping.
  virtual void DoneReading() const noexcept = 0;
};

class FileRows {
 public:
  // What the scan reads of a node at each position, in one place: where its
  // row is, its size, two flags, and the length of its first result.
  struct Node {
    std::uint32_t at = 0;          // of its key byte count, from the rows' base
    std::uint32_t countFlags = 0;  // entry count | kResults | kWildcard
    std::uint32_t firstLen = 0;    // length of the first result, 0 = none
  };
  static constexpr std::uint32_t kResults = 1u << 31;
  static constexpr std::uint32_t kWildcard = 1u << 30;
  static constexpr std::uint32_t kCount = kWildcard - 1;

  // Rows laid out as the file has them: per node an int32 key byte count, the
  // keys, an int32 value byte count, the values, starting at base +
  // nodes[k].at. Every row must be exact (2 and 4 bytes per entry) and checked.
  FileRows(std::shared_ptr<const FileBytes> bytes, const std::uint8_t* base, std::vector<Node> nodes)
      : m_bytes(std::move(bytes)), m_base(base), m_nodes(std::move(nodes)) {}

  [[nodiscard]] std::size_t NodeCount() const noexcept { return m_nodes.size(); }
  [[nodiscard]] const Node& At(std::uint32_t p) const noexcept { return m_nodes[p]; }

  // Node p's target for key t, as IntDictionary::TryGetValue answers it.
  bool Lookup(std::uint32_t p, std::uint16_t t, std::uint32_t& target) const noexcept {
    const Node& node = m_nodes[p];
    const std::size_t count = node.countFlags & kCount;
    if (count == 0) return false;
    const std::uint8_t* keys = m_base + node.at + 4;
    // Branch-free bisection to the last key <= t.
    std::size_t lo = 0, n = count;
    while (n > 1) {
      const std::size_t half = n / 2;
      lo = Key(keys, lo + half) <= t ? lo + half : lo;
      n -= half;
    }
    if (Key(keys, lo) != t) return false;
    std::memcpy(&target, keys + 2 * count + 4 + 4 * lo, 4);
    return true;
  }

  // Row k as two arrays (replaced).
  void Row(std::size_t k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const;

 private:
  static std::uint16_t Key(const std::uint8_t* keys, std::size_t i) noexcept {
    std::uint16_t key;
    std::memcpy(&key, keys + 2 * i, 2);
    return key;
  }

  std::shared_ptr<const FileBytes> m_bytes;
  const std::uint8_t* m_base;
  std::vector<Node> m_nodes;
};
