/*
 * Turns scene files into object trees and keeps the list of a scene's roots. A load runs from file
 * to text to JSON to SceneLoader, which works in passes: build the objects, hand out settings, add
 * the roots, run the hooks. The roots are added only after the passes that check the file, so an
 * error in those leaves the root list as it was. Find and the references inside settings share one
 * path search, FindFrom.
 */
#include "engine/scene.h"

#include <algorithm>
#include <stdexcept>

#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/packaged_file.h"
#include "engine/resources.h"
#include "engine/scene_read_context.h"
#include "engine/settings_reader.h"

namespace {

// Finds an object by path among `roots`. For "/App/Canvas" the leading slash is dropped, "App" is
// compared with the root names, and "Canvas" is left to FindChild.
std::shared_ptr<SceneObject> FindFrom(const std::vector<std::shared_ptr<SceneObject>>& roots, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  if (first.empty()) return nullptr;
  for (const auto& root : roots) {
    if (root->Name() != first || !root->IsAlive()) continue;
    if (slash == std::string_view::npos) return root;
    // Several roots may share a name, so a miss below one goes on to the next: "App/Canvas" is
    // found under a second "App" when the first has no "Canvas".
    if (auto found = root->FindChild(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

}  // namespace

// Builds a scene file's objects off-scene, gives the components their
// settings, then hands the roots to the scene.
class SceneLoader {
 public:
  SceneLoader(Scene& scene, std::string_view source) : m_Scene(scene), m_Source(source) {}

  std::vector<std::shared_ptr<SceneObject>> Load(const nlohmann::json& doc) {
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
      Fail("a scene file is an object with an \"objects\" array");
    // The whole tree must stand before the first Deserialize, because settings may refer to an
    // object that comes later in the file.
    for (const auto& item : doc["objects"]) m_Roots.push_back(Build(item, nullptr));

    SceneReadContext ctx(m_Source, m_Roots, &m_Scene);
    for (auto& pending : m_Pending) {
      try {
        pending.Target->Deserialize(pending.Settings, ctx);
      } catch (const SettingsError&) {
        throw;  // it names the file, the object, the component and the key
      } catch (const std::exception& e) {
        Fail("object \"" + pending.Path + "\", component \"" + pending.Type + "\": " + e.what());
      }
      // Runs right after this component's own settings, so components later in the file have not
      // read theirs yet.
      FrameLoop::Dispatch(*pending.Target, ComponentHook::AfterDeserialize);
    }

    // All roots join before the first hook runs, so a hook that searches the scene finds every
    // root of the file, not just those before its own.
    for (const auto& root : m_Roots) m_Scene.AddRoot(root);
    for (const auto& root : m_Roots) Announce(*root);
    return m_Roots;
  }

 private:
  // A component that waits for its settings. Path and Type serve only the error message.
  struct Pending {
    std::shared_ptr<Component> Target;
    nlohmann::json Settings;
    std::string Path;
    std::string Type;
  };

  [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(m_Source + ": " + what); }

  Vec3 ReadVec3(const nlohmann::json& value, const std::string& path, const char* key) const {
    if (!value.is_array() || value.size() < 2 || value.size() > 3 ||
        !std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_number(); }))
      Fail("object \"" + path + "\": \"" + key + "\" must be an array of 2 or 3 numbers");
    // A missing third number reads as 0: [10, 20] gives (10, 20, 0).
    return {value[0].get<float>(), value[1].get<float>(), value.size() == 3 ? value[2].get<float>() : 0.0f};
  }

  std::shared_ptr<SceneObject> Build(const nlohmann::json& item, const std::shared_ptr<SceneObject>& parent) {
    const std::string where = parent ? parent->Path() + "/" : std::string();
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
      Fail("an object under \"" + where + "\" has no \"name\" string");
    // Not made through SceneObject::Create, which would put a root into the engine's current scene
    // at once, before the rest of the file has been checked.
    std::shared_ptr<SceneObject> object(new SceneObject(item["name"].get<std::string>()));
    if (parent) {
      object->m_Parent = parent;
      parent->m_Children.push_back(object);
    }
    // Taken after the parent link is set, so that messages show the full path from the root.
    const std::string path = object->Path();
    try {
      // A missing key gives the default; a value of the wrong type, such as a string for "layer",
      // throws and is reported with the object's path.
      object->m_ActiveSelf = item.value("active", true);
      object->Layer = item.value("layer", 0);
      object->HideFlags = item.value("hideFlags", std::uint32_t{0});
    } catch (const nlohmann::json::exception& e) {
      Fail("object \"" + path + "\": " + e.what());
    }
    if (item.contains("position")) object->m_LocalPosition = ReadVec3(item["position"], path, "position");
    if (item.contains("rotation")) object->m_LocalEuler = ReadVec3(item["rotation"], path, "rotation");
    if (item.contains("scale")) {
      object->m_LocalScale = ReadVec3(item["scale"], path, "scale");
      // ReadVec3 fills a missing z with 0, which would flatten the object, so the scale [2, 3]
      // becomes (2, 3, 1).
      if (item["scale"].size() == 2) object->m_LocalScale.z = 1;
    }

    if (item.contains("components")) {
      if (!item["components"].is_array()) Fail("object \"" + path + "\": \"components\" must be an array");
      for (const auto& entry : item["components"]) {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
          Fail("object \"" + path + "\": a component has no \"type\" string");
        const std::string type = entry["type"].get<std::string>();
        auto component = ComponentRegistry::Create(type);
        if (!component) Fail("object \"" + path + "\": unknown component type \"" + type + "\"");
        if (entry.contains("enabled")) {
          if (!entry["enabled"].is_boolean()) Fail("object \"" + path + "\", component \"" + type + "\": \"enabled\" must be true or false");
          // Written straight to the field: no hook may run yet, and Announce comes only after the
          // settings are read.
          component->m_Enabled = entry["enabled"].get<bool>();
        }
        object->Attach(component, false);
        // Queued before the children are built, so a parent's components get their settings ahead
        // of its children's. Absent settings become an empty object, and Deserialize is still
        // called.
        m_Pending.push_back({component, entry.value("settings", nlohmann::json::object()), path, type});
      }
    }
    if (item.contains("children")) {
      if (!item["children"].is_array()) Fail("object \"" + path + "\": \"children\" must be an array");
      for (const auto& child : item["children"]) Build(child, object);
    }
    return object;
  }

  // Created and enable hooks, depth first in scene order. Hooks may destroy
  // or move things, so each step works on copies and rechecks.
  void Announce(SceneObject& object) {
    if (!object.IsAlive()) return;
    const auto components = object.m_Components;
    for (const auto& component : components) {
      // A component that an earlier hook added and announced is already created and must not be
      // announced twice.
      if (!component->m_Destroying && !component->m_Created) component->Announce();
    }
    // Copied only now, after this object's own hooks, so children they added are visited and
    // children they removed are not.
    const auto children = object.m_Children;
    for (const auto& child : children) Announce(*child);
  }

  Scene& m_Scene;
  std::string m_Source;
  std::vector<std::shared_ptr<SceneObject>> m_Roots;
  std::vector<Pending> m_Pending;
};

// Objects hold a plain pointer to their scene. Clear resets it, so that handles kept elsewhere do
// not point to a scene that is gone.
Scene::~Scene() { Clear(); }

std::shared_ptr<SceneObject> Scene::Find(std::string_view path) const { return FindFrom(m_Roots, path); }

std::vector<std::shared_ptr<SceneObject>> Scene::Load(std::string_view name) {
  return LoadFromFile(Engine::Current().Res().PathOf(std::string(name) + ".json"));
}

std::vector<std::shared_ptr<SceneObject>> Scene::LoadFromFile(const std::string& file) {
  const PackagedFileRead read = ReadPackagedFile(file);
  if (read.Status == PackagedFileStatus::ReadFailed) throw std::runtime_error(file + ": cannot read the scene file: " + read.Error);
  // An absent file is an error here, unlike in Resources, where it gives nullopt.
  if (read.Status != PackagedFileStatus::Read) throw std::runtime_error(file + ": cannot open the scene file");
  const std::string text(read.Bytes.begin(), read.Bytes.end());
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  return LoadFromJson(doc, file);
}

std::vector<std::shared_ptr<SceneObject>> Scene::LoadFromJson(const nlohmann::json& scene, std::string_view source) {
  return SceneLoader(*this, source).Load(scene);
}

void Scene::Clear() {
  // Roots in reverse: later objects often refer to earlier ones.
  while (!m_Roots.empty()) {
    // The last root is looked up anew in each round, since destroy hooks may add or remove roots.
    auto root = m_Roots.back();
    SceneObject::Destroy(root);
    // Destroy returns at once for an object whose destruction is already under way, as when a hook
    // calls Clear. That root would stay last in the list and the loop would not end, so it is
    // taken out here.
    if (!m_Roots.empty() && m_Roots.back() == root) m_Roots.pop_back();
  }
}

namespace {
void CollectComponents(const SceneObject& object, std::vector<std::shared_ptr<Component>>& out) {
  for (const auto& component : object.Components())
    if (component->IsAlive()) out.push_back(component);
  for (const auto& child : object.Children()) CollectComponents(*child, out);
}
}  // namespace

// The result shares ownership of the components, so a caller can walk it while hooks change the
// tree.
std::vector<std::shared_ptr<Component>> Scene::ComponentsInOrder() const {
  std::vector<std::shared_ptr<Component>> out;
  for (const auto& root : m_Roots) CollectComponents(*root, out);
  return out;
}

// Appends without looking for duplicates, so the object must not be a root yet. The subtree learns
// its scene here, because each object stores the pointer itself.
void Scene::AddRoot(const std::shared_ptr<SceneObject>& object) {
  m_Roots.push_back(object);
  object->SetSceneInSubtree(this);
}

// Only the list changes; the object's own scene pointer is left to the caller. An object that is
// not a root is ignored.
void Scene::RemoveRoot(const SceneObject& object) {
  std::erase_if(m_Roots, [&](const auto& root) { return root.get() == &object; });
}

SceneReadContext::SceneReadContext(std::string source, const std::vector<std::shared_ptr<SceneObject>>& roots,
                                   const Scene* scene)
    : m_Source(std::move(source)), m_Roots(roots), m_Scene(scene) {}

std::shared_ptr<SceneObject> SceneReadContext::ResolveObject(const nlohmann::json& reference) const {
  if (reference.is_null()) return nullptr;
  if (!reference.is_string())
    throw std::runtime_error(m_Source + ": an object reference is a path string, not " + reference.dump());
  return ResolveObjectPath(reference.get<std::string>());
}

std::shared_ptr<SceneObject> SceneReadContext::ResolveObjectPath(std::string_view path) const {
  if (path.empty()) return nullptr;
  // The file's own roots come first: during a load they are not in the scene yet, and an object of
  // the same path from an earlier load must not be taken instead.
  if (auto found = FindFrom(m_Roots, path)) return found;
  if (m_Scene)
    if (auto found = m_Scene->Find(path)) return found;
  // An empty path means none, but a path that leads nowhere throws, so a misspelt reference stops
  // the load instead of turning into null.
  throw std::runtime_error(m_Source + ": no object at \"" + std::string(path) + "\"");
}

void SceneReadContext::FailNoComponent(const std::string& path, const std::string& type) const {
  throw std::runtime_error(m_Source + ": object \"" + path + "\" has no component " + type);
}
