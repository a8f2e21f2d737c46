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
// Two forms of the same automaton. A build derives search tables (each
// node's transitions as the difference from the row it inherits, in a double
// array: one table read per text position in the common case) and keeps the
// rows as those differences (StoredRows), writing none whole. A load keeps
// the file's rows where the file holds them (FileRows) and searches them
// there, by bisection. Save writes the same bytes from either, and both
// answer every search exactly alike.
//
// Cost of a build: linear in the trie and in the differences, not in the
// rows (which hold every inherited transition, so the file grows faster than
// the word count). Only nodes behind a wildcard walk part of their failure
// chain (no more steps than characters before their last wildcard). Measured
// on Debian's jieba dictionary (words in dictionary order, a fresh process
// each, single thread, a loaded 15-core machine; bench/README.md):
//
//     words    build    peak       file
//    50,000    0.08 s    10 MiB    18.3 MB
//   349,045    0.64 s   137 MiB   369.6 MB
//
// Memory running out in any step raises KeywordMemoryError naming the step;
// the matcher is left as it was.
//
// Cost of a load: one pass over the file that checks every count, size,
// index and row order, plus decoding the patterns; nothing is copied but the
// per-node arrays and the patterns, and 12 bytes per node are added (where
// its row is, its size, two flags and its first result's length).
// The rows are checked as they are read (a megabyte at a time, through one
// buffer), not through the mapping, so a load sets up no page for them: the
// searches map what they reach, from the page cache. All 349,045 words:
// 0.09-0.13 s for the 352.5 MiB file, 38 MiB peak, 23 MiB resident after.
// Searches of a loaded matcher run at about half the speed of a built one's
// (a bisection per position instead of a table read).
// A loaded matcher keeps its file mapped: replace the file by a rename (as
// Save(path) does), never rewrite it in place while a matcher uses it.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "keywords/base_match.h"
#include "keywords/binary_io.h"
#include "keywords/file_rows.h"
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
  [[nodiscard]] bool IsBuilt() const noexcept { return m_fast != nullptr || m_file != nullptr; }

  // Write the automaton to a temporary file beside the target and rename it
  // over the target (a matcher that has the old file loaded keeps reading
  // the old one); throws std::logic_error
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

  // What the searches read: the derived tables of a build, or the rows of a
  // loaded file (with the arrays they index); both null before either.
  struct SearchForm {
    const FastTables* fast = nullptr;
    const FileRows* rows = nullptr;
    const std::uint16_t* dict = nullptr;
    const std::int32_t* firstIndex = nullptr;
    const std::int32_t* wildcard = nullptr;
    const std::int32_t* end = nullptr;
    const std::int32_t* resultIndex = nullptr;
    const int* keywordLength = nullptr;
  };

 protected:
  void SetKeywords2(const std::vector<std::u16string>& keywords) override;
  virtual void Save(BinaryWriter& bw) const;
  // Copies the rows, since the reader's bytes are borrowed.
  virtual void Load(BinaryReader& br);
  [[nodiscard]] SearchForm Form() const noexcept;

  [[nodiscard]] static std::vector<std::uint8_t> IntArrToByteArr(const std::vector<std::int32_t>& intArr);
  [[nodiscard]] static std::vector<std::uint8_t> IntArrToByteArr(const std::vector<std::uint16_t>& intArr);
  [[nodiscard]] static std::vector<std::int32_t> ByteArrToIntArr(const std::vector<std::uint8_t>& btArr);
  [[nodiscard]] static std::vector<std::uint16_t> ByteArrToUshortArr(const std::vector<std::uint8_t>& btArr);

  std::vector<std::uint16_t> _dict;        // character -> character number (65536)
  std::vector<std::int32_t> _firstIndex;   // character number -> depth-1 node (65536)
  // _nextIndex lives in m_rows (a build) or m_file (a load): Row and NextIndex.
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
  // The rows of a build, kept as differences for Save and inspection; null
  // after a load.
  std::unique_ptr<const StoredRows> m_rows;
  // The rows of a loaded file, searched where the file holds them; null
  // after a build.
  std::unique_ptr<const FileRows> m_file;

 private:
  // Numbers the characters of `keywords` into dict (65536 entries); returns
  // the number of distinct characters. Static so a failed build touches no field.
  static int CreateDict(std::u16string_view keywords, std::vector<std::uint16_t>& dict);
  // Load over bytes that owner keeps alive (the rows are then viewed in
  // place), or, with no owner, copied.
  void LoadFrom(BinaryReader& br, std::shared_ptr<const FileBytes> owner);
};
