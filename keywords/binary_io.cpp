#include "keywords/binary_io.h"

#include <iterator>  // std::size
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

namespace {

// The UTF-16 form of well-formed UTF-8 made of one- to three-byte sequences,
// as the general decoder gives it but without its per-character overhead (a
// file's patterns are thousands of short words). out has room for n units
// (never more units than bytes); returns the count written, or npos for
// anything else, which is then left to the general decoder.
std::size_t DecodeSimple(const std::uint8_t* s, std::size_t n, char16_t* out) {
  constexpr std::size_t kNo = std::u16string::npos;
  char16_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      *o++ = b;
      ++i;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (n - i < 3) return kNo;
      const std::uint8_t c1 = s[i + 1], c2 = s[i + 2];
      const std::uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;  // no overlong form, no surrogate
      if (c1 < lo || c1 > hi || (c2 & 0xC0) != 0x80) return kNo;
      *o++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
      i += 3;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (n - i < 2) return kNo;
      const std::uint8_t c1 = s[i + 1];
      if ((c1 & 0xC0) != 0x80) return kNo;
      *o++ = static_cast<char16_t>(((b & 0x1F) << 6) | (c1 & 0x3F));
      i += 2;
    } else {
      return kNo;
    }
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

void BinaryReader::Fail(std::uint64_t offset, const std::string& what) const {
  throw AutomatonFileError(m_source, offset, what);
}

void BinaryReader::FailInt32(const char* field) const {
  Fail(m_pos, std::string("the data ends inside ") + field + " (4 bytes needed, " + std::to_string(Remaining()) +
                  " left)");
}

void BinaryReader::FailSpan(std::int64_t count, const char* field) const {
  if (count < 0) Fail(m_pos, std::string("negative byte count ") + std::to_string(count) + " for " + field);
  Fail(m_pos, std::string(field) + " needs " + std::to_string(count) + " bytes but only " +
                  std::to_string(Remaining()) + " are left");
}

std::vector<std::uint8_t> BinaryReader::ReadBytes(std::int64_t count, const char* field) {
  const std::span<const std::uint8_t> bytes = ReadSpan(count, field);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::u16string BinaryReader::ReadString(const char* field) {
  std::u16string text;
  ReadString(field, text);
  return text;
}

void BinaryReader::ReadString(const char* field, std::u16string& out) {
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
  const std::uint8_t* bytes = m_data.data() + m_pos;
  m_pos += length;
  // Never more units than bytes. A short pattern is decoded aside first, so
  // that a string sized by its units keeps it in its own buffer.
  char16_t local[64];
  if (length <= std::size(local)) {
    const std::size_t units = DecodeSimple(bytes, length, local);
    if (units != std::u16string::npos) {
      out.resize(units);
      for (std::size_t i = 0; i < units; ++i) out[i] = local[i];
      return;
    }
  } else {
    out.resize(length);
    const std::size_t units = DecodeSimple(bytes, length, out.data());
    if (units != std::u16string::npos) {
      out.resize(units);
      return;
    }
  }
  out = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), length));
}
