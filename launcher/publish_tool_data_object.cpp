#include "launcher/publish_tool_data_object.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

template <class T>
void Read(const nlohmann::json& object, const std::string& where, const char* field, T& out) {
  auto it = object.find(field);
  if (it == object.end() || it->is_null()) return;
  try {
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument(where + "." + field + " has the wrong type: " + it->dump());
  }
}

}  // namespace

void PublishToolDataObject::Deserialize(const nlohmann::json& settings) {
  const std::string where = "PublishToolDataObject";
  if (!settings.is_object()) throw std::invalid_argument(where + " must be a JSON object");
  Read(settings, where, "currentSelectIndex", currentSelectIndex);
  auto list = settings.find("dataList");
  if (list == settings.end() || list->is_null()) return;
  if (!list->is_array()) throw std::invalid_argument(where + ".dataList must be a list");
  dataList.clear();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& item = (*list)[i];
    std::string at = where + ".dataList[" + std::to_string(i) + "]";
    if (!item.is_object()) throw std::invalid_argument(at + " must be an object");
    DataItem d;
    Read(item, at, "Name", d.Name);
    Read(item, at, "LoginGatewayIP", d.LoginGatewayIP);
    Read(item, at, "ResServerUrl", d.ResServerUrl);
    Read(item, at, "StreamAssetPath", d.StreamAssetPath);
    Read(item, at, "BuildMacro", d.BuildMacro);
    Read(item, at, "ServerCtrl", d.ServerCtrl);
    Read(item, at, "UseSDK", d.UseSDK);
    dataList.push_back(std::move(d));
  }
}
