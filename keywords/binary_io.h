#pragma once
// BinaryWriter / BinaryReader: the byte-stream wrappers of the automaton file.
// Integers are little-endian; a string is its UTF-8 byte count as a 7-bit
// variable-length integer (low group first, top bit = more) followed by the
// bytes. The reader works over bytes already in memory, so every read is
// bounds-checked against the real end of the data and a failure can name the
// exact offset.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class BinaryWriter {
 public:
  explicit BinaryWriter(std::ostream& out) : m_out(out) {}
  void WriteInt32(std::int32_t value);
  void WriteBytes(const std::uint8_t* data, std::size_t size);
  void WriteString(std::u16string_view text);  // UTF-8 with a 7-bit length prefix
  // Flushes; throws std::runtime_error naming `what` if any write failed.
  void Close(const std::string& what);

 private:
  std::ostream& m_out;
};

class BinaryReader {
 public:
  // source names the data in error messages (a path, or "stream"). The
  // bytes are borrowed: they must outlive the reader.
  BinaryReader(std::span<const std::uint8_t> data, std::string source) : m_data(data), m_source(std::move(source)) {}

  // Each throws AutomatonFileError naming `field` when the data ends early.
  // The two read per node of a file are inline; their failures are not.
  std::int32_t ReadInt32(const char* field) {
    if (Remaining() < 4) FailInt32(field);
    const std::uint8_t* b = m_data.data() + m_pos;
    m_pos += 4;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                     (static_cast<std::uint32_t>(b[2]) << 16) |
                                     (static_cast<std::uint32_t>(b[3]) << 24));
  }
  // count bytes; count is checked against what is left before anything is copied.
  std::vector<std::uint8_t> ReadBytes(std::int64_t count, const char* field);
  // The same without a copy; valid while the reader lives.
  std::span<const std::uint8_t> ReadSpan(std::int64_t count, const char* field) {
    if (count < 0 || static_cast<std::uint64_t>(count) > Remaining()) FailSpan(count, field);
    const std::uint8_t* from = m_data.data() + m_pos;
    m_pos += static_cast<std::size_t>(count);
    return {from, static_cast<std::size_t>(count)};
  }
  std::u16string ReadString(const char* field);
  // The same into out (replaced), whose storage is reused: a file's patterns
  // are decoded straight into their places.
  void ReadString(const char* field, std::u16string& out);

  [[nodiscard]] std::size_t Position() const noexcept { return m_pos; }
  // The bytes the reader reads (borrowed).
  [[nodiscard]] std::span<const std::uint8_t> Data() const noexcept { return m_data; }
  [[nodiscard]] std::size_t Remaining() const noexcept { return m_data.size() - m_pos; }
  [[nodiscard]] const std::string& Source() const noexcept { return m_source; }
  // Throws AutomatonFileError at `offset` with this reader's source.
  [[noreturn]] void Fail(std::uint64_t offset, const std::string& what) const;

 private:
  [[noreturn]] void FailInt32(const char* field) const;
  [[noreturn]] void FailSpan(std::int64_t count, const char* field) const;

 public:

 private:
  std::span<const std::uint8_t> m_data;
  std::string m_source;
  std::size_t m_pos = 0;
};
