/*
 * Turns resource names into paths under one folder and reads the files there as bytes, text or
 * JSON. The load methods get their path from PathOf, which checks the name before it builds
 * anything. Settings assets are filled from JSON here and stay in m_Assets until unloaded, when a
 * flag on the shared object tells remaining holders that it is gone.
 */
#include "engine/resources.h"

#include <stdexcept>

#include "engine/packaged_file.h"

namespace {

// A resource name stays inside the folder: relative, no ".." part.
void CheckName(std::string_view name) {
  auto fail = [&] { throw std::invalid_argument("Resources: name \"" + std::string(name) + "\" leaves the resources folder"); };
  if (name.empty()) throw std::invalid_argument("Resources: empty resource name");
  if (name.front() == '/' || name.front() == '\\') fail();
  std::size_t start = 0;
  // An example: "a/../b" is cut into "a", ".." and "b", and the second part fails, while "a..b" is
  // one part and passes. After the last part `start` becomes size + 1, which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") fail();
    start = end + 1;
  }
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  PackagedFileRead read = ReadPackagedFile(path);
  switch (read.Status) {
    case PackagedFileStatus::Read: return std::move(read.Bytes);
    case PackagedFileStatus::ReadFailed: throw std::runtime_error("Resources: cannot read " + path + ": " + read.Error);
    default: return std::nullopt;  // absent, a folder (no resource), or not to be opened
  }
}

}  // namespace

Resources::Resources(std::string folder) : m_Folder(std::move(folder)) {}

void Resources::SetFolder(std::string folder) {
  // The cache key holds the name and type but no folder, so an asset kept across the switch would
  // be returned for the new folder too.
  UnloadAll();
  m_Folder = std::move(folder);
}

std::string Resources::PathOf(std::string_view name) const {
  CheckName(name);
  // Without this case an empty folder would give "/name", an absolute path.
  if (m_Folder.empty()) return std::string(name);
  return m_Folder + "/" + std::string(name);
}

std::optional<std::vector<std::uint8_t>> Resources::LoadBytes(std::string_view name) const {
  return ReadFile(PathOf(name));
}

std::optional<std::string> Resources::LoadText(std::string_view name) const {
  auto bytes = LoadBytes(name);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<nlohmann::json> Resources::LoadJson(std::string_view name) const {
  const std::string file = PathOf(std::string(name) + ".json");
  auto bytes = ReadFile(file);
  if (!bytes) return std::nullopt;
  try {
    return nlohmann::json::parse(bytes->begin(), bytes->end());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
}

void Resources::Fill(SettingsAsset& asset, std::string_view name, const nlohmann::json& data) {
  // Set before Deserialize runs, so that the subclass can already read Name().
  asset.m_Name = std::string(name);
  try {
    asset.Deserialize(data);
    asset.OnAfterDeserialize();
  } catch (const std::exception& e) {
    // The exception leaves LoadAsset before it stores the asset, so a failed one is not cached and
    // the next load reads the file again.
    throw std::runtime_error(PathOf(std::string(name) + ".json") + ": " + e.what());
  }
}

void Resources::Unload(const std::shared_ptr<SettingsAsset>& asset) {
  if (!asset) return;
  asset->m_Alive = false;
  // Matched by object, since the handle does not carry the type that is part of the key.
  std::erase_if(m_Assets, [&](const auto& entry) { return entry.second == asset; });
}

void Resources::UnloadAll() {
  for (auto& [key, asset] : m_Assets) asset->m_Alive = false;
  m_Assets.clear();
}
