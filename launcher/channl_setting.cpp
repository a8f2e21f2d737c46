/*
 * Fills the channel settings from JSON, leaving the defaults where a field is absent, and holds
 * the build's default referer to the same rule as one from the file.
 */
#include "launcher/channl_setting.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/settings_reader.h"

#ifndef SHELL_DEFAULT_REFERER
#error "SHELL_DEFAULT_REFERER is set by launcher/CMakeLists.txt"
#endif

namespace {

constexpr bool IsReferer(const char* text) {
  int n = 0;
  for (; text[n] != '\0'; ++n)
    if (text[n] < 'a' || text[n] > 'z') return false;
  return n == 13;
}
// IsReferer is constexpr so that a bad build value stops the compile here.
static_assert(IsReferer(SHELL_DEFAULT_REFERER), "SHELL_DEFAULT_REFERER must be 13 lowercase ASCII letters");

}  // namespace

const char* const ChannlSetting::kDefaultReferer = SHELL_DEFAULT_REFERER;

void ChannlSetting::Deserialize(const nlohmann::json& settings) {
  const SettingsReader read(settings, "Config/ChannlSetting", "channel settings");
  read.RequireObject(false);
  ReadChannl(read, "CurrChannl", CurrChannl);
  // Records collect in a local list, so one that fails to read leaves ChannlList as it was;
  // CurrChannl may already have changed by then.
  std::vector<ChannlData> list;
  if (read.ForEach("ChannlList", [&](const SettingsReader& record, std::size_t) { list.push_back(ChannlData::Read(record)); }))
    ChannlList = std::move(list);
  if (const nlohmann::json* referer = read.Value("Referer")) {
    if (!referer->is_string() || !IsReferer(referer->get_ref<const std::string&>().c_str()))
      read.Fail("Referer", "must be 13 lowercase ASCII letters, not " + referer->dump());
    Referer = referer->get<std::string>();
  }
}
