#pragma once
// PublishToolDataObject and DataItem: the settings asset of the publishing
// tool. The shell defines the shapes so the module and the tool share them;
// nothing in the shell creates, loads or reads one.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/resources.h"  // Required for: SettingsAsset

struct DataItem {
  std::string Name;
  std::string LoginGatewayIP;
  std::string ResServerUrl;
  std::string StreamAssetPath;
  std::string BuildMacro;
  std::string ServerCtrl;
  bool UseSDK = true;
};

class PublishToolDataObject : public SettingsAsset {
 public:
  std::int32_t currentSelectIndex = 0;
  std::vector<DataItem> dataList;

  // {"currentSelectIndex": 0, "dataList": [{"Name": "...", ...}]}; missing
  // fields keep their defaults, wrong types throw naming the field.
  void Deserialize(const nlohmann::json& settings) override;
};
