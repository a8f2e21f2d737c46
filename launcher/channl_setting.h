#pragma once
// ChannlSetting: the channel settings asset "Config/ChannlSetting", packaged
// with the app as Resources/Config/ChannlSetting.json:
//
//   {"CurrChannl": 100, "Referer": "shellresource",
//    "ChannlList": [{"Channl": 100, "ResServerUrl": "http://127.0.0.1:8000"}]}
//
// "CurrChannl" is the build's channel (number or member name); "ChannlList"
// the records in order (see channl_data.h). "Referer" is the value of the
// "referer" header of every launcher request: 13 lowercase ASCII letters,
// defaulting to the build-time value kDefaultReferer. A missing field keeps
// its default; a field of the wrong shape throws std::invalid_argument naming
// the field.

#include <string>
#include <vector>

#include "engine/resources.h"  // Required for: SettingsAsset
#include "launcher/channl_data.h"

class ChannlSetting : public SettingsAsset {
 public:
  // Set by the build (SHELL_DEFAULT_REFERER).
  static const char* const kDefaultReferer;

  ChannlEnum CurrChannl = static_cast<ChannlEnum>(0);
  std::vector<ChannlData> ChannlList;
  std::string Referer = kDefaultReferer;

  void Deserialize(const nlohmann::json& settings) override;
};
