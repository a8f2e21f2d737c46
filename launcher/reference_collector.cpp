#include "launcher/reference_collector.h"

#include <stdexcept>

#include "engine/component_registry.h"
#include "engine/scene_read_context.h"

SHELL_REGISTER_COMPONENT(ReferenceCollector);

std::shared_ptr<SceneObject> ReferenceCollector::Get(std::string_view name) const {
  auto it = dict.find(name);
  if (it == dict.end()) return nullptr;
  auto object = it->second.lock();
  return object && object->IsAlive() ? object : nullptr;
}

void ReferenceCollector::OnAfterDeserialize() {
  dict.clear();
  for (const ReferenceCollectorData& record : data) dict.emplace(record.key, record.gameObject);  // first key wins
}

void ReferenceCollector::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  data.clear();
  auto list = settings.find("data");
  if (list == settings.end() || list->is_null()) return;
  if (!list->is_array()) throw std::invalid_argument("ReferenceCollector.data must be a list, not " + list->dump());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const nlohmann::json& record = (*list)[i];
    const std::string where = "ReferenceCollector.data[" + std::to_string(i) + "]";
    if (!record.is_object()) throw std::invalid_argument(where + " must be an object, not " + record.dump());
    auto key = record.find("key");
    if (key == record.end() || !key->is_string())
      throw std::invalid_argument(where + ".key must be a string");
    auto object = record.find("gameObject");
    data.push_back({key->get<std::string>(), object == record.end() ? nullptr : ctx.ResolveObject(*object)});
  }
}
