#include "keywords/binary_io.h"

#include <stdexcept>

#include "core/utf.h"
#include "keywords/keyword_error.h"

void BinaryWriter::WriteInt32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                         static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
  m_out.write(bytes, 4);
}

void BinaryWriter::WriteBytes(const std::uint8_t* data, std::size_t size) {
  if (size) m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void BinaryWriter::WriteString(std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  auto length = static_cast<std::uint32_t>(utf8.size());
  while (length >= 0x80) {
    m_out.put(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  m_out.put(static_cast<char>(length));
  m_out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
}

void BinaryWriter::Close(const std::string& what) {
  m_out.flush();
  if (!m_out) throw std::runtime_error("writing " + what + " failed");
}

void BinaryReader::Fail(std::uint64_t offset, const std::string& what) const {
  throw AutomatonFileError(m_source, offset, what);
}

std::int32_t BinaryReader::ReadInt32(const char* field) {
  if (Remaining() < 4)
    Fail(m_pos, std::string("the data ends inside ") + field + " (4 bytes needed, " + std::to_string(Remaining()) +
                    " left)");
  const std::uint8_t* b = m_data.data() + m_pos;
  m_pos += 4;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

std::vector<std::uint8_t> BinaryReader::ReadBytes(std::int64_t count, const char* field) {
  const std::span<const std::uint8_t> bytes = ReadSpan(count, field);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> BinaryReader::ReadSpan(std::int64_t count, const char* field) {
  if (count < 0) Fail(m_pos, std::string("negative byte count ") + std::to_string(count) + " for " + field);
  if (static_cast<std::uint64_t>(count) > Remaining())
    Fail(m_pos, std::string(field) + " needs " + std::to_string(count) + " bytes but only " +
                    std::to_string(Remaining()) + " are left");
  const std::uint8_t* from = m_data.data() + m_pos;
  m_pos += static_cast<std::size_t>(count);
  return {from, static_cast<std::size_t>(count)};
}

std::u16string BinaryReader::ReadString(const char* field) {
  const std::size_t at = m_pos;
  std::uint32_t length = 0;
  for (int shift = 0;; shift += 7) {
    if (Remaining() == 0) Fail(at, std::string("the data ends inside the length of ") + field);
    if (shift > 28) Fail(at, std::string("the length of ") + field + " is not a valid 7-bit encoded integer");
    const std::uint8_t b = m_data[m_pos++];
    length |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  if (length > 0x7FFFFFFFu) Fail(at, std::string("the length of ") + field + " is out of range");
  if (length > Remaining())
    Fail(at, std::string(field) + " is " + std::to_string(length) + " bytes long but only " +
                 std::to_string(Remaining()) + " are left");
  std::string_view utf8(reinterpret_cast<const char*>(m_data.data() + m_pos), length);
  m_pos += length;
  return Utf8ToUtf16(utf8);
}
