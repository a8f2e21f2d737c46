/*
 * Checks how the channel setting asset becomes the addresses the launcher uses. Each test writes a
 * setting into a temporary app folder, creates an engine over it and reads `NetWorkConfig`, whose
 * first access selects a record and logs the choice. The captured log therefore shows both which
 * record won and whether a selection ran at all. The cases cover reuse of a selection, the choice
 * among records, and recovery after a failure.
 */
#include "launcher/net_work_config.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log.h"
#include "engine/application.h"
#include "engine/resources.h"
#include "launcher/channl_setting.h"
#include "tests/launcher/launcher_test_support.h"

// NetWorkConfig initialises once per run; ctest runs every TEST in its own
// process, so each TEST here sees a first use.

namespace {

using namespace launcher_test;

// `channl` is raw JSON because a record may give its channel as a number or as a name.
nlohmann::json Record(nlohmann::json channl, const std::string& url) {
  return {{"Channl", std::move(channl)}, {"ResServerUrl", url}};
}

TEST(NetWorkConfig, SelectsTheBuildChannelOnceAndComposesItsAddresses) {
  AppFolder folder;
  folder.WriteChannlSetting({{"CurrChannl", 101},
                             {"ChannlList", {Record(100, "http://a"), Record("Corvane", "http://b"), Record(102, "http://c")}}});
  Engine engine(folder.Config());
  LogCapture log;
  // Ends in a slash, so the local manifest path expected below contains "game//StreamingAssets".
  const std::string module = folder.Data().string() + "/game/";

  EXPECT_EQ(NetWorkConfig::ServerVersionUrl(), "http://b/Android/version.txt");
  // The URL call above was the first use and triggered the selection: the number of records, then
  // the chosen server, then the channel's name.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"m_ChannlSetting3", "m_ChannlData:http://b", "m_ChannlData:Corvane"}));
  EXPECT_EQ(NetWorkConfig::Referer(), ChannlSetting::kDefaultReferer);
  EXPECT_EQ(NetWorkConfig::ManifestName(), "StreamingAssets");
  EXPECT_EQ(NetWorkConfig::LocalManifestPath(), module + "/StreamingAssets");
  EXPECT_EQ(NetWorkConfig::OnlineManifestPath(), "http://b/Android/StreamingAssets");
  EXPECT_EQ(NetWorkConfig::OnlineResPath(), "http://b/Android");
  EXPECT_EQ(NetWorkConfig::LocalResPath(), module);
  EXPECT_EQ(NetWorkConfig::ChannlSetting().ResServerUrl, "http://b");
  EXPECT_EQ(&NetWorkConfig::Instance(), &NetWorkConfig::Instance());
  EXPECT_EQ(log.Texts().size(), 3u) << "a selected channel is not selected again";

  // Computed once: later folder changes do not reach the stored values.
  Application::SetPersistentDataPath("/elsewhere");
  EXPECT_EQ(NetWorkConfig::LocalResPath(), module);

  // An asset the engine has unloaded counts as absent: it is loaded and
  // selected again, the composed values stay.
  engine.Res().Unload(engine.Res().LoadAsset<ChannlSetting>("Config/ChannlSetting"));
  // Emptied so that the three lines expected next can only come from a second selection.
  log.Clear();
  EXPECT_EQ(NetWorkConfig::ChannlSetting().Channl, ChannlEnum::Corvane);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"m_ChannlSetting3", "m_ChannlData:http://b", "m_ChannlData:Corvane"}));
  EXPECT_EQ(NetWorkConfig::LocalResPath(), module);
}

// One setting with the exact log lines, in order, and the version URL that its selection must
// produce.
struct SelectionCase {
  const char* Name;
  nlohmann::json Setting;
  std::vector<std::string> Log;
  const char* VersionUrl;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of dumping the struct.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.Name; }

class NetWorkConfigSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(NetWorkConfigSelection, PicksTheRecordAndLogsIt) {
  AppFolder folder;
  folder.WriteChannlSetting(GetParam().Setting);
  Engine engine(folder.Config());
  LogCapture log;
  // This call has to precede the log check, since the selection happens on first access.
  EXPECT_EQ(NetWorkConfig::ServerVersionUrl(), GetParam().VersionUrl);
  EXPECT_EQ(log.Texts(), GetParam().Log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetWorkConfigSelection,
    ::testing::Values(
        SelectionCase{"LaterOfTwoMatchingRecordsWins",
                      {{"CurrChannl", 100}, {"ChannlList", {Record(100, "http://first"), Record(101, "http://x"), Record(100, "http://second")}}},
                      {"m_ChannlSetting3", "m_ChannlData:http://second", "m_ChannlData:AndLocal"},
                      "http://second/Android/version.txt"},
        SelectionCase{"NoMatchingRecordTakesTheFirst",
                      {{"CurrChannl", 500}, {"ChannlList", {Record(102, "http://first"), Record(101, "http://x")}}},
                      {"m_ChannlSetting2", "m_ChannlData:http://first", "m_ChannlData:DouYin"},
                      "http://first/Android/version.txt"},
        SelectionCase{"UnnamedChannelPrintsItsNumber",
                      {{"CurrChannl", 7}, {"ChannlList", {Record(100, "http://a"), Record(7, "http://seven")}}},
                      {"m_ChannlSetting2", "m_ChannlData:http://seven", "m_ChannlData:7"},
                      "http://seven/Android/version.txt"},
        SelectionCase{"TrailingSeparatorIsKept",
                      {{"CurrChannl", 100}, {"ChannlList", {Record(100, "http://h/")}}},
                      {"m_ChannlSetting1", "m_ChannlData:http://h/", "m_ChannlData:AndLocal"},
                      "http://h//Android/version.txt"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Goes through three states of one engine: no asset, an asset with an empty list, and a usable
// asset. Neither failure may be remembered, or the last step could not succeed.
TEST(NetWorkConfig, MissingAssetOrEmptyListFailsNamingTheAssetAndRetriesLater) {
  AppFolder folder;
  Engine engine(folder.Config());
  try {
    (void)NetWorkConfig::ServerVersionUrl();
    ADD_FAILURE() << "no asset, yet a URL";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Config/ChannlSetting"), std::string::npos) << e.what();
  }
  folder.WriteChannlSetting({{"CurrChannl", 100}, {"ChannlList", nlohmann::json::array()}});
  {
    LogCapture log;
    EXPECT_THROW((void)NetWorkConfig::ChannlSetting(), std::runtime_error);
    // The record count is logged before the throw, so an empty list still leaves a trace of 0.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"m_ChannlSetting0"});
  }
  // The empty setting is loaded by now; without unloading it, the rewritten file would not be
  // read.
  engine.Res().UnloadAll();
  folder.WriteChannlSetting({{"CurrChannl", 100}, {"ChannlList", {Record(100, "http://late")}}});
  EXPECT_EQ(NetWorkConfig::OnlineResPath(), "http://late/Android");
}

}  // namespace
