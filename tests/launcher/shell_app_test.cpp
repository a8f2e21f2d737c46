// The real `shell` executable, run as a user runs it.

#include <gtest/gtest.h>

#include <sys/wait.h>  // Required for: WEXITSTATUS of pclose

#include <cstdio>
#include <regex>
#include <sstream>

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
  std::string command = environment + " " + Quote((BuildDir() / "shell").string());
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
                            s.ShellVersion, "--quit-after", "0", "--timeout", "7"});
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
  RunResult r = RunShell({"--quit-after", "0", "--log", logFile.string()});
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

TEST(ShellApp, UnreachableServerEndsAtTheTimeoutWithStatusOne) {
  AppFolder folder;
  folder.WriteChannel("http://127.0.0.1:1");
  RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--timeout", "6"});
  EXPECT_EQ(r.Exit, 1) << r.Output;
  EXPECT_TRUE(InOrder(r, {"[info] CheckVersion ++111"})) << r.Output;
  EXPECT_FALSE(Has(r, "[info] Launch.Start"));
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
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    RunResult r = RunShell(args);
    EXPECT_EQ(r.Exit, 2) << r.Output;
    EXPECT_NE(r.Output.find("usage: shell"), std::string::npos) << r.Output;
  }
}

}  // namespace
