#pragma once
// Version: the four-part version the start-up check compares (Major.Minor,
// then Build and Revision, each -1 when absent).
//
//   Version v = Version::Parse("1.3.0.2\n");   // trailing white space is fine
//   v.Revision();                             // 2
//   v.ToString();                             // "1.3.0.2"
//
// Text form: 2 to 4 parts split at "."; each part a decimal integer, white
// space around it allowed, an optional sign, never negative. Anything else
// (empty, one part, five parts, letters, "-1") throws std::invalid_argument
// with the offending text in the message. Comparisons are not offered here:
// the check compares component by component and never looks at Build.

#include <cstdint>
#include <string>
#include <string_view>

class Version {
 public:
  // 0.0, as an unparsed value reads.
  Version() = default;
  // All four must be 0 or greater; throws std::invalid_argument otherwise.
  Version(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision);
  // Same as Parse.
  explicit Version(std::string_view text);

  [[nodiscard]] static Version Parse(std::string_view text);

  [[nodiscard]] std::int32_t Major() const noexcept { return m_Major; }
  [[nodiscard]] std::int32_t Minor() const noexcept { return m_Minor; }
  [[nodiscard]] std::int32_t Build() const noexcept { return m_Build; }
  [[nodiscard]] std::int32_t Revision() const noexcept { return m_Revision; }

  // "1.3.0.2", "1.3.0" or "1.3": trailing -1 components are left out.
  [[nodiscard]] std::string ToString() const;

  bool operator==(const Version&) const = default;

 private:
  std::int32_t m_Major = 0;
  std::int32_t m_Minor = 0;
  std::int32_t m_Build = -1;
  std::int32_t m_Revision = -1;
};
