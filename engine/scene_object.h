#pragma once
// SceneObject: a node of the scene: name, active flag, parent and children,
// layer, hide flags, a transform, and its components.
//
//   auto app = SceneObject::Create("App");
//   auto box = SceneObject::Create("UICommon_MessageBox", app);
//   box->SetActive(false);
//   auto collector = box->AddComponent<ReferenceCollector>();
//   SceneObject::Find("App/UICommon_MessageBox") == box;
//
// Objects are shared; the scene holds its roots, each object its children.
// Destroy runs the disable and destroy hooks of the object's subtree
// (children first) at once, then flags and detaches it: every handle that
// cached it reads it as gone (IsAlive() false, no parent, no children, no
// components, GetComponent gives nullptr, Find does not reach it).
//
// Transform: local position, rotation (Euler degrees, applied about z, then
// x, then y) and scale relative to the parent; world values go through the
// parents. SetParent keeps the local values.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/types.h"
#include "engine/component.h"

class Scene;

// Implemented by components that depend on their object's children (a layout
// group): told when a child is added, removed, reparented away or changes its
// active flag. It must only take note: the change is still under way.
class ChildrenChangeReceiver {
 public:
  virtual ~ChildrenChangeReceiver() = default;
  virtual void OnChildrenChanged() noexcept = 0;
};

class SceneObject : public std::enable_shared_from_this<SceneObject> {
 public:
  // A new active object in the current engine's scene, under `parent` when
  // given (a destroyed parent throws std::logic_error).
  static std::shared_ptr<SceneObject> Create(std::string name, const std::shared_ptr<SceneObject>& parent = nullptr);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }
  void SetName(std::string name) { m_Name = std::move(name); }

  [[nodiscard]] bool ActiveSelf() const noexcept { return m_ActiveSelf; }
  // Active itself and every ancestor active (false once destroyed).
  [[nodiscard]] bool ActiveInHierarchy() const;
  // Enable / disable hooks fire on the subtree's changes of ActiveInHierarchy.
  void SetActive(bool active);

  [[nodiscard]] std::shared_ptr<SceneObject> Parent() const { return m_Parent.lock(); }
  // nullptr makes it a root of its scene. Throws std::invalid_argument when
  // `parent` is this object or one of its descendants, std::logic_error when
  // either is destroyed.
  void SetParent(const std::shared_ptr<SceneObject>& parent);
  [[nodiscard]] const std::vector<std::shared_ptr<SceneObject>>& Children() const noexcept { return m_Children; }
  [[nodiscard]] std::size_t SiblingIndex() const;
  // "Root_0/UILaunch": children by name, first match at each level, inactive
  // objects included; nullptr when absent or the path is empty.
  [[nodiscard]] std::shared_ptr<SceneObject> FindChild(std::string_view relativePath) const;
  // "App/Canvas/Root_0" from the current scene's roots (a leading '/' is
  // allowed), inactive included; nullptr when absent.
  [[nodiscard]] static std::shared_ptr<SceneObject> Find(std::string_view path);
  // "App/Canvas/Root_0": names from the root down.
  [[nodiscard]] std::string Path() const;
  [[nodiscard]] Scene* OwnerScene() const noexcept { return m_Scene; }

  int Layer = 0;
  std::uint32_t HideFlags = 0;

  [[nodiscard]] Vec3 LocalPosition() const noexcept { return m_LocalPosition; }
  void SetLocalPosition(Vec3 p) noexcept { m_LocalPosition = p; }
  [[nodiscard]] Vec3 LocalScale() const noexcept { return m_LocalScale; }
  void SetLocalScale(Vec3 s) noexcept { m_LocalScale = s; }
  [[nodiscard]] Vec3 LocalEulerAngles() const noexcept { return m_LocalEuler; }
  void SetLocalEulerAngles(Vec3 degrees) noexcept { m_LocalEuler = degrees; }
  [[nodiscard]] Vec3 WorldPosition() const;
  void SetWorldPosition(Vec3 p);
  // Product of the scales from the root down (rotation ignored).
  [[nodiscard]] Vec3 LossyScale() const;
  // A point in this object's space (the space its children's local values
  // are in) to world space, and back. A zero scale maps to 0 on the way back.
  [[nodiscard]] Vec3 LocalToWorld(Vec3 p) const;
  [[nodiscard]] Vec3 WorldToLocal(Vec3 p) const;
  // One step of LocalToWorld: a point in this object's space to its
  // parent's (scale, rotation, position). A walk that holds the chain of
  // objects applies these upwards and gets LocalToWorld's very floats.
  [[nodiscard]] Vec3 LocalToParent(Vec3 p) const {
    const Vec3 scaled{p.x * m_LocalScale.x, p.y * m_LocalScale.y, p.z * m_LocalScale.z};
    // Unrotated (nearly every UI object): the rotation would leave `scaled` as it is.
    return m_LocalEuler == Vec3{} ? scaled + m_LocalPosition : RotatedToParent(scaled);
  }

  // Adds a T constructed from `args`: its created hook runs at once, then its
  // enable hook when the object is active. Throws std::logic_error on a
  // destroyed object.
  template <class T, class... A>
  std::shared_ptr<T> AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component subclass");
    auto component = std::make_shared<T>(std::forward<A>(args)...);
    Attach(component, true);
    return component;
  }
  // Adds an already constructed component (e.g. from the registry).
  void AddComponent(const std::shared_ptr<Component>& component) { Attach(component, true); }

  // Lookups by type are remembered until the object's component list
  // changes, so asking again (the UI asks for an element's RectTransform, or
  // whether an object has a layout controller, many times a frame) costs a
  // short scan of pointers instead of a dynamic_cast per component.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetComponent() const {
    const TypeLookup& found = Lookup<T>();
    if (found.index == kNone) return nullptr;
    return std::shared_ptr<T>(m_Components[found.index], static_cast<T*>(const_cast<void*>(found.first)));
  }
  // The first component that is a T (nullptr: none) and its index in
  // Components(), remembered as GetComponent's lookups are: what a walk of
  // every object each frame asks, without a cast or a shared_ptr copied.
  template <class T>
  [[nodiscard]] T* FirstComponent(std::size_t& index) const {
    const TypeLookup& found = Lookup<T>();
    index = found.index;
    return static_cast<T*>(const_cast<void*>(found.first));
  }
  template <class T>
  [[nodiscard]] std::vector<std::shared_ptr<T>> GetComponents() const {
    std::vector<std::shared_ptr<T>> found;
    AppendComponents<T>(found);
    return found;
  }
  // This object and its descendants, depth first; without includeInactive
  // only objects active in the hierarchy (disabled components are included).
  template <class T>
  [[nodiscard]] std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<std::shared_ptr<T>> found;
    CollectInChildren<T>(found, includeInactive);
    return found;
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
    auto all = GetComponentsInChildren<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetComponentInParent() const {
    for (auto o = shared_from_this(); o; o = o->Parent())
      if (auto t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  [[nodiscard]] const std::vector<std::shared_ptr<Component>>& Components() const noexcept { return m_Components; }

  [[nodiscard]] bool IsAlive() const noexcept { return !m_Destroyed; }
  static void Destroy(const std::shared_ptr<SceneObject>& object);

  // Changes whenever any object gets a new parent, is created under one or
  // destroyed, or gains or loses a component, so that a cache of what
  // depends on the tree (an element's rectangle) can tell it may be stale.
  [[nodiscard]] static std::uint64_t StructureVersion() noexcept;

 private:
  friend class Component;
  friend class Scene;
  friend class SceneLoader;
  friend class FrameLoop;
  explicit SceneObject(std::string name);

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The first component of one type: its index in m_Components (kNone when
  // there is none) and its address as that type. Keyed by the type_info's
  // address, which stays valid because modules are never unloaded; a type
  // seen through two shared libraries just gets two entries.
  struct TypeLookup {
    const std::type_info* type;
    std::size_t index;
    const void* first;
  };
  template <class T>
  const TypeLookup& Lookup() const {
    const std::type_info* type = &typeid(T);
    for (const TypeLookup& known : m_Lookups)
      if (known.type == type) return known;
    TypeLookup found{type, kNone, nullptr};
    for (std::size_t i = 0; i < m_Components.size(); ++i)
      if (const T* t = dynamic_cast<const T*>(m_Components[i].get())) {
        found.index = i;
        found.first = t;
        break;
      }
    return m_Lookups.emplace_back(found);
  }
  template <class T>
  void AppendComponents(std::vector<std::shared_ptr<T>>& found) const {
    const std::size_t first = Lookup<T>().index;
    if (first == kNone) return;
    for (std::size_t i = first; i < m_Components.size(); ++i)
      if (auto t = std::dynamic_pointer_cast<T>(m_Components[i])) found.push_back(std::move(t));
  }
  template <class T>
  void CollectInChildren(std::vector<std::shared_ptr<T>>& found, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    AppendComponents<T>(found);
    for (const auto& child : m_Children) child->CollectInChildren<T>(found, includeInactive);
  }
  // Called whenever m_Components changes.
  void ForgetLookups() noexcept {
    m_Lookups.clear();
    Restructured();
  }
  static void Restructured() noexcept;
  // LocalToParent's rotated case: rotated, then moved.
  [[nodiscard]] Vec3 RotatedToParent(Vec3 scaled) const;

  // With `runHooks` false the component is only linked (scene loading runs
  // the hooks later, once every setting is in).
  void Attach(const std::shared_ptr<Component>& component, bool runHooks);
  void Detach(const Component& component);
  void RefreshEnabledInSubtree();
  void NotifyChildrenChanged() const noexcept;
  void DestroyNow();
  void SetSceneInSubtree(Scene* scene);
  [[nodiscard]] bool IsAncestorOf(const SceneObject& other) const;

  std::string m_Name;
  bool m_ActiveSelf = true;
  bool m_Destroying = false;
  bool m_Destroyed = false;
  Scene* m_Scene = nullptr;
  std::weak_ptr<SceneObject> m_Parent;
  std::vector<std::shared_ptr<SceneObject>> m_Children;
  std::vector<std::shared_ptr<Component>> m_Components;
  mutable std::vector<TypeLookup> m_Lookups;  // see Lookup
  Vec3 m_LocalPosition{};
  Vec3 m_LocalEuler{};
  Vec3 m_LocalScale{1, 1, 1};
};

template <class T>
std::shared_ptr<T> Component::GetComponent() const {
  const SceneObject* object = AttachedObject();
  return object ? object->GetComponent<T>() : nullptr;
}
