#pragma once
// Component: behaviour attached to a SceneObject. Subclasses override the
// hooks; the engine calls them, always through FrameLoop::Dispatch, which is
// the one place that catches what escapes a hook (logged as an error; only
// that call ends).
//
//   class Spinner : public Component {
//    protected:
//     void OnStart() override { StartTask(Spin()); }
//     void OnUpdate() override { ... }
//     FrameTask Spin() { co_await WaitForSeconds{5}; ... }
//   };
//   auto spinner = object->AddComponent<Spinner>();
//
// Hooks and when they run:
//   OnCreated          at once when added (for a scene file: after every
//                      component of the file has its settings)
//   OnEnable/OnDisable when IsActiveAndEnabled() turns true / false
//   OnStart            once, in the first frame in which it is active and
//                      enabled, before its first OnUpdate
//   OnUpdate           every frame while active and enabled (after OnStart)
//   OnLateUpdate       every frame after the update hooks and the tasks
//   OnDestroy          once, when it or its object is destroyed (after OnDisable)
//   OnApplicationQuit  at Engine::Quit, on every live component
//   Deserialize, OnAfterDeserialize   the scene loader, with the component's
//                      settings from the file; Deserialize's errors make the
//                      load fail with the file and object named
//
// A destroyed component reads as gone: IsAlive() is false, ObjectPtr() is
// null, its tasks are dropped before their next step.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <typeinfo>

#include <nlohmann/json_fwd.hpp>  // Required for: nlohmann::json in declarations; json.hpp where a value is used

#include "core/frame_task.h"

class SceneObject;
class SceneReadContext;

// "Button" for typeid(Button): the demangled name of a type without its
// namespaces (templates keep theirs), for messages.
[[nodiscard]] std::string ReadableTypeName(const std::type_info& type);

class Component : public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // The owning object. Object() throws std::logic_error once destroyed.
  [[nodiscard]] SceneObject& Object() const;
  [[nodiscard]] std::shared_ptr<SceneObject> ObjectPtr() const;

  [[nodiscard]] bool Enabled() const noexcept { return m_Enabled; }
  void SetEnabled(bool enabled);
  [[nodiscard]] bool IsActiveAndEnabled() const;
  [[nodiscard]] bool IsAlive() const;
  [[nodiscard]] bool HasStarted() const noexcept { return m_Started; }
  // The readable name of this component's type ("Button"), for messages.
  [[nodiscard]] std::string TypeName() const { return ReadableTypeName(typeid(*this)); }

  // The first component of type T on the same object; nullptr when none or
  // when this component is destroyed.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetComponent() const;

  // Starts `task` on this component: it runs at once up to its first wait,
  // then the frame loop resumes it; it is dropped when this component is
  // destroyed. Throws std::logic_error on a destroyed component.
  void StartTask(FrameTask task);

  // Disable and destroy hooks now, then detached from its object.
  static void Destroy(const std::shared_ptr<Component>& component);

 protected:
  virtual void OnCreated() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationQuit() {}
  // `ctx` resolves object references of the file (see SceneReadContext);
  // read the settings through a SettingsReader (engine/settings_reader.h).
  virtual void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx);
  virtual void OnAfterDeserialize() {}
  virtual void OnBeforeSerialize() {}

 private:
  friend class SceneObject;
  friend class FrameLoop;
  friend class SceneLoader;

  // Fires OnEnable / OnDisable when IsActiveAndEnabled() differs from what
  // the component was last told.
  void RefreshEnabled();
  // The owning object without taking a handle to it; nullptr once destroyed.
  [[nodiscard]] SceneObject* AttachedObject() const noexcept {
    return m_Destroyed || m_Object.expired() ? nullptr : m_ObjectAddress;
  }
  // Marks it created: the created hook, then the enable hook when it is
  // active and enabled.
  void Announce();
  void DestroyNow();

  std::weak_ptr<SceneObject> m_Object;
  // The same object, read without locking while m_Object has not expired
  // (Object() is asked for on every UI call; a lock is an atomic update).
  SceneObject* m_ObjectAddress = nullptr;
  // Owner of this component's tasks: reset on destroy so that they are
  // dropped even while other handles keep the component itself alive.
  std::shared_ptr<const int> m_Life = std::make_shared<const int>(0);
  bool m_Enabled = true;
  bool m_Created = false;
  bool m_EnableNotified = false;
  bool m_Started = false;
  bool m_Destroying = false;
  bool m_Destroyed = false;
};

#include "engine/scene_object.h"  // for GetComponent's body, defined there
