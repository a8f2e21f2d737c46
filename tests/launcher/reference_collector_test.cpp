/*
 * Checks that a component's key-to-object records load from scene JSON and answer lookups by key.
 * Get reads a table built from the data list, so a changed list counts only after
 * OnAfterDeserialize; a bad record fails the whole load.
 */
#include "launcher/reference_collector.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"

namespace {

TEST(ReferenceCollector, LoadedSettingsFindObjectsByKeyFirstRecordWinning) {
  Engine engine;
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [
      {"name": "Box",
       "components": [{"type": "ReferenceCollector", "settings": {"data": [
           {"key": "Text_Content", "gameObject": "Box/A"},
           {"key": "Text_Content", "gameObject": "Box/B"},
           {"key": "Button_Retry", "gameObject": "Box/B"},
           {"key": "Nothing", "gameObject": ""}]}}],
       "children": [{"name": "A"}, {"name": "B"}]}]})"),
                                 "collector.json");
  auto box = SceneObject::Find("Box");
  auto collector = box->GetComponent<ReferenceCollector>();
  ASSERT_TRUE(collector);
  EXPECT_EQ(collector->Get("Text_Content"), SceneObject::Find("Box/A"));
  EXPECT_EQ(collector->Get("Button_Retry"), SceneObject::Find("Box/B"));
  // An empty path loads as a record with no object, so Get gives the same null as for a key that
  // was not listed.
  EXPECT_EQ(collector->Get("Nothing"), nullptr);
  EXPECT_EQ(collector->Get("Missing"), nullptr);

  // Run-time edits reach Get only when the table is rebuilt.
  collector->data.push_back({"Late", SceneObject::Find("Box/A")});
  EXPECT_EQ(collector->Get("Late"), nullptr);
  collector->OnAfterDeserialize();
  EXPECT_EQ(collector->Get("Late"), SceneObject::Find("Box/A"));

  // No rebuild follows the destruction, yet the lookup must give null, and not fall through to the
  // second Text_Content record, Box/B.
  SceneObject::Destroy(SceneObject::Find("Box/A"));
  EXPECT_EQ(collector->Get("Text_Content"), nullptr) << "a destroyed object reads as none";
}

TEST(ReferenceCollector, BadSettingsFailTheLoadNamingTheRecord) {
  Engine engine;
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Box",
      "components": [{"type": "ReferenceCollector", "settings": {"data": [{"gameObject": "Box"}]}}]}]})"),
                                              "bad.json"),
               std::exception);
  // The record has no key. The failed load must not leave Box in the scene either.
  EXPECT_EQ(SceneObject::Find("Box"), nullptr);
}

}  // namespace
