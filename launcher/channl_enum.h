#pragma once
// ChannlEnum: the distribution channels a build can be made for. Stored as a
// signed 32-bit number; a value that names no member is still a valid channel
// (it prints as its number).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class ChannlEnum : std::int32_t {
  QuarnEditor = 1,
  AndLocal = 100,
  Corvane = 101,
  DouYin = 102,
  IOSAppStore = 500,
};

// The member name ("AndLocal"), or the decimal number when no member has
// this value ("7").
[[nodiscard]] std::string ChannlEnumName(ChannlEnum channl);

// The member with this exact name; nullopt for any other text.
[[nodiscard]] std::optional<ChannlEnum> ChannlEnumFromName(std::string_view name) noexcept;
