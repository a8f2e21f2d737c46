#pragma once
// ReferenceCollector: finds the parts of a UI object by key. The launcher's
// message box uses it for "Text_Content" and "Button_Retry"; the module's UI
// templates use it the same way.
//
// Scene settings:
//   {"type": "ReferenceCollector",
//    "settings": {"data": [{"key": "Text_Content", "gameObject": "App/Canvas/.../Text_Content"},
//                          {"key": "Button_Retry", "gameObject": "App/Canvas/.../Button_Retry"}]}}
//
//   auto label = collector->Get("Text_Content");   // nullptr when the key is absent
//
// The lookup table is rebuilt from `data` each time settings are loaded
// (OnAfterDeserialize); of duplicate keys the first record wins. Changing
// `data` at run time does not reach Get until settings are loaded again.
// Objects are held by weak reference: a destroyed object reads as none.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

struct ReferenceCollectorData {
  std::string key;
  std::weak_ptr<SceneObject> gameObject;
};

class ReferenceCollector : public Component {
 public:
  std::vector<ReferenceCollectorData> data;

  // The object stored under `name`; nullptr when the key is absent or its
  // object is gone.
  [[nodiscard]] std::shared_ptr<SceneObject> Get(std::string_view name) const;

  // Rebuilds the lookup table from `data`. Public so code that fills `data`
  // itself can apply it, as the scene loader does after Deserialize.
  void OnAfterDeserialize() override;
  void OnBeforeSerialize() override {}

 protected:
  // {"data": [{"key": ..., "gameObject": <object reference>}]}
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  std::map<std::string, std::weak_ptr<SceneObject>, std::less<>> dict;
};
