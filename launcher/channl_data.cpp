#include "launcher/channl_data.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "launcher/json_field.h"

namespace {

bool IsHexKey(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

ChannlEnum ChannlFromJson(const nlohmann::json& value, const std::string& where) {
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
      throw std::invalid_argument(where + " is out of the 32-bit range: " + value.dump());
    return static_cast<ChannlEnum>(static_cast<std::int32_t>(n));
  }
  if (value.is_string()) {
    if (auto member = ChannlEnumFromName(value.get<std::string>())) return *member;
    throw std::invalid_argument(where + " names no channel: " + value.dump());
  }
  throw std::invalid_argument(where + " must be a channel number or name, not " + value.dump());
}

ChannlData ChannlData::FromJson(const nlohmann::json& record, const std::string& where) {
  if (!record.is_object()) throw std::invalid_argument(where + " must be an object, not " + record.dump());
  ChannlData data;
  if (auto it = record.find("Channl"); it != record.end() && !it->is_null())
    data.Channl = ChannlFromJson(*it, where + ".Channl");
  ReadJsonField(record, where, "ResServerUrl", data.ResServerUrl);
  ReadJsonField(record, where, "StreamAssetPath", data.StreamAssetPath);
  ReadJsonField(record, where, "BuildMacro", data.BuildMacro);
  ReadJsonField(record, where, "ServerCtrl", data.ServerCtrl);
  ReadJsonField(record, where, "UseSDK", data.UseSDK);
  ReadJsonField(record, where, "ModulePublicKey", data.ModulePublicKey);
  if (!data.ModulePublicKey.empty() && !IsHexKey(data.ModulePublicKey))
    throw std::invalid_argument(where + ".ModulePublicKey must be 64 hex digits (an Ed25519 public key), not \"" +
                                data.ModulePublicKey + "\"");
  ReadJsonField(record, where, "AllowUnsignedModules", data.AllowUnsignedModules);
  ReadJsonField(record, where, "DownloadMinBytesPerSecond", data.DownloadMinBytesPerSecond);
  ReadJsonField(record, where, "DownloadLowSpeedSeconds", data.DownloadLowSpeedSeconds);
  ReadJsonField(record, where, "ResourceCheckSeconds", data.ResourceCheckSeconds);
  if (data.ResourceCheckSeconds < 0)
    throw std::invalid_argument(where + ".ResourceCheckSeconds must be 0 (once per start) or more, not " +
                                std::to_string(data.ResourceCheckSeconds));
  if (data.DownloadMinBytesPerSecond < 0)
    throw std::invalid_argument(where + ".DownloadMinBytesPerSecond must be 0 (no limit) or more, not " +
                                std::to_string(data.DownloadMinBytesPerSecond));
  if (data.DownloadLowSpeedSeconds <= 0)
    throw std::invalid_argument(where + ".DownloadLowSpeedSeconds must be 1 or more, not " + std::to_string(data.DownloadLowSpeedSeconds));
  return data;
}
