/*
 * Turns dotted version text into up to four numbers and back. Parse splits the text at the dots
 * and hands each piece to ParsePart, which fills the components in order, so a text with two or
 * three parts keeps -1 in the ones it lacks. A refused text ends in std::invalid_argument, and the
 * text constructor goes through Parse, so both accept the same input.
 */
#include "launcher/version.h"

#include "launcher/outside_text.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace {

bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

[[noreturn]] void Fail(std::string_view text, std::string_view why) {
  throw std::invalid_argument("version text \"" + OutsideText(text) + "\" does not parse: " + std::string(why));
}

std::int32_t ParsePart(std::string_view whole, std::string_view part) {
  while (!part.empty() && IsSpace(part.front())) part.remove_prefix(1);
  while (!part.empty() && IsSpace(part.back())) part.remove_suffix(1);
  bool negative = false;
  // std::from_chars takes no leading plus, so the sign comes off first: "+5" reads as 5, and "-0"
  // passes as 0.
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) Fail(whole, "a part has no digits");
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec == std::errc::result_out_of_range) Fail(whole, "a part is too large");
  // from_chars stops at the first character it cannot use: for "12a" the end pointer stands at the
  // "a", short of the part's end, so the part is refused instead of read as 12.
  if (ec != std::errc() || end != part.data() + part.size()) Fail(whole, "a part is not a decimal number");
  if (negative && value != 0) Fail(whole, "a part is negative");
  return value;
}

void RequireNonNegative(std::int32_t v, const char* name) {
  if (v < 0) throw std::invalid_argument(std::string("version component ") + name + " is " + std::to_string(v) + "; it must be 0 or greater");
}

}  // namespace

Version::Version(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision)
    : m_Major(major), m_Minor(minor), m_Build(build), m_Revision(revision) {
  RequireNonNegative(major, "Major");
  RequireNonNegative(minor, "Minor");
  RequireNonNegative(build, "Build");
  RequireNonNegative(revision, "Revision");
}

Version::Version(std::string_view text) : Version(Parse(text)) {}

Version Version::Parse(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (true) {
    std::size_t dot = text.find('.', begin);
    // A dot at the end still yields a piece: "1." gives "1" and "", and ParsePart refuses the
    // empty one.
    parts.push_back(text.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin));
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  if (parts.size() < 2 || parts.size() > 4)
    Fail(text, "it has " + std::to_string(parts.size()) + " part(s); 2 to 4 are allowed");
  Version v;
  v.m_Major = ParsePart(text, parts[0]);
  v.m_Minor = ParsePart(text, parts[1]);
  if (parts.size() > 2) v.m_Build = ParsePart(text, parts[2]);
  if (parts.size() > 3) v.m_Revision = ParsePart(text, parts[3]);
  return v;
}

std::string Version::ToString() const {
  std::string s = std::to_string(m_Major) + "." + std::to_string(m_Minor);
  if (m_Build != -1) s += "." + std::to_string(m_Build);
  if (m_Revision != -1) s += "." + std::to_string(m_Revision);
  return s;
}
