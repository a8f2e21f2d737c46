/*
 * Keeps a process-wide table from component names to factories, which Register fills and Create
 * calls.
 */
#include "engine/component_registry.h"

#include <algorithm>
#include <map>

#include "core/log.h"

namespace {
// Filled by the registrations that run at start-up, read afterwards.
std::map<std::string, ComponentRegistry::Factory, std::less<>>& Table() {
  // Built on first use, so registrations in static initialisers of other source files find it
  // ready in whatever order they run.
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> table;
  return table;
}
}  // namespace

bool ComponentRegistry::Register(std::string name, Factory factory) {
  if (!factory) return false;
  // The name is copied, not moved, because the message below still needs it; emplace leaves an
  // existing entry untouched.
  auto [it, added] = Table().emplace(name, std::move(factory));
  if (!added) Log::Error("component name \"" + name + "\" is registered twice; the first registration is kept");
  return added;
}

std::shared_ptr<Component> ComponentRegistry::Create(std::string_view name) {
  auto& table = Table();
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second();
}

bool ComponentRegistry::Contains(std::string_view name) { return Table().find(name) != Table().end(); }

std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> names;
  for (const auto& [name, factory] : Table()) names.push_back(name);
  return names;
}
