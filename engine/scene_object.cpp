/*
 * Keeps the object tree together and computes positions through it. Parents and the scene's root
 * list own objects by shared pointers, while a child points back to its parent weakly. Create,
 * SetParent and Destroy change both sides of that link and then tell the parents concerned, so
 * that receivers see the finished list. World values are not stored: each call walks up the
 * parents. Destruction runs from the leaves up and leaves flags on the object for handles that
 * outlive it.
 */
#include "engine/scene_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/scene.h"

namespace {

// Rotation by Euler angles in degrees: about z, then x, then y.
Vec3 Rotate(Vec3 p, Vec3 degrees) {
  constexpr float kRad = std::numbers::pi_v<float> / 180.0f;
  if (degrees.z != 0) {
    // With z = 90 the point (1, 0, 0) moves to (0, 1, 0), up to rounding. An axis with angle 0 is
    // skipped, which saves the sine and cosine and keeps the values exact.
    const float c = std::cos(degrees.z * kRad), s = std::sin(degrees.z * kRad);
    p = {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
  }
  if (degrees.x != 0) {
    const float c = std::cos(degrees.x * kRad), s = std::sin(degrees.x * kRad);
    p = {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
  }
  if (degrees.y != 0) {
    const float c = std::cos(degrees.y * kRad), s = std::sin(degrees.y * kRad);
    p = {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
  }
  return p;
}

// The inverse of Rotate: about -y, then -x, then -z.
Vec3 Unrotate(Vec3 p, Vec3 degrees) {
  // Three calls with one axis each, because a single call with all angles negated would still turn
  // about z first, and that does not undo the rotation.
  p = Rotate(p, {0, -degrees.y, 0});
  p = Rotate(p, {-degrees.x, 0, 0});
  return Rotate(p, {0, 0, -degrees.z});
}

// A scale of 0 flattens an axis and cannot be undone; 0 keeps infinities and NaN out of the
// positions.
float SafeDivide(float a, float b) { return b == 0 ? 0 : a / b; }

// One counter for all objects of the program. It only counts up, so a caller can compare it with a
// value read earlier.
std::uint64_t g_StructureVersion = 1;  // main thread only, like the objects

// Empty parts are dropped: "a//b/" gives "a" and "b". The parts are views into `path`, so its text
// must outlive them.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

SceneObject::SceneObject(std::string name) : m_Name(std::move(name)) {}

std::uint64_t SceneObject::StructureVersion() noexcept { return g_StructureVersion; }

void SceneObject::Restructured() noexcept { ++g_StructureVersion; }

SceneObject::~SceneObject() = default;

std::shared_ptr<SceneObject> SceneObject::Create(std::string name, const std::shared_ptr<SceneObject>& parent) {
  std::shared_ptr<SceneObject> object(new SceneObject(std::move(name)));
  if (parent) {
    if (!parent->IsAlive())
      throw std::logic_error("SceneObject::Create: parent \"" + parent->Name() + "\" of \"" + object->Name() + "\" is destroyed");
    object->m_Parent = parent;
    // Null when the parent is not in a scene; SetSceneInSubtree fills it in once the tree joins
    // one.
    object->m_Scene = parent->m_Scene;
    parent->m_Children.push_back(object);
    Restructured();
    parent->NotifyChildrenChanged();
  } else {
    Engine::Current().GetScene().AddRoot(object);
  }
  return object;
}

bool SceneObject::ActiveInHierarchy() const {
  if (m_Destroyed || !m_ActiveSelf) return false;
  for (auto parent = m_Parent.lock(); parent; parent = parent->m_Parent.lock())
    if (!parent->m_ActiveSelf) return false;
  return true;
}

void SceneObject::SetActive(bool active) {
  // Setting the present value again runs no hooks and notifies nobody.
  if (m_ActiveSelf == active || m_Destroyed) return;
  m_ActiveSelf = active;
  RefreshEnabledInSubtree();
  // The parent is looked up after the hooks have run, since one of them may have moved this
  // object.
  if (auto parent = m_Parent.lock()) parent->NotifyChildrenChanged();
}

// Walks the live component list, not a copy, so OnChildrenChanged must not add or remove
// components on this object. Nor may it throw, because this method is noexcept.
void SceneObject::NotifyChildrenChanged() const noexcept {
  for (const auto& component : m_Components)
    if (auto* receiver = dynamic_cast<ChildrenChangeReceiver*>(component.get())) receiver->OnChildrenChanged();
}

void SceneObject::RefreshEnabledInSubtree() {
  // Hooks may change the tree; work on copies and let each component compare
  // with the state that holds when its turn comes.
  const auto components = m_Components;
  for (const auto& component : components) component->RefreshEnabled();
  const auto children = m_Children;
  for (const auto& child : children) child->RefreshEnabledInSubtree();
}

bool SceneObject::IsAncestorOf(const SceneObject& other) const {
  for (auto parent = other.m_Parent.lock(); parent; parent = parent->m_Parent.lock())
    if (parent.get() == this) return true;
  return false;
}

// Moves the object to the end of the new parent's children, or of the scene's roots for null.
// Local position, rotation and scale stay as they are, so the place in the world changes with the
// parent.
void SceneObject::SetParent(const std::shared_ptr<SceneObject>& parent) {
  if (m_Destroyed) throw std::logic_error("SceneObject::SetParent: \"" + m_Name + "\" is destroyed");
  if (parent && !parent->IsAlive())
    throw std::logic_error("SceneObject::SetParent: new parent \"" + parent->Name() + "\" of \"" + m_Name + "\" is destroyed");
  // Putting "App" under "App/Canvas" would close a ring whose objects own each other, cut off from
  // the roots, and the walks up the parents would not end.
  if (parent.get() == this || (parent && IsAncestorOf(*parent)))
    throw std::invalid_argument("SceneObject::SetParent: \"" + parent->Path() + "\" is \"" + Path() + "\" or below it");
  auto old = m_Parent.lock();
  // Also holds for a root that is to become a root, so AddRoot does not list it twice. The place
  // among the siblings stays.
  if (old == parent) return;
  // The old parent's list may hold the last reference; without this one the erase below could
  // delete the object in the middle of the move.
  auto self = shared_from_this();
  // A new parent decides the scene. An object that becomes a root stays in its own, or goes to the
  // engine's current one if it has none.
  Scene* scene = parent ? parent->m_Scene : m_Scene;
  if (old) {
    std::erase(old->m_Children, self);
  } else if (m_Scene) {
    m_Scene->RemoveRoot(*this);
  }
  if (parent) {
    m_Parent = parent;
    parent->m_Children.push_back(self);
    SetSceneInSubtree(scene);
  } else {
    m_Parent.reset();
    if (!scene) scene = &Engine::Current().GetScene();
    scene->AddRoot(self);
  }
  Restructured();
  // Activity depends on the ancestors, so it may have changed with the move. Hooks can run here,
  // which is why both lists and links are already final.
  RefreshEnabledInSubtree();
  if (old) old->NotifyChildrenChanged();
  if (parent) parent->NotifyChildrenChanged();
}

std::size_t SceneObject::SiblingIndex() const {
  const std::vector<std::shared_ptr<SceneObject>>* siblings = nullptr;
  auto parent = m_Parent.lock();
  if (parent) siblings = &parent->m_Children;
  else if (m_Scene) siblings = &m_Scene->Roots();
  if (!siblings) return 0;
  for (std::size_t i = 0; i < siblings->size(); ++i)
    if ((*siblings)[i].get() == this) return i;
  // An object outside any list gives 0 as well, so 0 alone does not prove that it is the first
  // sibling.
  return 0;
}

// Takes the first child with a matching name at each level and does not go back: with two children
// "A", of which only the second holds "B", "A/B" gives nullptr. An empty path does not mean the
// object itself.
std::shared_ptr<SceneObject> SceneObject::FindChild(std::string_view relativePath) const {
  const auto parts = SplitPath(relativePath);
  if (parts.empty() || m_Destroyed) return nullptr;
  std::shared_ptr<SceneObject> current;
  const SceneObject* at = this;
  for (std::string_view part : parts) {
    current = nullptr;
    for (const auto& child : at->m_Children)
      if (child->m_Name == part) {
        current = child;
        break;
      }
    if (!current) return nullptr;
    at = current.get();
  }
  return current;
}

std::shared_ptr<SceneObject> SceneObject::Find(std::string_view path) { return Engine::Current().GetScene().Find(path); }

std::string SceneObject::Path() const {
  std::string path = m_Name;
  for (auto parent = m_Parent.lock(); parent; parent = parent->m_Parent.lock()) path = parent->m_Name + "/" + path;
  return path;
}

Vec3 SceneObject::RotatedToParent(Vec3 scaled) const { return Rotate(scaled, m_LocalEuler) + m_LocalPosition; }

Vec3 SceneObject::LocalToWorld(Vec3 p) const {
  const Vec3 inParent = LocalToParent(p);
  auto parent = m_Parent.lock();
  return parent ? parent->LocalToWorld(inParent) : inParent;
}

// Undoes the parents first, from the root down, then this object's position, rotation and scale in
// that order. For an unrotated root at (10, 0, 0) with scale 2, the world point (14, 0, 0) becomes
// 4 and then 2 on x.
Vec3 SceneObject::WorldToLocal(Vec3 p) const {
  auto parent = m_Parent.lock();
  Vec3 inParent = parent ? parent->WorldToLocal(p) : p;
  Vec3 r = Unrotate(inParent - m_LocalPosition, m_LocalEuler);
  return {SafeDivide(r.x, m_LocalScale.x), SafeDivide(r.y, m_LocalScale.y), SafeDivide(r.z, m_LocalScale.z)};
}

Vec3 SceneObject::WorldPosition() const {
  auto parent = m_Parent.lock();
  // The object's own rotation and scale do not move its origin, so only the parents are applied.
  return parent ? parent->LocalToWorld(m_LocalPosition) : m_LocalPosition;
}

void SceneObject::SetWorldPosition(Vec3 p) {
  auto parent = m_Parent.lock();
  m_LocalPosition = parent ? parent->WorldToLocal(p) : p;
}

// Multiplies axis by axis, so 2 under a parent of 3 gives 6. Rotations are ignored, so the result
// is inexact when a turned object lies under unevenly scaled parents.
Vec3 SceneObject::LossyScale() const {
  Vec3 s = m_LocalScale;
  for (auto parent = m_Parent.lock(); parent; parent = parent->m_Parent.lock())
    s = {s.x * parent->m_LocalScale.x, s.y * parent->m_LocalScale.y, s.z * parent->m_LocalScale.z};
  return s;
}

void SceneObject::Attach(const std::shared_ptr<Component>& component, bool runHooks) {
  if (!component) throw std::invalid_argument("SceneObject::AddComponent: null component on \"" + m_Name + "\"");
  if (m_Destroyed || m_Destroying) throw std::logic_error("SceneObject::AddComponent: \"" + m_Name + "\" is destroyed");
  // A component belongs to one object for its whole life: once created or being destroyed, it
  // cannot be attached again.
  if (!component->m_Object.expired() || component->m_Created || component->m_Destroying)
    throw std::logic_error("SceneObject::AddComponent: the component already belongs to an object (adding it to \"" + m_Name + "\")");
  component->m_Object = weak_from_this();
  component->m_ObjectAddress = this;
  m_Components.push_back(component);
  ForgetLookups();
  // Comes last, since the hooks may already look for the component on its object. The scene loader
  // passes false and announces later, when the settings are in.
  if (runHooks) component->Announce();
}

void SceneObject::Detach(const Component& component) {
  std::erase_if(m_Components, [&](const auto& c) { return c.get() == &component; });
  ForgetLookups();
}

void SceneObject::Destroy(const std::shared_ptr<SceneObject>& handle) {
  // Our own handle: the caller's may be the parent's entry that the erase below removes.
  const std::shared_ptr<SceneObject> object = handle;
  if (!object || object->m_Destroying) return;
  // Hooks run while the object still hangs on its parent, so Path() is still complete for them.
  // The links are cut afterwards.
  object->DestroyNow();
  if (auto parent = object->m_Parent.lock()) {
    std::erase(parent->m_Children, object);
    parent->NotifyChildrenChanged();
  } else if (object->m_Scene) object->m_Scene->RemoveRoot(*object);
  object->m_Parent.reset();
  object->m_Scene = nullptr;
  Restructured();
}

void SceneObject::DestroyNow() {
  if (m_Destroying) return;
  // Set before any hook runs, so that a hook that destroys this object again returns at once.
  m_Destroying = true;
  const auto children = m_Children;
  // Children go first, so this object's components find them already destroyed when their own turn
  // comes.
  for (const auto& child : children) {
    child->DestroyNow();
    child->m_Parent.reset();
    child->m_Scene = nullptr;
  }
  const auto components = m_Components;
  for (const auto& component : components) component->DestroyNow();
  m_Destroyed = true;
  // A handle may keep this object alive for long; clearing the lists releases its children and
  // components now.
  m_Children.clear();
  m_Components.clear();
  ForgetLookups();
}

void SceneObject::SetSceneInSubtree(Scene* scene) {
  m_Scene = scene;
  for (const auto& child : m_Children) child->SetSceneInSubtree(scene);
}
