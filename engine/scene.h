#pragma once
// Scene: the roots of the current engine's object tree, and the loader of
// scene files.
//
//   auto roots = Engine::Current().GetScene().Load("Scenes/Launch");   // <Resources>/Scenes/Launch.json
//
// Scene file (JSON):
//
//   {"objects": [                                   // the roots, in order
//     {"name": "App",                               // required
//      "active": true, "layer": 0, "hideFlags": 0,  // optional, these defaults
//      "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//      "components": [
//        {"type": "ReferenceCollector",             // a registered name (ComponentRegistry)
//         "enabled": true,                          // optional
//         "settings": {...}}                        // handed to the component's Deserialize
//      ],
//      "children": [ ...objects... ]}
//   ]}
//
// An object reference inside settings is a string path from the file's roots,
// "App/Canvas/Root_0/Text_Content" (see SceneReadContext); "" or null is none.
//
// Loading builds every object and component first, then gives each
// component its settings (Deserialize, then OnAfterDeserialize, in file
// order), then adds the roots to the scene, which runs the created and
// enable hooks in scene order. A file that cannot be read or parsed, an
// unknown component type or bad settings throw std::runtime_error naming the
// file and the object; nothing of a failed file joins the scene.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>  // Required for: nlohmann::json in declarations; json.hpp where a value is used

#include "engine/scene_object.h"

class Scene {
 public:
  Scene() = default;
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  [[nodiscard]] const std::vector<std::shared_ptr<SceneObject>>& Roots() const noexcept { return m_Roots; }
  // "App/Canvas": root by name, then children; inactive included; nullptr when absent.
  [[nodiscard]] std::shared_ptr<SceneObject> Find(std::string_view path) const;

  // The objects of scene resource `name` join the scene (existing ones stay);
  // returns the new roots.
  std::vector<std::shared_ptr<SceneObject>> Load(std::string_view name);
  std::vector<std::shared_ptr<SceneObject>> LoadFromFile(const std::string& file);
  // `source` names the file in error messages.
  std::vector<std::shared_ptr<SceneObject>> LoadFromJson(const nlohmann::json& scene, std::string_view source);

  // Destroys every object (their hooks run).
  void Clear();

  // Every live component, depth first over the roots, each object's
  // components in order: the order in which the frame loop calls hooks.
  [[nodiscard]] std::vector<std::shared_ptr<Component>> ComponentsInOrder() const;

 private:
  friend class SceneObject;
  friend class SceneLoader;
  void AddRoot(const std::shared_ptr<SceneObject>& object);
  void RemoveRoot(const SceneObject& object);

  std::vector<std::shared_ptr<SceneObject>> m_Roots;
};
