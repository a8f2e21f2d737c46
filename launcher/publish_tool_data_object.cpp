#include "launcher/publish_tool_data_object.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "launcher/json_field.h"

void PublishToolDataObject::Deserialize(const nlohmann::json& settings) {
  const std::string where = "PublishToolDataObject";
  if (!settings.is_object()) throw std::invalid_argument(where + " must be a JSON object");
  ReadJsonField(settings, where, "currentSelectIndex", currentSelectIndex);
  auto list = settings.find("dataList");
  if (list == settings.end() || list->is_null()) return;
  if (!list->is_array()) throw std::invalid_argument(where + ".dataList must be a list");
  dataList.clear();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& item = (*list)[i];
    std::string at = where + ".dataList[" + std::to_string(i) + "]";
    if (!item.is_object()) throw std::invalid_argument(at + " must be an object");
    DataItem d;
    ReadJsonField(item, at, "Name", d.Name);
    ReadJsonField(item, at, "LoginGatewayIP", d.LoginGatewayIP);
    ReadJsonField(item, at, "ResServerUrl", d.ResServerUrl);
    ReadJsonField(item, at, "StreamAssetPath", d.StreamAssetPath);
    ReadJsonField(item, at, "BuildMacro", d.BuildMacro);
    ReadJsonField(item, at, "ServerCtrl", d.ServerCtrl);
    ReadJsonField(item, at, "UseSDK", d.UseSDK);
    dataList.push_back(std::move(d));
  }
}
