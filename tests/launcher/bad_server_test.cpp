// The start-up chain against servers that misbehave while a module is
// installed: after every case the shell has not crashed, an error line names
// what failed, the installed module and its version are whole, and a retry
// against a good server ends with Launch.Start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "launcher/update_dll_manager.h"
#include "tests/launcher/launch_chain.h"

namespace {

using namespace launcher_test;

// The box text expected in every case where the new module does not get installed.
constexpr const char* kDownloadFailedText = "获取服务器信息失败，请检查网络连接！";

// A module that differs from the installed one yet loads: the sample with
// bytes after everything the loader reads.
Bytes NewerModule(std::size_t padding = 4096) {
  // The padding changes size and content, so comparing whole files tells revision 2 from revision
  // 1.
  Bytes module = SampleModule();
  module.resize(module.size() + padding, 0x5a);
  return module;
}

// Copies by range, so NUL bytes inside a module do not end the string.
std::string Text(const Bytes& b) { return {b.begin(), b.end()}; }

// The device holds revision 1 of the sample; the server offers revision 2.
void Install(LaunchChain& chain, const nlohmann::json& extra = nlohmann::json::object()) {
  WriteBytes(chain.Folder.ModuleFolder() / "Hotfix.dll", SampleModule());
  WriteText(chain.Folder.ModuleFolder() / "version.txt", "1.3.0.1");
  chain.Server.Set("/Android/version.txt", {200, "1.3.0.2"});
  nlohmann::json record = {{"Channl", 100}, {"ResServerUrl", chain.Server.Url()}, {"AllowUnsignedModules", true}};
  // Merged last, so a key in extra replaces the default of the same name or adds a new setting.
  record.update(extra);
  chain.Folder.WriteChannlSetting({{"CurrChannl", 100}, {"ChannlList", {record}}});
}

TestServer::Reply Module(const Bytes& body) {
  TestServer::Reply reply;
  reply.Body = Text(body);
  return reply;
}

// One way for the server to misbehave. Break changes the replies of a server already set up with a
// good module, LogLine is searched for in the log, and ModuleStillStarts selects which of the two
// outcomes the test expects.
struct BadServerCase {
  const char* Name;
  std::function<void(LaunchChain&)> Break;
  std::string LogLine;  // part of a line that names what failed
  bool ModuleStillStarts;  // the fault is one the new module survives
};

// googletest finds this overload by argument lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const BadServerCase& c, std::ostream* os) { *os << c.Name; }

class BadServer : public ::testing::TestWithParam<BadServerCase> {};

// Runs one case through a first start. A fault the module survives must end with revision 2 in
// place, and the test stops there. Otherwise the box must be up with revision 1 untouched, and the
// same chain is then retried against good replies, so whatever the failed attempt left behind is
// part of what the retry has to cope with.
TEST_P(BadServer, LeavesTheInstalledModuleWholeAndARetryRecovers) {
  const BadServerCase& c = GetParam();
  LaunchChain chain;
  // A short window and a low floor let the trickle case fail after about a second; replies sent at
  // full speed never come near the limit.
  Install(chain, {{"DownloadMinBytesPerSecond", 4000}, {"DownloadLowSpeedSeconds", 1}});
  chain.Server.Set("/Android/Hotfix.dll", Module(NewerModule()));
  // Must follow the good reply above, since a case replaces it, and precede Boot, after which the
  // chain may already be asking.
  c.Break(chain);
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  EXPECT_TRUE(chain.Log.ContainsSubstring(c.LogLine)) << "missing \"" << c.LogLine << "\" in\n" << chain.Dump();
  const fs::path game = chain.Folder.ModuleFolder();
  if (c.ModuleStillStarts) {
    EXPECT_TRUE(LaunchChain::Started()) << chain.Dump();
    EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), NewerModule());
    EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.2");
    return;
  }
  EXPECT_FALSE(LaunchChain::Started());
  ASSERT_TRUE(chain.BoxShown());
  EXPECT_EQ(chain.BoxText(), kDownloadFailedText);
  EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), SampleModule()) << "the installed module is whole";
  EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.1") << "no revision recorded for a module not in place";

  // Both files are served properly now, so the retry has no fault left to meet.
  chain.Server.Set("/Android/Hotfix.dll", Module(NewerModule()));
  chain.Server.Set("/Android/Hotfix.pdb", {200, "symbols"});
  chain.Retry().OnClick().Invoke();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), NewerModule());
  EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.2");
}

const BadServerCase kBadServerCases[] = {
    {"BodyShorterThanItsContentLength",
     [](LaunchChain& c) {
       auto reply = Module(NewerModule());
       // The body is longer than 10000 bytes, so the connection ends before the announced length
       // is reached.
       reply.CutAfter = 10000;
       c.Server.Set("/Android/Hotfix.dll", reply);
     },
     "获取", false},
    {"HtmlPageWithStatus200", [](LaunchChain& c) { c.Server.Set("/Android/Hotfix.dll", {200, "<html><body>maintenance</body></html>"}); },
     "is refused, the installed module is kept: the module image (37 bytes) is not loadable: not an ELF image", false},
    {"EmptyBodyWithStatus200", [](LaunchChain& c) { c.Server.Set("/Android/Hotfix.dll", {200, ""}); },
     "the module image (0 bytes) is not loadable", false},
    {"CutShortModuleServedAsWhole",
     [](LaunchChain& c) {
       Bytes cut = SampleModule();
       // The reply itself is complete here: its length matches the shortened body. Only the check
       // of the module image can notice the loss, which is why the expected line names byte 6000.
       cut.resize(6000);
       c.Server.Set("/Android/Hotfix.dll", Module(cut));
     },
     "is not loadable: it ends at byte 6000", false},
    {"ServerErrorStatus", [](LaunchChain& c) { c.Server.Set("/Android/Hotfix.dll", {500, "oops"}); }, "response code 500", false},
    {"TrickleBelowTheMinimumSpeed",
     [](LaunchChain& c) {
       auto reply = Module(NewerModule());
       // A quarter of the 4000 bytes/s floor set in the test. The body has over 4096 bytes and
       // would need more than four seconds, so the one-second window runs out first.
       reply.BytesPerSecond = 1000;
       c.Server.Set("/Android/Hotfix.dll", reply);
     },
     "/Android/Hotfix.dll: less than 4000 bytes/s for 1 s (low-speed limit)", false},
    {"RedirectToTheModule",
     [](LaunchChain& c) {
       c.Server.Set("/Android/elsewhere/Hotfix.dll", Module(NewerModule()));
       // Only the redirect target is set. The expected log line shows 200, the status of the final
       // reply, and not that of the redirect.
       TestServer::Reply moved;
       moved.Redirect = "/Android/elsewhere/Hotfix.dll";
       c.Server.Set("/Android/Hotfix.dll", moved);
     },
     "== Test 8. req.responseCode=200", true},
    {"SymbolsFileResets",
     [](LaunchChain& c) {
       TestServer::Reply pdb;
       // The symbols file breaks off after 100 of 20000 bytes. The module must still be installed
       // and started, with the failure only logged.
       pdb.Body = std::string(20000, 'p');
       pdb.CutAfter = 100;
       c.Server.Set("/Android/Hotfix.pdb", pdb);
     },
     "the debug-symbols file " , true},
};

// googletest uses the returned string in the test name and accepts only letters, digits and
// underscores there, so each Name is one joined word.
INSTANTIATE_TEST_SUITE_P(Cases, BadServer, ::testing::ValuesIn(kBadServerCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// A server's text cannot forge a log line, flood the log or put raw bytes in it.
struct ServerTextCase {
  const char* Name;
  std::string Body;
};

void PrintTo(const ServerTextCase& c, std::ostream* os) { *os << c.Name; }

class ServerText : public ::testing::TestWithParam<ServerTextCase> {};

// Puts the body in place of the version text. It must be rejected with the version error box, and
// no line of the log may hold a raw control byte or grow with the size of the body.
TEST_P(ServerText, ReachesTheLogEscapedAndBounded) {
  const std::string& body = GetParam().Body;
  LaunchChain chain;
  Install(chain);
  chain.Server.Set("/Android/version.txt", {200, body});
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  EXPECT_EQ(chain.BoxText(), "版本信息错误，请稍后重试！");
  EXPECT_FALSE(chain.Log.Contains("Launch.Start"));
  for (const auto& line : chain.Log.Texts()) {
    // The explicit length 4 keeps the NUL in the set; without it the string would end after \r and
    // the escape byte would go unchecked.
    EXPECT_EQ(line.find_first_of(std::string("\n\r\0\x1b", 4)), std::string::npos) << line;
    EXPECT_LT(line.size(), 1000u);
  }
  // Only the ten-megabyte body takes this branch: 10 << 20 is 10485760, the full size the
  // shortened log text has to state.
  if (body.size() > 1000) {
    EXPECT_TRUE(chain.Log.ContainsSubstring("... (10485760 bytes in all)")) << chain.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, ServerText,
                         ::testing::Values(ServerTextCase{"ForgedLine", "1.3.0.2\n[info] Launch.Start"},
                                           ServerTextCase{"TenMegabytes", std::string(10 << 20, '7')},
                                           ServerTextCase{"RawBytes", std::string("1.3\0\xff\x1b[2J", 8)}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Cuts the module at 60 percent, then lets the retry finish it. For a module of 250000 bytes the
// part holds 150000, the retry asks for "bytes=150000-" and the server sends the other 100000, so
// the total sent equals the size of the module exactly once.
TEST(ModuleDownload, ABrokenDownloadResumesWithARange) {
  LaunchChain chain;
  Install(chain);
  const Bytes module = NewerModule(200000);
  auto reply = Module(module);
  // The tag stays the same across both attempts, which marks the part and the rest as pieces of
  // one file.
  reply.ETag = "\"r2\"";
  reply.CutAfter = module.size() * 6 / 10;
  chain.Server.Set("/Android/Hotfix.dll", reply);
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(chain.BoxShown()) << chain.Dump();
  const fs::path part = chain.Folder.ModuleFolder() / "Hotfix.dll.part";
  // Pins the size of the part before the retry, because the range expected below is worked out
  // from the same number.
  ASSERT_EQ(fs::file_size(part), module.size() * 6 / 10);

  // npos lifts the cut; the body and the tag stay as they were.
  reply.CutAfter = std::string::npos;
  chain.Server.Set("/Android/Hotfix.dll", reply);
  chain.Retry().OnClick().Invoke();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_EQ(chain.Server.Ranges("/Android/Hotfix.dll").back(), "bytes=" + std::to_string(module.size() * 6 / 10) + "-");
  EXPECT_EQ(chain.Server.BytesSent("/Android/Hotfix.dll"), module.size()) << "each byte sent once";
  EXPECT_TRUE(chain.Log.ContainsSubstring("resumed at")) << chain.Dump();
  EXPECT_EQ(ReadBytes(chain.Folder.ModuleFolder() / "Hotfix.dll"), module);
  EXPECT_FALSE(fs::exists(part));
}

// The file changes on the server between the two attempts. The retry still asks for the range from
// 30000, but the new tag no longer matches the part, so the result has to be the new file from its
// first byte.
TEST(ModuleDownload, APartOfAChangedFileIsFetchedWholeAgain) {
  LaunchChain chain;
  Install(chain);
  const Bytes module = NewerModule(100000);
  auto reply = Module(module);
  reply.ETag = "\"r2\"";
  // The padding alone is 100000 bytes, so this cut falls inside the body whatever the size of the
  // sample.
  reply.CutAfter = 30000;
  chain.Server.Set("/Android/Hotfix.dll", reply);
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(chain.BoxShown());

  const Bytes changed = NewerModule(120000);
  auto fixed = Module(changed);
  fixed.ETag = "\"r2-rebuilt\"";
  chain.Server.Set("/Android/Hotfix.dll", fixed);
  chain.Retry().OnClick().Invoke();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_EQ(chain.Server.Ranges("/Android/Hotfix.dll").back(), "bytes=30000-") << "the part was offered";
  EXPECT_EQ(ReadBytes(chain.Folder.ModuleFolder() / "Hotfix.dll"), changed) << "never a mix of the two files";
}

TEST(ModuleDownload, ReportsProgressAFewTimesASecond) {
  LaunchChain chain;
  Install(chain);
  const Bytes module = NewerModule(300000);
  auto reply = Module(module);
  reply.BytesPerSecond = static_cast<double>(module.size());  // about a second, whatever the build makes of the module
  chain.Server.Set("/Android/Hotfix.dll", reply);
  chain.Boot();
  const auto& progress = UpdateDllManager::Instance().Progress();
  std::vector<double> seen;
  // Samples the progress once per tick. Zero is left out, so the list starts with the first bytes
  // received, and a box ends the wait as well, so a failed download is reported at once and not
  // after a timeout.
  ASSERT_TRUE(TickUntil(*chain.Eng, [&] {
    if (progress.Active && progress.Fraction() > 0) seen.push_back(progress.Fraction());
    return LaunchChain::Started() || chain.BoxShown();
  })) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  ASSERT_GE(seen.size(), 10u) << "the value moves frame by frame";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // A first sample below one half shows that the value was seen during the transfer and not only
  // near its end.
  EXPECT_LT(seen.front(), 0.5);
  EXPECT_LE(seen.back(), 1.0);
  int lines = 0;
  // Counts the progress lines: a transfer of about one second gives roughly two timed lines and a
  // closing one, and the bounds of 2 and 5 leave room for a slow machine.
  for (const auto& line : chain.Log.Texts()) lines += line.starts_with("downloading ") ? 1 : 0;
  EXPECT_GE(lines, 2) << chain.Dump();
  EXPECT_LE(lines, 5) << "at most twice a second, and the closing line:\n" << chain.Dump();
  char size[32];
  const auto bytes = static_cast<double>(module.size());  // a sanitizer build's module passes 1 MB
  // Sizes are in decimal units with one digit: 350000 bytes give "350.0 KB" and 1500000 give "1.5
  // MB". The closing line repeats the size on both sides of "of".
  std::snprintf(size, sizeof size, bytes < 1e6 ? "%.1f KB" : "%.1f MB", bytes < 1e6 ? bytes / 1e3 : bytes / 1e6);
  EXPECT_TRUE(chain.Log.ContainsSubstring("/Android/Hotfix.dll: " + std::string(size) + " of " + size + " (100%), ")) << chain.Dump();
}

TEST(ModuleDownload, LeftoverTemporaryFilesAreRemovedAtTheNextStart) {
  LaunchChain chain;
  Install(chain);
  // The server offers the revision already installed, so no module download takes place that could
  // replace or rename these files; their removal has to come from the start itself.
  chain.Server.Set("/Android/version.txt", {200, "1.3.0.1"});
  const fs::path game = chain.Folder.ModuleFolder();
  WriteText(game / "version.txt.download", "1.3");
  WriteText(game / "Hotfix.pdb.download", "half");
  WriteText(game / "Hotfix.dll.part", "a part nothing describes");
  chain.Boot();
  ASSERT_TRUE(chain.Settle()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  for (const char* leftover : {"version.txt.download", "Hotfix.pdb.download", "Hotfix.dll.part"})
    EXPECT_FALSE(fs::exists(game / leftover)) << leftover;
}

}  // namespace
