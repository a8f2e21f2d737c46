// Scene files: hierarchy, component settings, after-deserialise, object
// references and errors that name the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_read_context.h"

namespace {

// These tests load scene files into an Engine and check the objects, settings and references that
// result. Two small component types are registered so that scene files can name them; both write
// to a journal reached through this pointer, which the fixture sets before each test and clears
// after it. Loading first reads all settings, resolving references between objects, and only then
// runs the created and enable hooks. Files with errors must raise an exception and leave the scene
// as it was.
std::vector<std::string>* g_Journal = nullptr;  // test-only observation point
void Note(std::string line) {
  // With no journal set the line is dropped, so hooks that run outside a test's body do no harm.
  if (g_Journal) g_Journal->push_back(std::move(line));
}

// A key -> object table filled from settings, the way the launcher's message
// box finds its label and button.
class LoadCollector : public Component {
 public:
  struct Entry {
    std::string Key;
    std::shared_ptr<SceneObject> Target;
  };
  std::vector<Entry> Data;
  std::map<std::string, std::shared_ptr<SceneObject>> Dict;
  int Count = 0;

 protected:
  // The settings "count" and "data" may be absent, but each item needs a "key". A missing or null
  // "gameObject" becomes an entry with a null target, while a path that leads nowhere makes the
  // load fail.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override {
    Count = settings.value("count", 0);
    for (const auto& item : settings.value("data", nlohmann::json::array()))
      Data.push_back({item.at("key").get<std::string>(), ctx.ResolveObject(item.value("gameObject", nlohmann::json()))});
    Note("deserialize " + Object().Name());
  }
  void OnAfterDeserialize() override {
    // With a repeated key the later entry wins.
    for (const auto& e : Data) Dict[e.Key] = e.Target;
    Note("after " + Object().Name());
  }
  // The size of Dict in this line proves that OnAfterDeserialize ran before OnCreated.
  void OnCreated() override { Note("created " + Object().Name() + " dict=" + std::to_string(Dict.size())); }
  void OnEnable() override { Note("enable " + Object().Name()); }
};

class LoadLabel : public Component {
 public:
  std::string Text;
  std::shared_ptr<LoadCollector> Owner;

 protected:
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override {
    // Text is required and must be a string; a number such as 5 makes the load fail.
    Text = settings.at("text").get<std::string>();
    // The setting holds the path of an object, and the component is looked up on it. An object
    // without a LoadCollector is an error, not a null owner.
    Owner = ctx.ResolveComponent<LoadCollector>(settings.value("owner", nlohmann::json()));
  }
  void OnCreated() override { Note("created label " + Text); }
};

// Registration lets a scene file create the component from its "type" text, which is the class
// name.
SHELL_REGISTER_COMPONENT(LoadCollector);
SHELL_REGISTER_COMPONENT(LoadLabel);

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-scene-XXXXXX").string();
    // Throws because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(m_Path); }
  const std::filesystem::path& Path() const { return m_Path; }
  // Parent folders are made as needed, and an existing file is replaced, which lets one test reuse
  // a name.
  void Write(const std::string& name, const std::string& text) const {
    auto file = m_Path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path m_Path;
};

// The message box refers to its own children, which come later in the file, and the label refers
// back up to the box. References can therefore be resolved only once all objects exist. The box is
// inactive and the label disabled, to show which hooks are held back.
const char* kLaunchScene = R"({
  "objects": [
    {"name": "App", "layer": 5, "position": [1, 2, 3], "scale": [2, 2],
     "components": [{"type": "LoadCollector", "settings": {"count": 7}}],
     "children": [
       {"name": "Root_0", "children": [
         {"name": "UICommon_MessageBox", "active": false,
          "components": [{"type": "LoadCollector", "settings": {"data": [
              {"key": "Text_Content", "gameObject": "App/Root_0/UICommon_MessageBox/Text_Content"},
              {"key": "Button_Retry", "gameObject": "App/Root_0/UICommon_MessageBox/Button_Retry"},
              {"key": "Nothing", "gameObject": null}]}}],
          "children": [
            {"name": "Text_Content", "components": [{"type": "LoadLabel", "enabled": false,
               "settings": {"text": "hello", "owner": "App/Root_0/UICommon_MessageBox"}}]},
            {"name": "Button_Retry"}
          ]}
       ]}
     ]},
    {"name": "Second"}
  ]
})";

EngineConfig ConfigFor(const TempFolder& folder) {
  EngineConfig config;
  config.ResourcesPath = folder.Path().string();
  return config;
}

class SceneLoading : public ::testing::Test {
 protected:
  void SetUp() override { g_Journal = &journal; }
  void TearDown() override { g_Journal = nullptr; }
  std::vector<std::string> journal;
  TempFolder folder;
  // Declared after the folder because its configuration needs the path, and so destroyed before
  // the folder is removed.
  Engine engine{ConfigFor(folder)};
};

TEST_F(SceneLoading, LoadsObjectsSettingsAndReferences) {
  folder.Write("Scenes/Launch.json", kLaunchScene);
  // The name is relative to the resources folder and leaves out the .json ending.
  auto roots = engine.GetScene().Load("Scenes/Launch");
  ASSERT_EQ(roots.size(), 2u);
  // The scene was empty before, so the loaded roots are all its roots.
  EXPECT_EQ(engine.GetScene().Roots(), roots);

  auto app = SceneObject::Find("App");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->Layer, 5);
  EXPECT_EQ(app->LocalPosition(), (Vec3{1, 2, 3}));
  // A scale with two numbers leaves z at 1.
  EXPECT_EQ(app->LocalScale(), (Vec3{2, 2, 1}));
  EXPECT_EQ(app->GetComponent<LoadCollector>()->Count, 7);

  // A path from the root finds the box although it is inactive.
  auto box = SceneObject::Find("App/Root_0/UICommon_MessageBox");
  ASSERT_TRUE(box);
  EXPECT_FALSE(box->ActiveSelf());
  auto collector = box->GetComponent<LoadCollector>();
  ASSERT_TRUE(collector);
  EXPECT_EQ(collector->Dict.at("Text_Content"), box->FindChild("Text_Content"));
  EXPECT_EQ(collector->Dict.at("Button_Retry"), box->FindChild("Button_Retry")) << "a reference to a later object";
  // A null reference keeps its key with an empty target, so at finds it and does not throw.
  EXPECT_EQ(collector->Dict.at("Nothing"), nullptr);

  auto label = box->FindChild("Text_Content")->GetComponent<LoadLabel>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->Text, "hello");
  EXPECT_EQ(label->Owner, collector);
  EXPECT_FALSE(label->Enabled());

  // App has no data, hence dict=0, and the box has three entries. The box and label get created
  // but no enable, as the box is inactive. The label's settings leave no line, because its
  // Deserialize writes none.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "deserialize App", "after App", "deserialize UICommon_MessageBox", "after UICommon_MessageBox",
                         "created App dict=0", "enable App", "created UICommon_MessageBox dict=3", "created label hello"}))
      << "all settings first, then the hooks; nothing enabled under the inactive box";
}

TEST_F(SceneLoading, FailuresNameTheFileAndLeaveTheSceneUntouched) {
  const struct {
    const char* Scene;
    const char* Expected;  // part of the message besides the file name
  } cases[] = {
      {"{\"objects\": [", "parse error"},
      {"{\"roots\": []}", "\"objects\" array"},
      {R"({"objects": [{"active": true}]})", "no \"name\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "NoSuchComponent"}]}]})",
       "object \"A\": unknown component type \"NoSuchComponent\""},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "LoadCollector",
          "settings": {"data": [{"key": "k", "gameObject": "A/Missing"}]}}]}]}]})",
       "no object at \"A/Missing\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "LoadLabel", "settings": {"text": 5}}]}]})",
       "object \"A\", component \"LoadLabel\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "LoadLabel", "settings": {"text": "x", "owner": "A"}}]}]})",
       "has no component"},
      {R"({"objects": [{"name": "A", "position": [1]}]})", "\"position\" must be an array"},
  };
  // Gives the scene one root to protect: a count of 0 would mean the load cleared it, and 2 that a
  // failed file left objects behind.
  SceneObject::Create("Existing");
  for (const auto& c : cases) {
    folder.Write("Bad.json", c.Scene);
    const std::string file = (folder.Path() / "Bad.json").string();
    try {
      engine.GetScene().LoadFromFile(file);
      ADD_FAILURE() << "no error for " << c.Scene;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file), std::string::npos) << message;
      EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
    }
    EXPECT_EQ(engine.GetScene().Roots().size(), 1u) << c.Scene;
  }
  // Searching backwards from position 0 matches only at the start of the line. Lines from reading
  // settings are allowed, since some files fail after that has begun.
  for (const auto& line : journal) EXPECT_NE(line.rfind("created", 0), 0u) << "a hook of a failed file ran: " << line;
  // A scene file that does not exist is an error too, not an empty list of roots.
  EXPECT_THROW(engine.GetScene().Load("Absent"), std::runtime_error);
}

TEST_F(SceneLoading, ReferencesReachObjectsAlreadyInTheScene) {
  SceneObject::Create("Persistent");
  auto roots = engine.GetScene().LoadFromJson(
      nlohmann::json::parse(R"({"objects": [{"name": "B", "components": [{"type": "LoadCollector",
        "settings": {"data": [{"key": "p", "gameObject": "Persistent"}]}}]}]})"),
      "inline");
  // The loaded data has no object named Persistent, so the path can only have been found in the
  // live scene.
  EXPECT_EQ(roots[0]->GetComponent<LoadCollector>()->Dict.at("p"), SceneObject::Find("Persistent"));
}

}  // namespace
