#include "launcher/channl_setting.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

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
static_assert(IsReferer(SHELL_DEFAULT_REFERER), "SHELL_DEFAULT_REFERER must be 13 lowercase ASCII letters");

}  // namespace

const char* const ChannlSetting::kDefaultReferer = SHELL_DEFAULT_REFERER;

void ChannlSetting::Deserialize(const nlohmann::json& settings) {
  const std::string where = "Config/ChannlSetting";
  if (!settings.is_object()) throw std::invalid_argument(where + " must be a JSON object, not " + settings.dump());
  if (auto it = settings.find("CurrChannl"); it != settings.end() && !it->is_null())
    CurrChannl = ChannlFromJson(*it, where + ".CurrChannl");
  if (auto it = settings.find("ChannlList"); it != settings.end() && !it->is_null()) {
    if (!it->is_array()) throw std::invalid_argument(where + ".ChannlList must be a list, not " + it->dump());
    ChannlList.clear();
    for (std::size_t i = 0; i < it->size(); ++i)
      ChannlList.push_back(ChannlData::FromJson((*it)[i], where + ".ChannlList[" + std::to_string(i) + "]"));
  }
  if (auto it = settings.find("Referer"); it != settings.end() && !it->is_null()) {
    if (!it->is_string() || !IsReferer(it->get_ref<const std::string&>().c_str()))
      throw std::invalid_argument(where + ".Referer must be 13 lowercase ASCII letters, not " + it->dump());
    Referer = it->get<std::string>();
  }
}
