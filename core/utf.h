#pragma once
// UTF-8 <-> UTF-16 conversion. Texts counted in code units are std::u16string;
// paths, names and log lines are UTF-8 std::string. This is the one place that
// converts between them.
//
// Invalid input never crashes: by default a malformed UTF-8 sequence or an
// unpaired surrogate becomes U+FFFD (one replacement per maximal bad
// subsequence); with Utf::Strict it raises UtfError naming the byte or unit
// offset.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

enum class Utf { Replace, Strict };

class UtfError : public std::runtime_error {
 public:
  UtfError(const std::string& what, std::size_t offset) : std::runtime_error(what), Offset(offset) {}
  std::size_t Offset;  // byte offset (UTF-8 input) or code-unit offset (UTF-16 input)
};

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view utf8, Utf mode = Utf::Replace);
// The same into `out`, whose storage is reused (for converting many lines).
// On a Strict failure out's content is unspecified.
void Utf8ToUtf16(std::string_view utf8, std::u16string& out, Utf mode = Utf::Replace);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view utf16, Utf mode = Utf::Replace);
