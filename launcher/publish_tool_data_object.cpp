/*
 * Fills the publishing tool's settings from JSON, field by field, through a SettingsReader.
 */
#include "launcher/publish_tool_data_object.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/settings_reader.h"

void PublishToolDataObject::Deserialize(const nlohmann::json& settings) {
  const SettingsReader read(settings, "PublishToolDataObject", "PublishToolDataObject");
  read.RequireObject(false);
  read.Read("currentSelectIndex", currentSelectIndex);
  // Items are gathered in a local list, so an item that throws leaves dataList as it was; an
  // absent "dataList" keeps the old one too. UseSDK stays true unless given.
  std::vector<DataItem> list;
  const bool present = read.ForEach("dataList", [&](const SettingsReader& item, std::size_t) {
    DataItem d;
    item.Read("Name", d.Name);
    item.Read("LoginGatewayIP", d.LoginGatewayIP);
    item.Read("ResServerUrl", d.ResServerUrl);
    item.Read("StreamAssetPath", d.StreamAssetPath);
    item.Read("BuildMacro", d.BuildMacro);
    item.Read("ServerCtrl", d.ServerCtrl);
    item.Read("UseSDK", d.UseSDK);
    list.push_back(std::move(d));
  });
  if (present) dataList = std::move(list);
}
