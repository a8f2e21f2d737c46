/*
 * Loads key and object pairs into `data`, indexes them in `dict`, and answers lookups by key from
 * that index.
 */
#include "launcher/reference_collector.h"

#include <stdexcept>

#include "engine/component_registry.h"
#include "engine/scene_read_context.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(ReferenceCollector);

std::shared_ptr<SceneObject> ReferenceCollector::Get(std::string_view name) const {
  auto it = dict.find(name);
  if (it == dict.end()) return nullptr;
  auto object = it->second.lock();
  // Someone else's shared pointer can keep a destroyed object lockable, so IsAlive is asked as
  // well.
  return object && object->IsAlive() ? object : nullptr;
}

void ReferenceCollector::OnAfterDeserialize() {
  dict.clear();
  for (const ReferenceCollectorData& record : data) dict.emplace(record.key, record.gameObject);  // first key wins
}

void ReferenceCollector::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  data.clear();
  SettingsReader(settings, ctx, *this).ForEach("data", [&](const SettingsReader& record, std::size_t) {
    ReferenceCollectorData entry;
    // A record without a key could not be looked up, so it stops the load.
    if (!record.Read("key", entry.key)) record.Fail("key", "is required");
    record.ReadObject("gameObject", entry.gameObject);
    data.push_back(std::move(entry));
  });
}
