#pragma once
// BaseMatchEx: the abstract matcher whose automaton is a handful of flat
// integer arrays, searched without node objects and saved to / loaded from a
// binary file. StringMatchEx (string_match_ex.h) adds the searches.
//
// File form (no header, little-endian): N, the N patterns as strings, then
// blocks (int32 byte count + elements) of _keywordLength, _keywordIndex,
// _dict (u16), _firstIndex, _wildcard, _end, _resultIndex, then M (node
// count) and per node the u16 keys block and the int32 values block of its
// transitions. Load checks every count, size and index before it replaces
// anything, so a bad file raises AutomatonFileError (source, byte offset,
// what) and leaves the previous automaton in place; whatever a file held, a
// search of the loaded matcher never reads outside its arrays.
//
// Besides the arrays, a build or load derives the search tables (each node's
// transitions as the difference from an earlier node's, in a double array:
// one table read per text position in the common case); they are never
// stored in the file.
//
// Cost of a build. Each node's row (its transitions, failure chain folded
// in) is its own edges merged with the finished row of its failure target,
// written straight into the flat arrays in breadth-first order, so a build
// is linear in what it writes: the trie, the rows and the result lists.
// Only nodes behind a wildcard walk part of their failure chain (no more
// steps than characters before their last wildcard). The rows hold every
// inherited transition, which is also the file form, so the file grows
// faster than the word count. Measured on Debian's jieba dictionary (words
// in dictionary order, a fresh process each, single thread):
//
//     words    build    peak      file     file bytes per word
//     1,000    0.00 s    10 MiB    0.5 MB    475
//    10,000    0.01 s    11 MiB    3.6 MB    356
//    50,000    0.13 s    43 MiB   18.3 MB    365
//   100,000    0.27 s   102 MiB   51.0 MB    510
//   200,000    0.80 s   267 MiB  153.5 MB    768
//   349,045    2.01 s   509 MiB  369.6 MB  1,059
//
// Time and memory follow the file size (about 5.5 ns and 1.4 bytes of peak
// per file byte at the top). Memory running out in any step raises
// KeywordMemoryError naming the step; the matcher is left as it was.
//
// Cost of a load: linear in the file size, one pass that copies, checks and
// derives each row while it is in cache, then a pass that keeps each row as
// what it adds to the row it extends (StoredRows) and drops the copy: the
// searches never read the rows, and Save and NextIndex rebuild one on
// demand. All 349,045 words: 0.45 s, 766 MiB peak while the file is mapped
// beside its copy, 55 MiB resident after it, for a 352.5 MiB file.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "keywords/base_match.h"
#include "keywords/binary_io.h"
#include "keywords/bulk_allocator.h"
#include "keywords/int_dictionary.h"
#include "keywords/stored_rows.h"
#include "keywords/trie_node3_ex.h"

class BaseMatchEx : public BaseMatch {
 public:
  BaseMatchEx();
  BaseMatchEx(BaseMatchEx&&) noexcept;
  BaseMatchEx& operator=(BaseMatchEx&&) noexcept;
  ~BaseMatchEx() override;

  // True once SetKeywords or Load succeeded.
  [[nodiscard]] bool IsBuilt() const noexcept { return m_fast != nullptr; }

  // Create or truncate the file and write the automaton; throws std::logic_error
  // on a matcher neither built nor loaded (before touching the file) and
  // std::runtime_error naming the path when a write fails.
  void Save(const std::filesystem::path& filePath) const;
  void Save(std::ostream& stream) const;  // flushes; the caller owns the stream

  // Replace the automaton with the one in the file. Throws std::runtime_error
  // when the file cannot be read and AutomatonFileError when its content is
  // malformed; either way the matcher is unchanged.
  void Load(const std::filesystem::path& filePath);
  void Load(std::istream& stream);

 // The derived search tables; defined in keywords/fast_tables.h, internal to
  // the engine.
  struct FastTables;

 protected:
  void SetKeywords2(const std::vector<std::u16string>& keywords) override;
  virtual void Save(BinaryWriter& bw) const;
  virtual void Load(BinaryReader& br);

  [[nodiscard]] static std::vector<std::uint8_t> IntArrToByteArr(const std::vector<std::int32_t>& intArr);
  [[nodiscard]] static std::vector<std::uint8_t> IntArrToByteArr(const std::vector<std::uint16_t>& intArr);
  [[nodiscard]] static std::vector<std::int32_t> ByteArrToIntArr(const std::vector<std::uint8_t>& btArr);
  [[nodiscard]] static std::vector<std::uint16_t> ByteArrToUshortArr(const std::vector<std::uint8_t>& btArr);

  std::vector<std::uint16_t> _dict;        // character -> character number (65536)
  std::vector<std::int32_t> _firstIndex;   // character number -> depth-1 node (65536)
  // _nextIndex, flattened (after a build; a load keeps them in m_rows and
  // leaves these empty): node k's transitions (an IntDictionary's _keys and
  // _values) are _nextKeys / _nextValues [_nextStart[k], _nextStart[k + 1]).
  std::vector<std::uint16_t, BulkAllocator<std::uint16_t>> _nextKeys;
  std::vector<std::int32_t, BulkAllocator<std::int32_t>> _nextValues;
  std::vector<std::int32_t> _nextStart;    // node count + 1
  std::vector<std::int32_t> _wildcard;     // per node: wildcard target, 0 = none
  std::vector<std::int32_t> _end;          // node count + 1 result-list bounds
  std::vector<std::int32_t> _resultIndex;  // all result lists, node 0 first

  [[nodiscard]] int NodeCount() const noexcept { return static_cast<int>(_wildcard.size()); }
  // The transitions of node k as an IntDictionary (a copy), built or loaded.
  [[nodiscard]] IntDictionary NextIndex(int k) const;
  // The same into two arrays (replaced).
  void Row(int k, std::vector<std::uint16_t>& keys, std::vector<std::int32_t>& values) const;

  // Derived from the arrays above on every build and load; null until then.
  std::unique_ptr<const FastTables> m_fast;
  // The rows of a loaded automaton; null after a build.
  std::unique_ptr<const StoredRows> m_rows;

 private:
  // Numbers the characters of `keywords` into dict (65536 entries); returns
  // the number of distinct characters. Static so a failed build touches no field.
  static int CreateDict(std::u16string_view keywords, std::vector<std::uint16_t>& dict);
};
