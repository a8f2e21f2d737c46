/*
 * Drives the launcher's update chain end to end against a local server and folders prepared for
 * each test. A test sets the server's replies, the channel record and the files on disk, boots the
 * chain, ticks the engine until it comes to rest, and then compares the log, the message box, the
 * request counts and the files left behind. Replies and files have to be in place before Boot or
 * before the Retry click that starts the next check. Two tables feed the parameterised suites, one
 * for how a start ends and one for which copy of the module may run; the remaining tests follow a
 * chain through retries, rollback, other platforms and missing settings.
 */
#include "launcher/update_dll_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/ui/event_system.h"
#include "launcher/channl_setting.h"
#include "launcher/module_signature.h"
#include "tests/launcher/launch_chain.h"

// Each TEST runs in its own process (ctest), so the run-wide singletons
// (UpdateDllManager, NetWorkConfig, App::Hotfix) start fresh in each.

namespace {

using namespace launcher_test;

// The whole log is compared in order, so a line added, dropped or moved anywhere in the chain
// fails this test and the list has to change with it.
TEST(UpdateDllManager, FirstStartDownloadsTheSignedModuleThenLoadsIt) {
  LaunchChain chain;
  auto keys = ModuleSignature::GenerateKeyPair();
  const Bytes module = SampleModule();
  const std::string pdb = "debug symbols";
  chain.Server.Set("/Android/version.txt", {200, "1.3.0.2\n"});
  chain.Server.Set("/Android/Hotfix.dll", module);
  chain.Server.Set("/Android/Hotfix.dll.sig", ModuleSignature::Sign(module, keys.SecretKey));
  chain.Server.Set("/Android/Hotfix.pdb", {200, pdb});
  chain.Folder.WriteChannel(chain.Server.Url(), ModuleSignature::ToHex(keys.PublicKey));
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();

  const std::string url = chain.Server.Url() + "/Android";
  // The trailing slash is deliberate: the expected lines append "/Hotfix.dll", giving
  // "game//Hotfix.dll" with two slashes, exactly as the chain logs it.
  const std::string local = chain.Folder.Data().string() + "/game/";
  // Durations vary from run to run, so SteadyTexts has to give them as "#". Progress lines are not
  // in this list either; one is looked for separately in the full log below.
  std::vector<std::string> expected = {
      "CheckVersion",
      "m_ChannlSetting1",
      "m_ChannlData:" + chain.Server.Url(),
      "m_ChannlData:AndLocal",
      "CheckVersion ++" + url + "/version.txt",
      "CheckVersion ++111",
      "CheckVersion ++222",
      "CheckVersion ++333",
      "CheckVersion ++444",
      "CheckVersion ++555",
      "Dll需要更新",
      "Dll版本检测完成!",
      "version check: server 1.3.0.2, device 1.3.0: the module will be downloaded",
      "== Test 6. path=" + url + "/Hotfix.dll",
      "== Test 7. req.result=Success",
      "module verified: " + url + "/Hotfix.dll matches its signature",
      "== Test 9. downloadPath=" + local + "/Hotfix.dll",
      "写入:" + url + "/Hotfix.dll 成功 -> " + local + "/Hotfix.dll | len =[" + std::to_string(module.size()) + "]",
      "== Test 8. req.responseCode=200",
      "== Test 6. path=" + url + "/Hotfix.pdb",
      "== Test 7. req.result=Success",
      "== Test 9. downloadPath=" + local + "/Hotfix.pdb",
      "写入:" + url + "/Hotfix.pdb 成功 -> " + local + "/Hotfix.pdb | len =[" + std::to_string(pdb.size()) + "]",
      "== Test 8. req.responseCode=200",
      "== Test 10.",
      "Dll更新完成",
      "download: Hotfix.dll of revision 1.3.0.2, " + std::to_string(module.size()) + " bytes, in # s",
      "本地版本号重新写人",
      "editor",
  };
  // One line per metadata file, in the order of the constant, so a longer list there extends the
  // expectation by itself.
  for (const auto& file : Hotfix::kAotMetaAssemblyFiles)
    expected.push_back("LoadMetadataForAOTAssembly:" + std::string(file) + ". ret:0");
  expected.push_back("当前使用的是 Hotvane");
  expected.push_back("Launch.Start");
  expected.push_back(kChatScreenLine);
  expected.push_back("module loaded: Hotfix started in # s");
  EXPECT_EQ(chain.SteadyTexts(), expected) << chain.Dump();
  EXPECT_TRUE(chain.Log.ContainsSubstring("downloading " + url + "/Hotfix.dll: ")) << "at least the closing progress line";
  // The comparison above covers only texts; this one makes sure that a clean signed start raises
  // no warning or error.
  for (const auto& line : chain.Log.Lines()) EXPECT_EQ(line.Level, LogLevel::Info) << line.Text;

  const fs::path game = chain.Folder.ModuleFolder();
  EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.2");
  EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), module);
  EXPECT_TRUE(ModuleSignature::Verify(module, ReadBytes(game / "Hotfix.dll.sig"), ModuleSignature::ToHex(keys.PublicKey)));
  EXPECT_EQ(ReadText(game / "Hotfix.pdb"), pdb);
  EXPECT_TRUE(fs::is_directory(chain.Folder.Data() / "saved"));
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(game)) files.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no particular order, so the names are sorted before they
  // are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Hotfix.dll", "Hotfix.dll.sig", "Hotfix.pdb", "version.txt"}))
      << "no temporary file and nothing kept once the new module started";
  EXPECT_FALSE(UpdateDllManager::Instance().Progress().Active);
  EXPECT_EQ(UpdateDllManager::Instance().Progress().Fraction(), 1.0);
  for (const auto& referer : chain.Server.Referers()) EXPECT_EQ(referer, ChannlSetting::kDefaultReferer);
  EXPECT_FALSE(chain.BoxShown());

  // Clearing first leaves just the lines written by the quit, which have to be these two in this
  // order.
  chain.Log.Clear();
  chain.Eng->Quit();
  EXPECT_EQ(chain.Log.Texts(), (std::vector<std::string>{"Launch.OnApplicationQuit", kGoodbyeLine}));
}

// One start of the chain against a prepared server and module folder.
struct ChainCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* Name;
  std::function<void(LaunchChain&)> Prepare;  // server replies, files, channel
  std::optional<std::string> BoxText;          // nullopt: the module starts
  std::string LogLine;                         // a part of some logged line
  std::optional<std::string> VersionAfter;     // local version file afterwards; nullopt: absent
  bool ModuleInFolder;                         // Hotfix.dll in the module folder afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChainCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.Name; }

// Sets up the usual channel, without a key. Cases built on it expect an unsigned module to be
// downloaded and run. With module false the path has no reply and the request ends in a 404. A
// case may call Set or WriteChannel again afterwards to replace what was prepared here.
void Serve(LaunchChain& c, const std::string& version, bool module = true) {
  c.Server.Set("/Android/version.txt", {200, version});
  if (module) c.Server.Set("/Android/Hotfix.dll", SampleModule());
  c.Folder.WriteChannel(c.Server.Url());
}

class LaunchChainCase : public ::testing::TestWithParam<ChainCase> {};

TEST_P(LaunchChainCase, EndsAsDecided) {
  const ChainCase& c = GetParam();
  LaunchChain chain;
  c.Prepare(chain);
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  TickFrames(*chain.Eng, 5);  // nothing further happens after the decision

  // BoxText picks the expected ending: with a text the box is up and no module has started,
  // without one the module runs and no box is shown.
  if (c.BoxText) {
    EXPECT_FALSE(LaunchChain::Started()) << chain.Dump();
    EXPECT_TRUE(chain.BoxShown());
    EXPECT_EQ(chain.BoxText(), *c.BoxText);
    // Exactly one listener may hang on the button, as a second would make one click start two
    // checks.
    EXPECT_EQ(chain.Retry().OnClick().ListenerCount(), 1u);
    // This line goes with loading the copy in the module folder, so it must be missing when the
    // chain stops at a box.
    EXPECT_EQ(chain.CountLines("editor"), 0);
  } else {
    EXPECT_TRUE(LaunchChain::Started()) << chain.Dump();
    EXPECT_FALSE(chain.BoxShown());
  }
  bool logged = false;
  // A part of a line is enough, because full lines can carry the server's URL, whose port is not
  // known to the table.
  for (const auto& line : chain.Log.Texts()) logged = logged || line.find(c.LogLine) != std::string::npos;
  EXPECT_TRUE(logged) << "missing \"" << c.LogLine << "\" in\n" << chain.Dump();

  const fs::path game = chain.Folder.ModuleFolder();
  if (c.VersionAfter) {
    EXPECT_EQ(ReadText(game / "version.txt"), *c.VersionAfter);
  } else {
    // Asks for a regular file rather than for mere existence, since FolderWhereVersionFileBelongs
    // leaves a folder of this name behind.
    EXPECT_FALSE(fs::is_regular_file(game / "version.txt"));
  }
  EXPECT_EQ(fs::exists(game / "Hotfix.dll"), c.ModuleInFolder);
  // Iterating over something that is not a folder would throw, and UnwritableModuleFolder puts a
  // plain file at this path.
  if (fs::is_directory(game)) {
    for (const auto& entry : fs::directory_iterator(game)) EXPECT_NE(entry.path().extension(), ".download");
  }
}

const ChainCase kChainCases[] = {
    // Decisions on reachable servers.
    {"DeviceNewerRevisionKeepsItsModule",
     [](LaunchChain& c) {
       // Both sides are on 1.3.0 and only the revisions differ: 5 on the device beats 4 on the
       // server, so nothing is fetched. The folder holds no Hotfix.dll either, yet the start must
       // still succeed.
       Serve(c, "1.3.0.4");
       WriteText(c.Folder.ModuleFolder() / "version.txt", "1.3.0.5");
     },
     std::nullopt, " not exist Hotfix.dll", "1.3.0.5", false},
    {"OlderServerLineLoadsTheDeviceModule",
     [](LaunchChain& c) {
       // The server's revision 9 is higher than the device's 1, but 1.2.0 is below 1.3.0 and the
       // earlier parts decide first, so there is no download.
       Serve(c, "1.2.0.9");
       WriteText(c.Folder.ModuleFolder() / "version.txt", "1.3.0.1");
     },
     std::nullopt, "Dll版本检测完成!", "1.3.0.1", false},
    {"ServerWithoutDebugSymbolsStillCompletes", [](LaunchChain& c) { Serve(c, "1.3.0.2"); }, std::nullopt,
     "== Test 8. req.responseCode=404", "1.3.0.2", true},
    // Failures of the version request.
    {"UnreachableServer", [](LaunchChain& c) { c.Folder.WriteChannel("http://127.0.0.1:1"); },
     "获取服务器版本失败，请检查网络连接！", "获取服务器版本失败：http://127.0.0.1:1/Android/version.txt+++errorcode_", std::nullopt,
     false},
    {"VersionNotFound", [](LaunchChain& c) { c.Folder.WriteChannel(c.Server.Url()); }, "获取服务器版本失败，请检查网络连接！",
     "获取服务器版本失败：", std::nullopt, false},
    {"HungServer",
     [](LaunchChain& c) {
       Serve(c, "1.3.0.2");
       // Replaces the reply made by Serve. The text alone would be a valid update, so the failure
       // has to come from the third value of the reply.
       c.Server.Set("/Android/version.txt", {200, "1.3.0.2", 3});
     },
     "获取服务器版本失败，请检查网络连接！", "获取服务器版本失败：", std::nullopt, false},
    {"ServerBeingUpdated", [](LaunchChain& c) { Serve(c, ""); }, "版本更新中请稍后重试！", "版本更新中请稍后重试", "1.3.0", false},
    {"NewerModuleLineNeedsANewShell", [](LaunchChain& c) { Serve(c, "1.4.0.0"); }, "当前版本不是最新版本，请手动下载最新版本！",
     "当前版本不是最新版本(1.3.0),请及时更新到最新版本(1.4.0.0)", "1.3.0", false},
    {"UnparsableServerText", [](LaunchChain& c) { Serve(c, "1.3.x"); }, "版本信息错误，请稍后重试！", "server version http",
     "1.3.0", false},
    // A damaged record heals: no downloaded module is assumed, so the server's revision comes down.
    {"DamagedLocalVersionHeals",
     [](LaunchChain& c) {
       Serve(c, "1.3.0.2");
       // The log must show the line feed and the control byte as escapes, so that a damaged file
       // cannot break one log line into two.
       WriteText(c.Folder.ModuleFolder() / "version.txt", "garbage\n\x01");
       WriteText(c.Folder.ModuleFolder() / "Hotfix.dll", "a module of unknown revision");
     },
     std::nullopt, "version text \"garbage\\n\\x01\" does not parse", "1.3.0.2", true},
    {"FolderWhereVersionFileBelongs",
     [](LaunchChain& c) {
       Serve(c, "1.3.0.2");
       // A folder takes the name of the version file, so the version can't be stored there and the
       // chain ends with the box about writing.
       fs::create_directories(c.Folder.ModuleFolder() / "version.txt");
     },
     "文件写入失败，请检查存储空间后重试！", "version.txt: it is a folder, where a file belongs", std::nullopt, false},
    // Failures of the download.
    {"ModuleDownloadStalls",
     [](LaunchChain& c) {
       Serve(c, "1.3.0.2");
       c.Server.Set("/Android/Hotfix.dll", {200, "x", 3});
     },
     "获取服务器信息失败，请检查网络连接！", "获取" + std::string("http://127.0.0.1:"), "1.3.0", false},
    {"ModuleNotFound", [](LaunchChain& c) { Serve(c, "1.3.0.2", false); }, "获取服务器信息失败，请检查网络连接！",
     "== Test 8. req.responseCode=404", "1.3.0", false},
    {"TamperedSignedModuleIsNotWritten",
     [](LaunchChain& c) {
       auto keys = ModuleSignature::GenerateKeyPair();
       Bytes module = SampleModule();
       // Signed before the change below. Flipping bits of one byte keeps the length the same, so
       // only the signature check can notice the difference.
       auto sig = ModuleSignature::Sign(module, keys.SecretKey);
       module[module.size() / 2] ^= 0x55;
       c.Server.Set("/Android/version.txt", {200, "1.3.0.2"});
       c.Server.Set("/Android/Hotfix.dll", module);
       c.Server.Set("/Android/Hotfix.dll.sig", sig);
       c.Folder.WriteChannel(c.Server.Url(), ModuleSignature::ToHex(keys.PublicKey));
     },
     "游戏模块校验失败，请稍后重试！", "module http", "1.3.0", false},
    {"SignedChannelWithoutSignature",
     [](LaunchChain& c) {
       Serve(c, "1.3.0.2");
       // Has to come after Serve, which writes a channel without a key; in the other order the key
       // would be lost. No Hotfix.dll.sig is served, so there is nothing to check the module
       // against.
       c.Folder.WriteChannel(c.Server.Url(), ModuleSignature::ToHex(ModuleSignature::GenerateKeyPair().PublicKey));
     },
     "游戏模块校验失败，请稍后重试！", "module signature http", "1.3.0", false},
    {"UnwritableModuleFolder",
     [](LaunchChain& c) {
       Serve(c, "1.3.0.2");
       // A plain file in the folder's place makes creating the folder fail even for a user such as
       // root, whom permission bits would not stop.
       WriteText(c.Folder.Data() / "game", "a file where the module folder belongs");
     },
     "文件写入失败，请检查存储空间后重试！", "cannot create folder", std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchChainCase, ::testing::ValuesIn(kChainCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// Whom a channel trusts: downloaded code runs only verified, or where the
// channel's record allows unsigned modules; the packaged copy always runs.
struct TrustCase {
  const char* Name;
  // Signed writes the public key into the channel, NoKey writes neither key nor permission, and
  // AllowsUnsigned writes the permission without a key.
  enum { Signed, NoKey, AllowsUnsigned } Channel;
  bool FolderCopyBefore;  // an earlier download is in the module folder, at the server's revision
  bool Downloads;
  bool FolderCopyRuns;    // otherwise the packaged copy runs
  const char* LogLine;    // part of a line, empty: none expected
  // The exact number of warnings in the whole log, so an unrelated warning fails the case too.
  int Warnings;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.Name; }

class ModuleTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(ModuleTrust, DownloadedCodeRunsOnlyVerifiedOrWhereAllowed) {
  const TrustCase& c = GetParam();
  LaunchChain chain;
  const auto keys = ModuleSignature::GenerateKeyPair();
  Bytes module = SampleModule();
  module.resize(module.size() + 1000, 0x5a);  // tells the download from the packaged copy
  const fs::path game = chain.Folder.ModuleFolder();
  // This earlier copy is correctly signed and already at the server's revision, so only the
  // channel's record can keep it from running.
  if (c.FolderCopyBefore) {
    WriteBytes(game / "Hotfix.dll", module);
    WriteBytes(game / "Hotfix.dll.sig", ModuleSignature::Sign(module, keys.SecretKey));
    WriteText(game / "version.txt", "1.3.0.2");
  }
  chain.Server.Set("/Android/version.txt", {200, "1.3.0.2"});
  chain.Server.Set("/Android/Hotfix.dll", module);
  // The signature is served for every kind of channel; a refusal under NoKey therefore comes from
  // the missing key and not from a missing signature.
  chain.Server.Set("/Android/Hotfix.dll.sig", ModuleSignature::Sign(module, keys.SecretKey));
  // NoKey and AllowsUnsigned both pass an empty key, and only the last argument tells them apart.
  chain.Folder.WriteChannel(chain.Server.Url(), c.Channel == TrustCase::Signed ? ModuleSignature::ToHex(keys.PublicKey) : "",
                            c.Channel == TrustCase::AllowsUnsigned);
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_EQ(chain.Server.Count("/Android/Hotfix.dll"), c.Downloads ? 1 : 0) << chain.Dump();
  EXPECT_EQ(chain.CountLines("editor"), c.FolderCopyRuns ? 1 : 0) << chain.Dump();
  if (!c.FolderCopyBefore && !c.Downloads) {
    EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0") << "nothing recorded";
  }
  // Looks at the first character, so an empty text skips the check; the pointer itself must not be
  // null.
  if (*c.LogLine) {
    EXPECT_TRUE(chain.Log.ContainsSubstring(c.LogLine)) << chain.Dump();
  }
  int warnings = 0;
  for (const auto& line : chain.Log.Lines()) warnings += line.Level == LogLevel::Warning ? 1 : 0;
  EXPECT_EQ(warnings, c.Warnings) << chain.Dump();
}

const TrustCase kTrustCases[] = {
    {"SignedChannelRunsTheVerifiedDownload", TrustCase::Signed, false, true, true, "matches its signature", 0},
    {"ChannelWithoutKeyDownloadsNothing", TrustCase::NoKey, false, false, false,
     "the channel has no ModulePublicKey to verify it with", 0},
    {"ChannelWithoutKeyRunsNoEarlierDownload", TrustCase::NoKey, true, false, false,
     "is not loaded: the channel has no ModulePublicKey", 0},
    {"DevelopmentChannelRunsItUnverifiedWithOneWarning", TrustCase::AllowsUnsigned, false, true, true,
     "allows unsigned modules", 1},
};

INSTANTIATE_TEST_SUITE_P(Channels, ModuleTrust, ::testing::ValuesIn(kTrustCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// A new module that fails to start is rolled back once to the module kept
// beside it, and its revision is not installed again until another comes.
TEST(UpdateDllManager, ModuleThatFailsToStartIsRolledBackAndNotInstalledAgain) {
  LaunchChain chain;
  const fs::path game = chain.Folder.ModuleFolder();
  Serve(chain, "1.3.0.2");
  chain.Server.Set("/Android/Hotfix.dll", ReadBytes(BuildDir() / "test_modules/throwing.so"));
  WriteBytes(game / "Hotfix.dll", SampleModule());
  WriteText(game / "version.txt", "1.3.0.1");
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_TRUE(chain.Log.ContainsSubstring("Start failed on purpose")) << chain.Dump();
  EXPECT_TRUE(chain.Log.ContainsSubstring("rolled back to the module kept from before (version 1.3.0.1)")) << chain.Dump();
  EXPECT_EQ(chain.CountLines("Launch.Start"), 1) << "the kept module started";
  EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), SampleModule());
  EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.1");
  // The kept copy has to be back under its own name, with no second one left beside it.
  EXPECT_FALSE(fs::exists(game / "Hotfix.dll.prev"));

  // The same revision again: checked, not downloaded.
  chain.Log.Clear();
  UpdateDllManager::Instance().Start();
  // The log was cleared, so the count of one belongs to this second start.
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return chain.CountLines("Launch.Start") == 1; })) << chain.Dump();
  // The server's counts were not cleared: one request is the total over both checks.
  EXPECT_EQ(chain.Server.Count("/Android/Hotfix.dll"), 1);
  EXPECT_TRUE(chain.Log.ContainsSubstring("it is not installed again until the server offers another revision")) << chain.Dump();
}

TEST(UpdateDllManager, RetryAfterTwoShowingsStartsExactlyOneCheck) {
  LaunchChain chain;
  chain.Folder.WriteChannel(chain.Server.Url());  // no version text yet: 404
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  // The version text is still missing, so this first retry fails as well and brings the box up a
  // second time.
  chain.Retry().OnClick().Invoke();
  EXPECT_FALSE(chain.BoxShown()) << "the retry hides the box";
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return chain.BoxShown(); })) << chain.Dump();
  ASSERT_EQ(chain.Server.Count("/Android/version.txt"), 2);
  // If each showing added a listener there would be two by now, and the next click would start two
  // checks.
  EXPECT_EQ(chain.Retry().OnClick().ListenerCount(), 1u);

  // Equal to the device's own version, so the chain goes on to the start without a download.
  chain.Server.Set("/Android/version.txt", {200, "1.3.0"});
  chain.Retry().OnClick().Invoke();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  // Gives a surplus check time to show up in the counts below, which expect three: the one from
  // Boot and one for each retry.
  TickFrames(*chain.Eng, 20);
  EXPECT_EQ(chain.Server.Count("/Android/version.txt"), 3);
  EXPECT_EQ(chain.CountLines("CheckVersion"), 3);
  EXPECT_EQ(chain.CountLines("Launch.Start"), 1);
  EXPECT_EQ(chain.CountLines("m_ChannlSetting1"), 1) << "the channel is selected once per run";
}

TEST(UpdateDllManager, NeedForUpdateOutlivesAFailedDownload) {
  LaunchChain chain;
  Serve(chain, "1.3.0.2", false);  // the module is missing at first
  WriteText(chain.Folder.ModuleFolder() / "version.txt", "1.3.0.1");
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(chain.BoxShown());

  // The retried check finds nothing newer, yet the earlier finding stands.
  chain.Server.Set("/Android/version.txt", {200, "1.3.0.1"});
  chain.Server.Set("/Android/Hotfix.dll", SampleModule());
  chain.Log.Clear();
  chain.Retry().OnClick().Invoke();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_EQ(chain.CountLines("Dll需要更新"), 0);
  // One failed request and one successful one; the second happens although the retried check
  // logged no need for an update.
  EXPECT_EQ(chain.Server.Count("/Android/Hotfix.dll"), 2);
  EXPECT_EQ(ReadText(chain.Folder.ModuleFolder() / "version.txt"), "1.3.0.1");
  EXPECT_EQ(chain.CountLines("editor"), 1);
}

TEST(UpdateDllManager, CarriedOverUpdateAgainstARevisionlessServerShowsTheBox) {
  LaunchChain chain;
  Serve(chain, "1.3.0.2", false);
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  chain.Server.Set("/Android/version.txt", {200, "1.3.0"});  // not newer, and no Revision to record
  chain.Server.Set("/Android/Hotfix.dll", SampleModule());
  chain.Retry().OnClick().Invoke();
  // The module arrives completely before the chain fails, because the missing revision only
  // matters when the version is to be recorded. The version file therefore keeps 1.3.0.
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return chain.Log.Contains("Dll更新完成"); })) << chain.Dump();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_EQ(chain.BoxText(), "版本信息错误，请稍后重试！");
  EXPECT_TRUE(chain.Log.ContainsSubstring("version cannot be recorded")) << chain.Dump();
  EXPECT_EQ(ReadText(chain.Folder.ModuleFolder() / "version.txt"), "1.3.0");
}

TEST(UpdateDllManager, DesktopKeepsModuleAndVersionInThePackagedFolder) {
  LaunchChain chain;
  Serve(chain, "1.3.0.3");
  chain.Boot(/*mobile=*/false);
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  const fs::path packaged = chain.Folder.App() / "StreamingAssets";
  EXPECT_EQ(ReadText(packaged / "version.txt"), "1.3.0.3");
  // The packaged path is joined with two slashes here as well, so the text has to be matched
  // literally.
  EXPECT_TRUE(chain.Log.Contains("== Test 9. downloadPath=" + packaged.string() + "//Hotfix.dll")) << chain.Dump();
  EXPECT_FALSE(fs::exists(chain.Folder.Data() / "game"));
  EXPECT_EQ(chain.CountLines("editor"), 1);
}

TEST(UpdateDllManager, ShellOfANewLineTakesItsOwnVersionAndDownloads) {
  LaunchChain chain;
  Serve(chain, "1.4.0.0");
  WriteText(chain.Folder.ModuleFolder() / "version.txt", "1.3.0.3");
  chain.Boot(true, "1.4.0");
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_TRUE(chain.Log.Contains("壳版本高于缓存版本"));
  EXPECT_TRUE(chain.Log.Contains("Dll需要更新"));
  EXPECT_EQ(ReadText(chain.Folder.ModuleFolder() / "version.txt"), "1.4.0.0");
}

}  // namespace

namespace {

using namespace launcher_test;

TEST(UpdateDllManager, MissingChannelSettingsEndTheCheckWithItsErrorAndNoBox) {
  LaunchChain chain;  // the app folder has no Config/ChannlSetting.json
  chain.Boot();
  // Neither a start nor a box marks the end of this run, so it ticks a fixed number of frames
  // instead of waiting for one.
  TickFrames(*chain.Eng, 80);
  EXPECT_FALSE(chain.BoxShown());
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_EQ(chain.CountLines("CheckVersion"), 1);
  bool named = false;
  for (const auto& line : chain.Log.Lines())
    named = named || (line.Level == LogLevel::Error && line.Text.find("Config/ChannlSetting") != std::string::npos);
  EXPECT_TRUE(named) << chain.Dump();
  EXPECT_TRUE(chain.Server.Requests().empty());
}

}  // namespace


namespace {

using namespace launcher_test;

TEST(UpdateDllManager, APointerClickOnTheRetryButtonRunsANewCheck) {
  LaunchChain chain;
  chain.Folder.WriteChannel(chain.Server.Url());
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  EventSystem* events = EventSystem::Current();
  // The pointer is used right below, so the test stops here if Boot left no current event system.
  ASSERT_NE(events, nullptr);

  events->InjectPointerClick({40, 40});  // beside the box: nothing happens
  TickFrames(*chain.Eng, 3);
  EXPECT_TRUE(chain.BoxShown());
  EXPECT_EQ(chain.Server.Count("/Android/version.txt"), 1);

  // Screen y grows upwards, so 360 - 95 = 265 lies below the middle of a 720 pixel high screen.
  events->InjectPointerClick({640, 360 - 95});  // the button, below the centred text
  chain.Eng->Tick(0.1);
  EXPECT_FALSE(chain.BoxShown());
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] { return chain.BoxShown(); })) << chain.Dump();
  EXPECT_EQ(chain.Server.Count("/Android/version.txt"), 2);
}

}  // namespace
