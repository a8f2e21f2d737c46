#pragma once
// Component types by name, for the scene loader.
//
//   SHELL_REGISTER_COMPONENT(ReferenceCollector);          // in reference_collector.cpp
//   ComponentRegistry::Register<ReferenceCollector>("ReferenceCollector");
//
// The table is filled while the program (or a loaded library) starts and is
// only read afterwards; registering a taken name keeps the first type, logs
// an error naming it and returns false.
//
// Threads: register during start-up or on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

class ComponentRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;

  static bool Register(std::string name, Factory factory);
  template <class T>
  static bool Register(std::string name) {
    static_assert(std::is_base_of_v<Component, T>, "only Component subclasses can be registered");
    return Register(std::move(name), [] { return std::static_pointer_cast<Component>(std::make_shared<T>()); });
  }
  // A new component of the type registered as `name`; nullptr when unknown.
  [[nodiscard]] static std::shared_ptr<Component> Create(std::string_view name);
  [[nodiscard]] static bool Contains(std::string_view name);
  [[nodiscard]] static std::vector<std::string> Names();  // sorted
};

#define SHELL_REGISTER_COMPONENT(T) \
  [[maybe_unused]] static const bool shell_component_registered_##T = ::ComponentRegistry::Register<T>(#T)
