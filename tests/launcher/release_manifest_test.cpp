/*
 * Checks the JSON manifest of a release: a sound one parses and survives being written and read
 * again, and a broken one is refused with std::invalid_argument. The field cases start from the
 * same sound manifest and change one thing, so the error must name that field.
 */
#include "launcher/release_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// A hash field holds 64 lower-case hex digits; the refusal cases show that 64 upper-case ones are
// not accepted.
const std::string kHash(64, 'a');

nlohmann::json File(const std::string& path) { return {{"path", path}, {"size", 10}, {"sha256", kHash}}; }

// The extra brace level around patches and resources makes each an array with one object, which
// the tests reach as index 0, while rollout is a plain object.
nlohmann::json Sound() {
  return {{"format", 1},
          {"revision", "1.3.0.5"},
          {"module", File("releases/1.3.0.5/Hotfix.dll")},
          {"signature", File("releases/1.3.0.5/Hotfix.dll.sig")},
          {"compressed", File("releases/1.3.0.5/Hotfix.dll.zst")},
          {"patches", {{{"base", "1.3.0.4"}, {"base_size", 9}, {"base_sha256", kHash}, {"path", "releases/1.3.0.5/patches/1.3.0.4.patch"},
                        {"size", 3}, {"sha256", kHash}}}},
          {"resources", {{{"name", "words.kwa"}, {"path", "releases/1.3.0.5/res/words.kwa"}, {"size", 4}, {"sha256", kHash}}}},
          {"rollout", {{"fraction", 0.25}}}};
}

TEST(ReleaseManifest, ReadsWhatItWrites) {
  const ReleaseManifest m = ReleaseManifest::Parse(Sound().dump());
  EXPECT_EQ(m.Revision, "1.3.0.5");
  ASSERT_EQ(m.Patches.size(), 1u);
  EXPECT_EQ(m.Patches[0].Base, "1.3.0.4");
  ASSERT_EQ(m.Resources.size(), 1u);
  EXPECT_EQ(m.Resources[0].Name, "words.kwa");
  ASSERT_TRUE(m.Rollout);
  EXPECT_EQ(m.Rollout->Fraction, 0.25);
  // Compares the written text with that of a second round trip, so a value that Parse changes on
  // reading ToJson's output shows as a difference.
  EXPECT_EQ(ReleaseManifest::Parse(m.ToJson()).ToJson(), m.ToJson());
}

// Every name from the server that could leave its folder, or is not what
// the field says, makes the whole manifest unusable, naming the field.
TEST(ReleaseManifest, RefusesNamesThatLeaveTheFolderAndOddValues) {
  struct Case {
    std::function<void(nlohmann::json&)> Break;
    const char* Field;
  };
  // For a repeated resource name the error points at the second entry, resources[1], as the first
  // is good on its own.
  const Case cases[] = {
      {[](auto& j) { j["module"]["path"] = "../Hotfix.dll"; }, "module.path"},
      {[](auto& j) { j["module"]["path"] = "/etc/passwd"; }, "module.path"},
      {[](auto& j) { j["module"]["path"] = "releases//Hotfix.dll"; }, "module.path"},
      {[](auto& j) { j["module"]["path"] = "releases/./Hotfix.dll"; }, "module.path"},
      {[](auto& j) { j["module"]["path"] = "releases\\..\\x"; }, "module.path"},
      {[](auto& j) { j["module"]["path"] = "a/b?c=1"; }, "module.path"},
      {[](auto& j) { j["patches"][0]["path"] = "releases/.hidden"; }, "patches[0].path"},
      {[](auto& j) { j["resources"][0]["name"] = "../words.kwa"; }, "resources[0].name"},
      {[](auto& j) { j["resources"][0]["name"] = "res/words.kwa"; }, "resources[0].name"},
      {[](auto& j) { j["resources"][0]["name"] = ".."; }, "resources[0].name"},
      {[](auto& j) { j["resources"].push_back(j["resources"][0]); }, "resources[1].name"},
      {[](auto& j) { j["module"]["sha256"] = std::string(64, 'A'); }, "module.sha256"},
      {[](auto& j) { j["module"]["size"] = -1; }, "module.size"},
      {[](auto& j) { j["module"]["size"] = 2e9; }, "module.size"},
      {[](auto& j) { j["revision"] = "1.3"; }, "revision"},
      {[](auto& j) { j["rollout"]["fraction"] = 1.5; }, "rollout.fraction"},
      {[](auto& j) { j["format"] = 2; }, "format"},
      {[](auto& j) { j.erase("signature"); }, "signature"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so that one change cannot hide behind another.
    nlohmann::json j = Sound();
    c.Break(j);
    SCOPED_TRACE(j.dump());
    try {
      (void)ReleaseManifest::Parse(j.dump());
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("manifest: ") + c.Field), std::string::npos) << e.what();
    }
  }
  // Text that is not JSON must give the same exception type as a bad field; nlohmann's own parse
  // error does not derive from std::invalid_argument and would fail this.
  EXPECT_THROW((void)ReleaseManifest::Parse("{not json"), std::invalid_argument);
}

}  // namespace
