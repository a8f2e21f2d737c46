#pragma once
// What a component's Deserialize gets besides its settings: the file being
// read and a way to turn object references into objects.
//
//   void Deserialize(const nlohmann::json& s, const SceneReadContext& ctx) override {
//     target = ctx.ResolveObject(s.value("target", nlohmann::json()));
//   }
//
// A reference is a string path from the file's roots ("App/Canvas/Text");
// when no root of the file matches, the scene's existing roots are tried.
// "" and null are no object (nullptr); a path that names nothing throws
// std::runtime_error with the file and the path.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>  // Required for: nlohmann::json in declarations; json.hpp where a value is used

#include "engine/scene_object.h"

class Scene;

class SceneReadContext {
 public:
  SceneReadContext(std::string source, const std::vector<std::shared_ptr<SceneObject>>& roots, const Scene* scene);

  [[nodiscard]] const std::string& Source() const noexcept { return m_Source; }
  [[nodiscard]] std::shared_ptr<SceneObject> ResolveObject(const nlohmann::json& reference) const;
  [[nodiscard]] std::shared_ptr<SceneObject> ResolveObjectPath(std::string_view path) const;
  // The first T on the referenced object; throws when the object has none.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> ResolveComponent(const nlohmann::json& reference) const {
    auto object = ResolveObject(reference);
    if (!object) return nullptr;
    auto component = object->GetComponent<T>();
    if (!component) FailNoComponent(object->Path(), ReadableTypeName(typeid(T)));
    return component;
  }

 private:
  [[noreturn]] void FailNoComponent(const std::string& path, const std::string& type) const;

  std::string m_Source;
  const std::vector<std::shared_ptr<SceneObject>>& m_Roots;
  const Scene* m_Scene;
};
