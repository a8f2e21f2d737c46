// The real `shell` executable, run as a user runs it.

#include <gtest/gtest.h>

#include <fcntl.h>     // Required for: O_WRONLY
#include <signal.h>    // Required for: kill
#include <spawn.h>     // Required for: posix_spawn of a shell to kill
#include <sys/wait.h>  // Required for: WEXITSTATUS of pclose, waitpid
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/launcher/launcher_test_support.h"

namespace {

using namespace launcher_test;

struct RunResult {
  int Exit = -1;
  std::vector<std::string> Lines;  // stdout and stderr, line by line
  std::string Output;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

RunResult RunShell(const std::vector<std::string>& args, const std::string& environment = "") {
  std::string command = environment + " " + Quote(SHELL_EXE);
  for (const auto& a : args) command += " " + Quote(a);
  command += " 2>&1";
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = ::pclose(pipe);
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(result.Output);
  for (std::string line; std::getline(lines, line);) result.Lines.push_back(line);
  return result;
}

bool Has(const RunResult& r, const std::string& line) {
  return std::find(r.Lines.begin(), r.Lines.end(), line) != r.Lines.end();
}

// `wanted` occurs in this order (other lines may come between).
bool InOrder(const RunResult& r, const std::vector<std::string>& wanted) {
  auto at = r.Lines.begin();
  for (const auto& w : wanted) {
    at = std::find(at, r.Lines.end(), w);
    if (at == r.Lines.end()) return false;
    ++at;
  }
  return true;
}

TEST(ShellApp, WorkedSequenceOfStartsOnOneDevice) {
  struct Start {
    const char* ShellVersion;
    const char* ServerText;
    int Exit;
    bool Downloads;
    const char* LocalAfter;
  };
  const Start starts[] = {
      {"1.3.0", "1.3.0.2", 0, true, "1.3.0.2"},   // first after install: file created with 1.3.0
      {"1.3.0", "1.3.0.2", 0, false, "1.3.0.2"},  // load
      {"1.3.0", "1.3.7.3", 0, true, "1.3.0.3"},   // Build is not compared
      {"1.3.0", "1.4.0.0", 1, false, "1.3.0.3"},  // message box: manual update
      {"1.4.0", "1.4.0.0", 0, true, "1.4.0.0"},   // the new shell's line
  };
  AppFolder folder;
  TestServer server;
  server.Set("/Android/Hotfix.dll", SampleModule());
  folder.WriteChannel(server.Url());
  const fs::path version = folder.ModuleFolder() / "version.txt";
  int row = 0;
  for (const Start& s : starts) {
    SCOPED_TRACE("start " + std::to_string(++row));
    server.Set("/Android/version.txt", {200, s.ServerText});
    RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--app-version",
                            s.ShellVersion, "--quit-after", "0", "--timeout", "10"});  // the sample module builds its chat screen in Start: over a second under ASan
    EXPECT_EQ(r.Exit, s.Exit) << r.Output;
    EXPECT_EQ(Has(r, "[info] Dll需要更新"), s.Downloads) << r.Output;
    EXPECT_EQ(ReadText(version), s.LocalAfter);
    if (s.Exit == 0) {
      EXPECT_TRUE(InOrder(r, {"[info] editor", "[info] Launch.Start", "[info] Launch.OnApplicationQuit"})) << r.Output;
    } else {
      EXPECT_TRUE(Has(r, "[info] 当前版本不是最新版本(1.3.0.3),请及时更新到最新版本(1.4.0.0)")) << r.Output;
      EXPECT_FALSE(Has(r, "[info] Launch.Start")) << r.Output;
    }
    if (row == 5) {
      EXPECT_TRUE(Has(r, "[info] 壳版本高于缓存版本")) << r.Output;
    }
    for (const auto& line : r.Lines)
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[(info|warning|error)\] .*)"))) << line;
  }
}

TEST(ShellApp, EmbeddedDefaultRunsTheWholeVerifiedChain) {
  TempDir temp;
  const fs::path logFile = temp.Path() / "shell.log";
  RunResult r = RunShell({"--quit-after", "0", "--log", logFile.string(), "--screenshot", (temp.Path() / "shot.png").string()});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  EXPECT_TRUE(InOrder(r, {"[info] CheckVersion", "[info] Dll需要更新", "[info] == Test 7. req.result=Success",
                          "[info] Dll更新完成", "[info] 本地版本号重新写人", "[info] editor",
                          "[info] 当前使用的是 Hotvane", "[info] Launch.Start", "[info] Launch.OnApplicationQuit"}))
      << r.Output;
  for (const auto& line : r.Lines) {
    EXPECT_EQ(line.rfind("[warning]", 0), std::string::npos) << "the default run is verified: " << line;
    EXPECT_EQ(line.rfind("[error]", 0), std::string::npos) << line;
  }
  EXPECT_EQ(ReadText(logFile), r.Output) << "the log file holds the same lines";

  // The throw-away folder is gone after the run.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Output, m, std::regex(R"(downloadPath=(/\S+?)/data/game//Hotfix\.dll)"))) << r.Output;
  EXPECT_FALSE(fs::exists(m[1].str())) << m[1].str();
}

// Without a window nobody presses retry: the run ends at the box with a
// reason, after the retries asked for, a second apart.
TEST(ShellApp, MessageBoxEndsAWindowlessRunAtOnceWithAReason) {
  AppFolder folder;
  folder.WriteChannel("http://127.0.0.1:1");
  const auto began = std::chrono::steady_clock::now();
  RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--retries", "1"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.Exit, 1) << r.Output;
  EXPECT_LT(seconds, 15) << "not the 30 s timeout";
  int checks = 0;
  for (const auto& line : r.Lines) checks += line == "[info] CheckVersion ++111" ? 1 : 0;
  EXPECT_EQ(checks, 2) << r.Output;
  EXPECT_TRUE(InOrder(r, {"[info] pressing retry in 1 s (1 of 1)",
                          "[error] start-up stopped at the message box \"获取服务器版本失败，请检查网络连接！\": the version check could "
                          "not get Android/version.txt from the resource server: check that the server named by ResServerUrl in "
                          "Resources/Config/ChannlSetting.json is running and serves that file"}))
      << r.Output;
  ASSERT_FALSE(r.Lines.empty());
  EXPECT_EQ(r.Lines.back().rfind("[info] summary: Launch.Start did not run, stopped at 获取服务器版本失败，请检查网络连接！;", 0), 0u) << r.Output;
  EXPECT_NE(r.Lines.back().find("exit status 1"), std::string::npos);
}

TEST(ShellApp, BrokenChannelSettingsEndTheRunWithoutWaitingForTheTimeout) {
  AppFolder folder;
  WriteText(folder.App() / "Resources/Config/ChannlSetting.json", "{ not json");
  RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string()});
  EXPECT_EQ(r.Exit, 1) << r.Output;
  EXPECT_TRUE(Has(r, "[error] start-up stopped: an error ended the start-up chain before a message box (see the error line above); "
                     "check Resources/Config/ChannlSetting.json and the app folder"))
      << r.Output;
}

TEST(ShellApp, HelpAndVersionExitWithStatusZero) {
  RunResult help = RunShell({"--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(help.Output.rfind("usage: shell", 0), 0u) << help.Output;
  EXPECT_NE(help.Output.find("--retries N"), std::string::npos);
  RunResult version = RunShell({"--version"});
  EXPECT_EQ(version.Exit, 0);
  EXPECT_TRUE(std::regex_match(version.Output, std::regex("shell \\d+\\.\\d+\\.\\d+\n"))) << version.Output;
}

TEST(ShellApp, DesktopRunRefusesToWriteIntoTheBuildOutput) {
  const fs::path streaming = BuildDir() / "app/StreamingAssets";
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(streaming)) before.push_back(e.path().filename().string());
  TempDir data;
  RunResult r = RunShell({"--app", (BuildDir() / "app").string(), "--data", data.Path().string(), "--desktop"});
  EXPECT_EQ(r.Exit, 1) << r.Output;
  EXPECT_NE(r.Output.find("which is this build's output"), std::string::npos) << r.Output;
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(streaming)) after.push_back(e.path().filename().string());
  EXPECT_EQ(after, before);
}

// A real shell killed mid-download: the next run asks only for the rest.
TEST(ShellApp, KilledMidDownloadTheNextRunResumes) {
  AppFolder folder;
  TestServer server;
  Bytes module = SampleModule();
  module.resize(module.size() + 2'000'000, 0x5a);  // bytes after everything the loader reads
  TestServer::Reply slow(200, std::string(module.begin(), module.end()));
  slow.ETag = "\"rev2\"";
  slow.BytesPerSecond = 1'000'000;
  server.Set("/Android/version.txt", {200, "1.3.0.2"});
  server.Set("/Android/Hotfix.dll", slow);
  folder.WriteChannel(server.Url());
  const fs::path part = folder.ModuleFolder() / "Hotfix.dll.part";

  const std::string shell = SHELL_EXE;
  const std::string app = folder.App().string(), data = folder.Data().string();
  const std::string log = (folder.Data() / "first.log").string();
  std::vector<const char*> argv = {shell.c_str(), "--app", app.c_str(), "--data", data.c_str(), "--log", log.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, shell.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < until && !(fs::exists(part, ec) && fs::file_size(part, ec) > module.size() * 3 / 10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(log);
  const std::size_t kept = fs::file_size(part, ec);
  ASSERT_GT(kept, module.size() * 3 / 10) << ReadText(log);
  ASSERT_LT(kept, module.size()) << "killed before the end";
  EXPECT_EQ(ReadText(folder.ModuleFolder() / "version.txt"), "1.3.0") << "nothing recorded for a module not in place";

  TestServer::Reply fast(200, slow.Body);
  fast.ETag = slow.ETag;
  server.Set("/Android/Hotfix.dll", fast);
  const std::size_t sentBefore = server.BytesSent("/Android/Hotfix.dll");
  RunResult r = RunShell({"--app", app, "--data", data, "--quit-after", "0"});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  EXPECT_EQ(server.Ranges("/Android/Hotfix.dll").back(), "bytes=" + std::to_string(kept) + "-") << "a range from the part's end";
  EXPECT_LE(server.BytesSent("/Android/Hotfix.dll") - sentBefore, module.size() - kept + 65536) << "only the rest is sent again";
  EXPECT_NE(r.Output.find(", resumed at "), std::string::npos) << r.Output;
  EXPECT_EQ(ReadBytes(folder.ModuleFolder() / "Hotfix.dll"), module);
  EXPECT_EQ(ReadText(folder.ModuleFolder() / "version.txt"), "1.3.0.2");
  EXPECT_TRUE(Has(r, "[info] Launch.Start")) << r.Output;
}

TEST(ShellApp, InstalledAppKeepsItsDataUnderTheXdgDataHome) {
  AppFolder folder;
  TestServer server;
  server.Set("/Android/version.txt", {200, "1.3.0"});
  folder.WriteChannel(server.Url());
  TempDir home;
  RunResult r = RunShell({"--app", folder.App().string(), "--quit-after", "0"},
                         "XDG_DATA_HOME=" + Quote(home.Path().string()));
  EXPECT_EQ(r.Exit, 0) << r.Output;
  EXPECT_EQ(ReadText(home.Path() / "shell/game/version.txt"), "1.3.0");
  EXPECT_TRUE(fs::is_directory(home.Path() / "shell/saved"));
}

TEST(ShellApp, BadOptionsExitWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--app"}, {"--quit-after", "soon"}, {"--timeout", "-1"}, {"--desktop=yes"}, {"--data", ""}, {"extra"},
      {"--retries", "-1"}, {"--retries", "1.5"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    RunResult r = RunShell(args);
    EXPECT_EQ(r.Exit, 2) << r.Output;
    EXPECT_NE(r.Output.find("usage: shell"), std::string::npos) << r.Output;
  }
}

}  // namespace
