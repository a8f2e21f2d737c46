// Packaged resources: raw bytes by name and settings assets from JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/resources.h"

namespace {

// The tests here run a real Engine on a temporary resources folder and read back what they wrote
// there. Raw files come back as bytes, while settings assets are parsed from JSON into a
// ChannelAsset, which is then shared by later loads until it is unloaded. The fixture builds the
// engine only after the folder exists and ends it before the folder is removed. A missing resource
// gives an empty result, but a bad name or a bad file raises an exception.
struct ChannelRecord {
  std::string Name;
  std::string Url;
};

class ChannelAsset : public SettingsAsset {
 public:
  std::string Current;
  std::vector<ChannelRecord> Records;
  int AfterCalls = 0;
  // Both keys are required: at throws when one is missing and get throws on a wrong type. The
  // loader has to turn these into a runtime_error with the file's path, since JSON exceptions are
  // not runtime errors themselves.
  void Deserialize(const nlohmann::json& data) override {
    Current = data.at("current").get<std::string>();
    for (const auto& r : data.at("records")) Records.push_back({r.at("name").get<std::string>(), r.at("url").get<std::string>()});
  }
  // Counts its calls, so a test can tell that the hook ran exactly once per load.
  void OnAfterDeserialize() override { ++AfterCalls; }
};

class Resourcing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-res-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and pattern
    // holds the real path only afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir = pattern;
    EngineConfig config;
    config.ResourcesPath = dir.string();
    engine = std::make_unique<Engine>(config);
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove_all(dir);
  }
  // Creates parent folders first, since opening an output stream does not, and replaces a file
  // that already exists.
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  Resources& Res() { return engine->Res(); }
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;
};

TEST_F(Resourcing, RawResourcesAreReadWholeByName) {
  // The explicit length of 12 keeps the zero byte; without it the string would end after the two
  // letters MZ.
  const std::string image("MZ\0\x01\xff binary", 12);
  Write("Android/mscorlib.dll", image);
  Write("empty.bin", "");
  auto bytes = Res().LoadBytes("Android/mscorlib.dll");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), image);
  // An empty file is a present but empty vector, which differs from the nullopt of a missing one.
  EXPECT_EQ(Res().LoadBytes("empty.bin"), std::vector<std::uint8_t>{});
  EXPECT_EQ(Res().LoadBytes("Android/System.dll"), std::nullopt);
  EXPECT_EQ(Res().LoadBytes("Android"), std::nullopt) << "a folder is no resource";
  // The second name enters Android, returns to the root and then climbs out of it, so looking only
  // at the start of the name would miss it.
  for (const char* escaping : {"../secret", "Android/../../x", "/etc/passwd", ""})
    EXPECT_THROW((void)Res().LoadBytes(escaping), std::invalid_argument) << escaping;
}

TEST_F(Resourcing, SettingsAssetsLoadOnceUntilUnloaded) {
  Write("Config/ChannlSetting.json",
        R"({"current": "dev", "records": [{"name": "dev", "url": "http://127.0.0.1:1"}, {"name": "cn", "url": "http://x"}]})");
  auto asset = Res().LoadAsset<ChannelAsset>("Config/ChannlSetting");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->Name(), "Config/ChannlSetting");
  EXPECT_EQ(asset->Current, "dev");
  ASSERT_EQ(asset->Records.size(), 2u);
  EXPECT_EQ(asset->Records[1].Url, "http://x");
  EXPECT_EQ(asset->AfterCalls, 1);
  EXPECT_EQ(Res().LoadAsset<ChannelAsset>("Config/ChannlSetting"), asset) << "the same asset until unloaded";

  // The test still holds a pointer, so the object can be asked for IsAlive after the unload.
  Res().Unload(asset);
  EXPECT_FALSE(asset->IsAlive()) << "an unloaded asset counts as absent through old handles";
  auto reloaded = Res().LoadAsset<ChannelAsset>("Config/ChannlSetting");
  ASSERT_TRUE(reloaded);
  EXPECT_NE(reloaded, asset);
  EXPECT_TRUE(reloaded->IsAlive());

  EXPECT_EQ(Res().LoadAsset<ChannelAsset>("Config/Missing"), nullptr);
}

TEST_F(Resourcing, BadAssetFilesRaiseErrorsNamingTheFile) {
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"{\"current\": ", "parse error"},
      {R"({"records": []})", "current"},
      {R"({"current": 3, "records": []})", "type_error"},
  };
  // Each round rewrites the same file and expects a different message, so a failed load must not
  // be remembered under its name.
  for (const auto& c : cases) {
    Write("Config/Bad.json", c.Text);
    try {
      (void)Res().LoadAsset<ChannelAsset>("Config/Bad");
      ADD_FAILURE() << c.Text;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find((dir / "Config/Bad.json").string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
    }
  }
}

}  // namespace
