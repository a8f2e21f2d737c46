#pragma once
// Resources packaged with the app: one folder (EngineConfig::ResourcesPath).
//
//   auto bytes = Engine::Current().Res().LoadBytes("Android/mscorlib.dll");  // <dir>/Android/mscorlib.dll
//   auto setting = Engine::Current().Res().LoadAsset<ChannlSetting>("Config/ChannlSetting");  // <dir>/Config/ChannlSetting.json
//
// A raw resource is the file of that name, read whole. A settings asset is a
// JSON file `<name>.json` turned into a SettingsAsset subclass by its
// Deserialize; the same asset object is returned until it is unloaded, after
// which IsAlive() is false on every handle to it and the next load reads the
// file again. Absent files give nullopt / nullptr; a name that leaves the
// folder (absolute, or with a ".." part) throws std::invalid_argument; a file
// that cannot be read or parsed throws std::runtime_error naming the file and
// the error.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class SettingsAsset {
 public:
  virtual ~SettingsAsset() = default;
  // Fills the fields from the asset's JSON. May throw (a wrong type, a
  // missing field); the loader adds the file name to the message.
  virtual void Deserialize(const nlohmann::json& data) = 0;
  virtual void OnAfterDeserialize() {}

  [[nodiscard]] bool IsAlive() const noexcept { return m_Alive; }
  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }

 private:
  friend class Resources;
  std::string m_Name;
  bool m_Alive = true;
};

class Resources {
 public:
  explicit Resources(std::string folder);

  [[nodiscard]] const std::string& Folder() const noexcept { return m_Folder; }
  void SetFolder(std::string folder);  // unloads every cached asset

  // The raw bytes of resource `name`; nullopt when there is no such file.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name) const;
  // The text of resource `name`, as LoadBytes.
  [[nodiscard]] std::optional<std::string> LoadText(std::string_view name) const;
  // The parsed JSON file `<name>.json`; nullopt when absent.
  [[nodiscard]] std::optional<nlohmann::json> LoadJson(std::string_view name) const;
  // The file path of resource `name` (no check that it exists).
  [[nodiscard]] std::string PathOf(std::string_view name) const;

  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view name) {
    static_assert(std::is_base_of_v<SettingsAsset, T>, "LoadAsset needs a SettingsAsset subclass");
    const Key key{std::string(name), std::type_index(typeid(T))};
    if (auto it = m_Assets.find(key); it != m_Assets.end()) return std::static_pointer_cast<T>(it->second);
    auto data = LoadJson(name);
    if (!data) return nullptr;
    auto asset = std::make_shared<T>();
    Fill(*asset, name, *data);
    m_Assets.emplace(key, asset);
    return asset;
  }

  // The asset counts as absent from now on (IsAlive() is false).
  void Unload(const std::shared_ptr<SettingsAsset>& asset);
  void UnloadAll();

 private:
  using Key = std::pair<std::string, std::type_index>;
  void Fill(SettingsAsset& asset, std::string_view name, const nlohmann::json& data);

  std::string m_Folder;
  std::map<Key, std::shared_ptr<SettingsAsset>> m_Assets;
};
