/*
 * Checks that channel settings and publish-tool records come out of JSON as the launcher expects.
 * The enum test pins down the conversion between channel numbers and names, which the settings
 * tests rely on because a channel may be written either way. The other tests hand a JSON value to
 * Deserialize and look at the fields: what was given, what fell back to a default, and which path
 * a SettingsError names. No engine or file is involved.
 */
#include "launcher/channl_setting.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/settings_reader.h"
#include "launcher/publish_tool_data_object.h"

namespace {

TEST(ChannlEnum, NamesMembersAndPrintsOtherValuesAsNumbers) {
  // The last three rows have no member behind them, so the expected name is the decimal text of
  // the value.
  const std::pair<int, const char*> cases[] = {
      {1, "QuarnEditor"}, {100, "AndLocal"}, {101, "Corvane"}, {102, "DouYin"}, {500, "IOSAppStore"},
      {0, "0"},           {7, "7"},          {-3, "-3"},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(ChannlEnumName(static_cast<ChannlEnum>(value)), name);
    // The first character tells the two kinds of row apart: "Corvane" begins with a capital, "0"
    // and "-3" do not. For the latter the lookup must come back empty, so a printed number is not
    // accepted as a name.
    const bool isMember = name[0] >= 'A' && name[0] <= 'Z';
    auto back = ChannlEnumFromName(name);
    EXPECT_EQ(back.has_value(), isMember) << name;
    if (back) {
      EXPECT_EQ(static_cast<int>(*back), value);
    }
  }
  // The lookup respects case: "AndLocal" is a member, this spelling is not.
  EXPECT_FALSE(ChannlEnumFromName("andlocal"));
}

TEST(ChannlSetting, ReadsTheAppFolderShapeWithNumbersOrNames) {
  ChannlSetting setting;
  setting.Deserialize(nlohmann::json::parse(R"({"CurrChannl": "Corvane", "ChannlList": [
      {"Channl": 100, "ResServerUrl": "http://127.0.0.1:8000", "StreamAssetPath": "s", "BuildMacro": "b",
       "ServerCtrl": "c", "UseSDK": false},
      {"Channl": "DouYin"}]})"));
  EXPECT_EQ(setting.CurrChannl, ChannlEnum::Corvane);
  ASSERT_EQ(setting.ChannlList.size(), 2u);
  const ChannlData& a = setting.ChannlList[0];
  EXPECT_EQ(a.Channl, ChannlEnum::AndLocal);
  EXPECT_EQ(a.ResServerUrl, "http://127.0.0.1:8000");
  EXPECT_EQ(a.StreamAssetPath, "s");
  EXPECT_EQ(a.BuildMacro, "b");
  EXPECT_EQ(a.ServerCtrl, "c");
  // The default is true, as the second record shows, so this fails if the field is ignored.
  EXPECT_FALSE(a.UseSDK);
  // Missing fields keep their defaults.
  const ChannlData& b = setting.ChannlList[1];
  EXPECT_EQ(b.Channl, ChannlEnum::DouYin);
  EXPECT_EQ(b.ResServerUrl, "");
  EXPECT_TRUE(b.UseSDK);
  EXPECT_EQ(b.ModulePublicKey, "");
  EXPECT_FALSE(b.AllowUnsignedModules) << "downloaded code is verified unless a channel says otherwise";
  EXPECT_EQ(b.ResourceCheckSeconds, 300);
  EXPECT_EQ(setting.Referer, ChannlSetting::kDefaultReferer);
  EXPECT_EQ(std::string(ChannlSetting::kDefaultReferer).size(), 13u);
}

TEST(ChannlSetting, EmptyObjectKeepsEveryDefault) {
  ChannlSetting setting;
  setting.Deserialize(nlohmann::json::object());
  // Without CurrChannl the value stays 0, which no member carries.
  EXPECT_EQ(static_cast<int>(setting.CurrChannl), 0);
  EXPECT_TRUE(setting.ChannlList.empty());
  EXPECT_EQ(setting.Referer, ChannlSetting::kDefaultReferer);
}

TEST(ChannlSetting, RefererAndModuleKeyAreSettings) {
  ChannlSetting setting;
  const std::string key(64, 'a');
  // nlohmann reads a brace list as an object when each element is a pair led by a string. The list
  // around the record holds an object instead, so it becomes an array of one.
  setting.Deserialize({{"Referer", "abcdefghijklm"}, {"ChannlList", {{{"Channl", 100}, {"ModulePublicKey", key}}}}});
  EXPECT_EQ(setting.Referer, "abcdefghijklm");
  EXPECT_EQ(setting.ChannlList.at(0).ModulePublicKey, key);
}

TEST(ChannlSetting, BadFieldsAreNamedInTheError) {
  // Indexes in the expected paths count from zero, so a fault in the second record reads
  // ChannlList[1]. "abcdefghijklM" has the right 13 characters and fails for its capital alone. An
  // input that is no object has no field to name, so the error names the resource.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"CurrChannl": "Nowhere"})", "CurrChannl"},
      {R"({"CurrChannl": 1.5})", "CurrChannl"},
      {R"({"ChannlList": {}})", "ChannlList"},
      {R"({"ChannlList": [{"Channl": 100}, {"ResServerUrl": 3}]})", "ChannlList[1].ResServerUrl"},
      {R"({"ChannlList": [{"UseSDK": "yes"}]})", "ChannlList[0].UseSDK"},
      {R"({"ChannlList": [{"ModulePublicKey": "abc"}]})", "ChannlList[0].ModulePublicKey"},
      {R"({"ChannlList": [{"AllowUnsignedModules": "yes"}]})", "ChannlList[0].AllowUnsignedModules"},
      {R"({"ChannlList": [{"ResourceCheckSeconds": -1}]})", "ChannlList[0].ResourceCheckSeconds"},
      {R"({"Referer": "Short"})", "Referer"},
      {R"({"Referer": "abcdefghijklM"})", "Referer"},
      {R"([1])", "Config/ChannlSetting"},
  };
  for (const auto& [text, field] : cases) {
    SCOPED_TRACE(text);
    ChannlSetting setting;
    try {
      setting.Deserialize(nlohmann::json::parse(text));
      // Adds a failure without leaving the loop, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
    }
  }
}

TEST(PublishToolDataObject, ReadsItsShapeWithDefaults) {
  PublishToolDataObject tool;
  // The empty second record shows the defaults beside the values given in the first.
  tool.Deserialize(nlohmann::json::parse(
      R"({"currentSelectIndex": 2, "dataList": [{"Name": "n", "LoginGatewayIP": "10.0.0.1", "UseSDK": false}, {}]})"));
  EXPECT_EQ(tool.currentSelectIndex, 2);
  ASSERT_EQ(tool.dataList.size(), 2u);
  EXPECT_EQ(tool.dataList[0].LoginGatewayIP, "10.0.0.1");
  EXPECT_FALSE(tool.dataList[0].UseSDK);
  EXPECT_TRUE(tool.dataList[1].UseSDK);
  EXPECT_EQ(tool.dataList[1].Name, "");
  EXPECT_THROW(tool.Deserialize(nlohmann::json::parse(R"({"dataList": [{"Name": 1}]})")), SettingsError);
}

}  // namespace
