/*
 * Converts channels to and from their names through one table, which both functions scan in order.
 */
#include "launcher/channl_enum.h"

#include <array>
#include <utility>

namespace {

// The size must equal the number of rows: a spare slot would hold value 0 with an empty name, so
// channel 0 would print as nothing.
constexpr std::array<std::pair<ChannlEnum, std::string_view>, 5> kMembers{{
    {ChannlEnum::QuarnEditor, "QuarnEditor"},
    {ChannlEnum::AndLocal, "AndLocal"},
    {ChannlEnum::Corvane, "Corvane"},
    {ChannlEnum::DouYin, "DouYin"},
    {ChannlEnum::IOSAppStore, "IOSAppStore"},
}};

}  // namespace

std::string ChannlEnumName(ChannlEnum channl) {
  for (const auto& [value, name] : kMembers)
    if (value == channl) return std::string(name);
  return std::to_string(static_cast<std::int32_t>(channl));
}

std::optional<ChannlEnum> ChannlEnumFromName(std::string_view name) noexcept {
  for (const auto& [value, member] : kMembers)
    if (member == name) return value;
  return std::nullopt;
}
