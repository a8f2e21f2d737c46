/*
 * Ties a component's flags to the hooks it has been sent. Enable changes, the announcement after
 * creation and destruction end in RefreshEnabled or DestroyNow, which compare the flags and call
 * hooks through FrameLoop::Dispatch. Flags change before the hook they guard runs, so a hook may
 * call back into the component without being sent twice.
 */
#include "engine/component.h"

#include <cxxabi.h>  // Required for: abi::__cxa_demangle

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/scene_object.h"

std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a buffer from malloc, so the pointer frees it with std::free; on failure
  // the raw type name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string text = status == 0 && name ? std::string(name.get()) : std::string(type.name());
  // Messages name the class as its users write it: "Button", not
  // "(anonymous namespace)::Button"; templates keep their whole name.
  if (text.find('<') == std::string::npos)
    if (const std::size_t colons = text.rfind("::"); colons != std::string::npos) text.erase(0, colons + 2);
  return text;
}

Component::~Component() = default;

SceneObject& Component::Object() const {
  SceneObject* object = AttachedObject();
  if (!object) throw std::logic_error("Component::Object: the " + TypeName() + " is destroyed or not attached");
  return *object;
}

std::shared_ptr<SceneObject> Component::ObjectPtr() const {
  if (m_Destroyed) return nullptr;
  return m_Object.lock();
}

void Component::SetEnabled(bool enabled) {
  if (m_Enabled == enabled) return;
  m_Enabled = enabled;
  RefreshEnabled();
}

bool Component::IsActiveAndEnabled() const {
  const SceneObject* object = m_Enabled ? AttachedObject() : nullptr;
  return object && object->ActiveInHierarchy();
}

bool Component::IsAlive() const {
  const SceneObject* object = AttachedObject();
  return object && object->IsAlive();
}

void Component::StartTask(FrameTask task) {
  if (!IsAlive() || !m_Life) throw std::logic_error("Component::StartTask: the " + TypeName() + " is destroyed");
  Engine::Current().Loop().Tasks().Start(std::move(task), std::weak_ptr<const void>(m_Life), TypeName());
}

void Component::Destroy(const std::shared_ptr<Component>& component) {
  if (!component || component->m_Destroying) return;
  // Holding the object here keeps it alive through the hooks, so Detach still has an object to
  // work on.
  auto object = component->m_Object.lock();
  component->DestroyNow();
  if (object) object->Detach(*component);
}

void Component::Deserialize(const nlohmann::json&, const SceneReadContext&) {}

void Component::RefreshEnabled() {
  // Hooks run only for components the engine has announced (created).
  const bool now = m_Created && !m_Destroying && IsActiveAndEnabled();
  if (now == m_EnableNotified) return;
  // Recorded before the hook runs: an OnEnable that calls SetEnabled(false) gets its OnDisable at
  // once, nested inside OnEnable.
  m_EnableNotified = now;
  FrameLoop::Dispatch(*this, now ? ComponentHook::Enable : ComponentHook::Disable);
}

void Component::Announce() {
  m_Created = true;
  FrameLoop::Dispatch(*this, ComponentHook::Created);
  RefreshEnabled();
}

// m_Destroying blocks re-entry from the hooks, while m_Destroyed waits until they are done so that
// Object() still works inside them. A component that was never announced gets neither hook.
void Component::DestroyNow() {
  if (m_Destroying) return;
  m_Destroying = true;
  if (m_EnableNotified) {
    m_EnableNotified = false;
    FrameLoop::Dispatch(*this, ComponentHook::Disable);
  }
  if (m_Created) FrameLoop::Dispatch(*this, ComponentHook::Destroy);
  m_Destroyed = true;
  m_Life.reset();  // drops this component's tasks
}
