// The real `shell` executable, run as a user runs it.

#include <gtest/gtest.h>

#include <fcntl.h>     // Required for: O_WRONLY
#include <signal.h>    // Required for: kill
#include <spawn.h>     // Required for: posix_spawn of a shell to kill
#include <sys/wait.h>  // Required for: WEXITSTATUS of pclose, waitpid
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/render/png_codec.h"
#include "engine/render/texture2d.h"
#include "tests/launcher/launcher_test_support.h"

namespace {

using namespace launcher_test;

// Starts the shell program as a separate process with different options, settings and servers,
// then judges each run by its exit status, its log lines and the files it leaves. Most tests call
// RunShell, which blocks until the program ends and hands back its output whole and split into
// lines, for Has and InOrder to search. Tests that must act while the program is alive start it in
// the background, watch its log or its files, send a signal or remove a folder, and then have to
// reap the process. Folders and local servers belong to the test that makes them, so tests share
// no state through them.
struct RunResult {
  // Stays -1 when the command did not end by exiting, so it cannot be mistaken for the statuses 0,
  // 1 and 2 the tests expect.
  int Exit = -1;
  std::vector<std::string> Lines;  // stdout and stderr, line by line
  std::string Output;
};

// Single quotes keep sh from splitting or expanding the text, so paths with spaces and an empty
// argument arrive as one argument. The text itself must not contain a single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The command goes through sh, so `environment` is shell text put in front of the program: an
// assignment such as SDL_VIDEODRIVER=offscreen, or a wrapper such as env or timeout. It is not
// quoted here; a caller quotes the values that need it.
RunResult RunShell(const std::vector<std::string>& args, const std::string& environment = "") {
  std::string command = environment + " " + Quote(SHELL_EXE);
  for (const auto& a : args) command += " " + Quote(a);
  // popen hands back standard output only; joining stderr to it keeps both streams in one
  // sequence, which the order checks rely on.
  command += " 2>&1";
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  // Read until end of file before pclose: a program whose pipe is full would otherwise block, or
  // fail on a pipe closed too early.
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = ::pclose(pipe);
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(result.Output);
  // getline drops the newline and yields nothing for empty output, so tests check that Lines is
  // not empty before they take back().
  for (std::string line; std::getline(lines, line);) result.Lines.push_back(line);
  return result;
}

// Compares whole lines, level tag included; tests that know only part of a line search Output
// instead.
bool Has(const RunResult& r, const std::string& line) {
  return std::find(r.Lines.begin(), r.Lines.end(), line) != r.Lines.end();
}

// `wanted` occurs in this order (other lines may come between).
bool InOrder(const RunResult& r, const std::vector<std::string>& wanted) {
  // The search resumes after each match, so a line listed twice in `wanted` has to occur twice.
  // Taking the earliest match leaves the most lines for the rest, so no valid order is missed.
  auto at = r.Lines.begin();
  for (const auto& w : wanted) {
    at = std::find(at, r.Lines.end(), w);
    if (at == r.Lines.end()) return false;
    ++at;
  }
  return true;
}

// A shell running in the background with its output to /dev/null (the test
// reads its --log file instead); `withoutDisplay` hides every display from it.
pid_t SpawnShell(const std::vector<std::string>& args, bool withoutDisplay = false) {
  // argv holds bare pointers into this string and into `args`; both outlive the posix_spawn call,
  // which is as long as they are needed.
  const std::string shell = SHELL_EXE;
  std::vector<const char*> argv = {shell.c_str()};
  for (const auto& a : args) argv.push_back(a.c_str());
  // posix_spawn finds the end of the arguments by this null pointer, and the end of the
  // environment by the one added below.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions run in the child only, so the test's own stdout and stderr stay as they are.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A filtered list of pointers into the test's own environment: the variables are hidden from the
  // child without unsetting them here.
  std::vector<char*> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    // SDL_VIDEODRIVER goes too, because a value such as offscreen would let a window open with no
    // display at all.
    if (withoutDisplay && (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("SDL_VIDEODRIVER="))) continue;
    environment.push_back(*e);
  }
  environment.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno. The const_cast only satisfies
  // its older signature; the strings are not written to.
  const int error = posix_spawn(&pid, shell.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + shell);
  // The caller owns the process and must pass the pid to WaitForExit, or it stays behind as a
  // running process or a zombie.
  return pid;
}

// Waits up to `seconds` for `text` in the file at `path`.
bool WaitForText(const fs::path& path, const std::string& text, double seconds) {
  // The steady clock keeps the deadline right when the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::error_code ec;
    // The file is read whole on each pass, so text that was half written last time is found on the
    // next. The look comes before the deadline check, so a wait of 0 seconds still looks once.
    if (fs::exists(path, ec) && ReadText(path).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The process's wait status, or nullopt (after killing it) when it has not
// ended within `seconds`.
std::optional<int> WaitForExit(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    // WNOHANG makes waitpid return 0 while the child still runs. The result is the raw wait
    // status, to be taken apart with WIFEXITED and WEXITSTATUS.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // By now the process has been killed and reaped, so a hang fails the test without leaving a
  // process behind.
  return std::nullopt;
}

// The rows share one data folder and one server, so each start finds the version.txt the row
// before left. They cannot be reordered or run alone.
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
  // The same module is served for every row; only the version text changes, so that alone decides
  // whether a row downloads.
  server.Set("/Android/Hotfix.dll", SampleModule());
  folder.WriteChannel(server.Url());
  const fs::path version = folder.ModuleFolder() / "version.txt";
  int row = 0;
  for (const Start& s : starts) {
    // The row number goes up here, so it counts from 1 in the trace and in the check for row 5
    // below.
    SCOPED_TRACE("start " + std::to_string(++row));
    server.Set("/Android/version.txt", {200, s.ServerText});
    RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--app-version",
                            s.ShellVersion, "--quit-after", "0", "--timeout", "10"});  // the sample module builds its chat screen in Start: over a second under ASan
    EXPECT_EQ(r.Exit, s.Exit) << r.Output;
    // Compared with the flag rather than just expected, so a download that should not happen fails
    // the row as well.
    EXPECT_EQ(Has(r, "[info] Dll需要更新"), s.Downloads) << r.Output;
    EXPECT_EQ(ReadText(version), s.LocalAfter);
    if (s.Exit == 0) {
      EXPECT_TRUE(InOrder(r, {"[info] editor", "[info] Launch.Start", "[info] Launch.OnApplicationQuit"})) << r.Output;
    } else {
      EXPECT_TRUE(Has(r, "[info] 当前版本不是最新版本(1.3.0.3),请及时更新到最新版本(1.4.0.0)")) << r.Output;
      EXPECT_FALSE(Has(r, "[info] Launch.Start")) << r.Output;
    }
    // Only here is the shell, 1.4.0, newer than the version recorded on the device, 1.3.0.3.
    if (row == 5) {
      EXPECT_TRUE(Has(r, "[info] 壳版本高于缓存版本")) << r.Output;
    }
    // A line without a level tag fails the row, so text that bypasses the log, on stdout or
    // stderr, is noticed.
    for (const auto& line : r.Lines)
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[(info|warning|error)\] .*)"))) << line;
  }
}

TEST(ShellApp, EmbeddedDefaultRunsTheWholeVerifiedChain) {
  TempDir temp;
  const fs::path logFile = temp.Path() / "shell.log";
  // Neither --app nor --data is given, so the run relies on its own defaults for both.
  RunResult r = RunShell({"--quit-after", "0", "--log", logFile.string(), "--screenshot", (temp.Path() / "shot.png").string()});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  EXPECT_TRUE(InOrder(r, {"[info] CheckVersion", "[info] Dll需要更新", "[info] == Test 7. req.result=Success",
                          "[info] Dll更新完成", "[info] 本地版本号重新写人", "[info] editor",
                          "[info] 当前使用的是 Hotvane", "[info] Launch.Start", "[info] Launch.OnApplicationQuit"}))
      << r.Output;
  for (const auto& line : r.Lines) {
    // rfind from position 0 can match only at the start of the line, so it serves as a prefix test
    // here and in the tests below.
    EXPECT_EQ(line.rfind("[warning]", 0), std::string::npos) << "the default run is verified: " << line;
    EXPECT_EQ(line.rfind("[error]", 0), std::string::npos) << line;
  }
  EXPECT_EQ(ReadText(logFile), r.Output) << "the log file holds the same lines";

  // The throw-away folder is gone after the run.
  std::smatch m;
  // The group captures the part of the path before /data/game, for example /tmp/x from
  // downloadPath=/tmp/x/data/game//Hotfix.dll. It has to be an ASSERT, since the next check uses
  // the captured text.
  ASSERT_TRUE(std::regex_search(r.Output, m, std::regex(R"(downloadPath=(/\S+?)/data/game//Hotfix\.dll)"))) << r.Output;
  EXPECT_FALSE(fs::exists(m[1].str())) << m[1].str();
}

// Without a window nobody presses retry: the run ends at the box with a
// reason, after the retries asked for, a second apart.
TEST(ShellApp, MessageBoxEndsAWindowlessRunAtOnceWithAReason) {
  AppFolder folder;
  // Port 1 on the loopback address, where no server is expected, so the version check fails
  // quickly and without a network.
  folder.WriteChannel("http://127.0.0.1:1");
  const auto began = std::chrono::steady_clock::now();
  RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--retries", "1"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.Exit, 1) << r.Output;
  EXPECT_LT(seconds, 15) << "not the 30 s timeout";
  int checks = 0;
  // One check at the start plus the one retry asked for makes two.
  for (const auto& line : r.Lines) checks += line == "[info] CheckVersion ++111" ? 1 : 0;
  EXPECT_EQ(checks, 2) << r.Output;
  EXPECT_TRUE(InOrder(r, {"[info] pressing retry in 1 s (1 of 1)",
                          "[error] start-up stopped at the message box \"获取服务器版本失败，请检查网络连接！\": the version check could "
                          "not get Android/version.txt from the resource server: check that the server named by ResServerUrl in "
                          "Resources/Config/ChannlSetting.json is running and serves that file"}))
      << r.Output;
  ASSERT_FALSE(r.Lines.empty());
  EXPECT_EQ(r.Lines.back().rfind("[info] summary: Launch.Start did not run, stopped at the message box \"获取服务器版本失败，请检查网络连接！\";", 0), 0u) << r.Output;
  EXPECT_NE(r.Lines.back().find("exit status 1"), std::string::npos);
}

// Settings that cannot start the chain are reported before the five-second
// wait, naming the file, and the summary says what stopped the run.
// With a window the box waits for the user, and the log says the same as
// without one (and presses nothing).
TEST(ShellApp, MessageBoxInAWindowLogsTheSameReasonAndWaits) {
  AppFolder folder;
  folder.WriteChannel("http://127.0.0.1:1");
  // The offscreen driver lets --window open on a machine without a display. Nobody answers the
  // box, so the 8 s timeout is what ends this run, and the summary must say so.
  RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--window", "--timeout", "8"},
                         "SDL_VIDEODRIVER=offscreen");
  EXPECT_EQ(r.Exit, 1) << r.Output;
  EXPECT_TRUE(Has(r, "[error] start-up stopped at the message box \"获取服务器版本失败，请检查网络连接！\": the version check could "
                     "not get Android/version.txt from the resource server: check that the server named by ResServerUrl in "
                     "Resources/Config/ChannlSetting.json is running and serves that file"))
      << r.Output;
  EXPECT_EQ(r.Output.find("pressing retry"), std::string::npos) << r.Output;
  ASSERT_FALSE(r.Lines.empty());
  EXPECT_EQ(r.Lines.back().rfind("[info] summary: Launch.Start did not run, stopped by the --timeout of 8 s; ", 0), 0u) << r.Output;
}

TEST(ShellApp, UnusableChannelSettingsEndTheRunBeforeTheWait) {
  struct Case {
    const char* Name;
    // A missing file is kept apart from unreadable text: nullopt removes the file, while a string
    // replaces its content.
    std::optional<std::string> Text;  // none: the file is missing
    std::string Message;
  };
  // The messages are searched for as substrings; the first stops inside the JSON library's error
  // name, so its number and position are not pinned down.
  const Case cases[] = {
      {"not json", "{ not json", "Resources/Config/ChannlSetting.json: [json.exception.parse_error"},
      {"empty list", R"({"CurrChannl": 100, "ChannlList": []})", "Resources/Config/ChannlSetting.json has an empty ChannlList"},
      {"wrong field", R"({"CurrChannl": 100, "ChannlList": 7})", "ChannlSetting.json: Config/ChannlSetting: channel settings, setting \"ChannlList\": must be a list, got 7"},
      {"missing", std::nullopt, "Resources/Config/ChannlSetting.json is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh folder for each case, so broken or removed settings do not carry over to the next
    // one.
    AppFolder folder;
    const fs::path file = folder.App() / "Resources/Config/ChannlSetting.json";
    if (c.Text) WriteText(file, *c.Text);
    else fs::remove(file);
    RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string()});
    EXPECT_EQ(r.Exit, 1) << r.Output;
    EXPECT_NE(r.Output.find("[error] start-up stopped before the version check: "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("five-second wait"), std::string::npos) << "reported before the wait: " << r.Output;
    ASSERT_FALSE(r.Lines.empty());
    EXPECT_EQ(r.Lines.back().rfind("[info] summary: Launch.Start did not run, stopped at the channel settings; ", 0), 0u) << r.Output;
  }
}

// The launch screen mid-download, from a server slow enough that the picture
// at 7.5 s falls in it: the state, the percentage and a part-filled bar.
TEST(ShellApp, TheLaunchScreenShowsTheDownloadAsItGoes) {
  AppFolder folder;
  TestServer server;
  Bytes module = SampleModule();
  module.resize(module.size() + 2'000'000, 0x5a);  // bytes after everything the loader reads
  TestServer::Reply slow(200, std::string(module.begin(), module.end()));
  // At least 2,000,000 bytes at 400,000 a second take five seconds or more. After the five-second
  // wait at start-up, a picture at 7.5 s falls near the middle of the transfer.
  slow.BytesPerSecond = 400'000;  // about five seconds
  server.Set("/Android/version.txt", {200, "1.3.0.2"});
  server.Set("/Android/Hotfix.dll", slow);
  folder.WriteChannel(server.Url());
  const fs::path shot = folder.Data() / "mid-download.png";
  RunResult r = RunShell({"--app", folder.App().string(), "--data", folder.Data().string(), "--screenshot", shot.string(),
                          "--screenshot-at", "7.5", "--quit-after", "0", "--timeout", "40"});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  const Bytes png = ReadBytes(shot);
  const auto picture = PngCodec::Decode(png, "mid-download");
  // The coordinates below are worked out for a screen of 1280 x 720, so another width must stop
  // the test before any pixel is read.
  ASSERT_EQ(picture->Width(), 1280);
  const auto pixels = picture->Pixels();
  // Pixels are stored row by row from the top, so the index is y times the width plus x.
  auto at = [&](int x, int yFromTop) { return pixels[static_cast<std::size_t>(yFromTop * picture->Width() + x)]; };
  // The bar: 480 x 14 centred 50 px below the middle; its fill is the download's fraction.
  const int barRow = 720 / 2 + 50, barLeft = 1280 / 2 - 240;
  int filled = 0;
  // Strong blue with little red counts as filled; counting along one row is enough to measure the
  // bar's width.
  for (int x = barLeft; x < barLeft + 480; ++x) filled += at(x, barRow).b > 200 && at(x, barRow).r < 80 ? 1 : 0;
  // The two bounds are 24 and 456 pixels, so a fill between about 5 and 95 percent passes. The
  // wide range allows for machines of different speed.
  EXPECT_GT(filled, 480 / 20) << "the bar shows progress";
  EXPECT_LT(filled, 480 * 19 / 20) << "and not a finished download";
  // Light text pixels where the state line is drawn.
  int text = 0;
  // Covers rows 285 to 334 and columns 440 to 839, above the bar. Asking for both red and green to
  // be high leaves out pixels of the bar's blue.
  for (int y = 720 / 2 - 75; y < 720 / 2 - 25; ++y)
    for (int x = 1280 / 2 - 200; x < 1280 / 2 + 200; ++x) text += at(x, y).r > 180 && at(x, y).g > 180 ? 1 : 0;
  EXPECT_GT(text, 100) << "the state line is drawn";
}

// Bridge events from the command line reach the module's listener as the
// Android side's would, in time order; one the run ends before is reported.
TEST(ShellApp, AndroidEventsFromTheCommandLineReachTheModule) {
  // The last @ separates the time, so the first event carries the text "hi@there" at 0.2 s. The
  // second has no time and is logged before it although it was given later; the third, at 100 s,
  // lies beyond the end of the run.
  RunResult r = RunShell({"--no-screenshot", "--quit-after", "0.5", "--android-event", "AndroidCallBack_ConnectSuccess=hi@there@0.2",
                          "--android-event", "Nobody.Listens", "--android-event", "AndroidCallBack_ConnectSuccess@100"});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  EXPECT_TRUE(InOrder(r, {"[info] Launch.Start", "[info] android event Nobody.Listens() to 0 listeners",
                          "[info] android event AndroidCallBack_ConnectSuccess(\"hi@there\") to 1 listener",
                          "[info] chat screen: Android reports AndroidCallBack_ConnectSuccess (hi@there)",
                          "[warning] android event AndroidCallBack_ConnectSuccess was not delivered: the run ended first "
                          "(a longer --quit-after gives it time)"}))
      << r.Output;
}

TEST(ShellApp, HelpAndVersionExitWithStatusZero) {
  RunResult help = RunShell({"--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(help.Output.rfind("usage: shell", 0), 0u) << help.Output;
  EXPECT_NE(help.Output.find("--retries N"), std::string::npos);
  RunResult version = RunShell({"--version"});
  EXPECT_EQ(version.Exit, 0);
  // regex_match must cover the whole output, so anything besides the one version line fails.
  EXPECT_TRUE(std::regex_match(version.Output, std::regex("shell \\d+\\.\\d+\\.\\d+\n"))) << version.Output;
}

TEST(ShellApp, DesktopRunRefusesToWriteIntoTheBuildOutput) {
  const fs::path streaming = BuildDir() / "app/StreamingAssets";
  // The file names are taken before and after the run, so a file added to or removed from the
  // build output shows up as a difference.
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
  // The second reply carries the same tag and body, which tells the downloader that the part it
  // kept still belongs to the file on offer.
  slow.ETag = "\"rev2\"";
  // Spreads the download over more than two seconds, which leaves time to kill the shell in the
  // middle of it.
  slow.BytesPerSecond = 1'000'000;
  server.Set("/Android/version.txt", {200, "1.3.0.2"});
  server.Set("/Android/Hotfix.dll", slow);
  folder.WriteChannel(server.Url());
  // Holds the bytes received so far; its size tells the test how far the download has come.
  const fs::path part = folder.ModuleFolder() / "Hotfix.dll.part";

  const std::string shell = SHELL_EXE;
  const std::string app = folder.App().string(), data = folder.Data().string();
  const std::string log = (folder.Data() / "first.log").string();
  // The pointers refer to the strings above, which therefore have to be named variables that live
  // until the spawn.
  std::vector<const char*> argv = {shell.c_str(), "--app", app.c_str(), "--data", data.c_str(), "--log", log.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, shell.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::error_code ec;
  // Waits until over three tenths have arrived, or 15 seconds have passed. A shell that ended
  // early also runs out the clock, and the checks below report it.
  while (std::chrono::steady_clock::now() < until && !(fs::exists(part, ec) && fs::file_size(part, ec) > module.size() * 3 / 10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Proves that the signal ended the shell, not a normal exit before it. The pid could not be
  // reused in between, because the process had not been reaped.
  ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(log);
  // Measured after waitpid, when the dead process can no longer add to the file.
  const std::size_t kept = fs::file_size(part, ec);
  ASSERT_GT(kept, module.size() * 3 / 10) << ReadText(log);
  ASSERT_LT(kept, module.size()) << "killed before the end";
  EXPECT_EQ(ReadText(folder.ModuleFolder() / "version.txt"), "1.3.0") << "nothing recorded for a module not in place";

  // The same body without a speed limit, so the second run finishes quickly.
  TestServer::Reply fast(200, slow.Body);
  fast.ETag = slow.ETag;
  server.Set("/Android/Hotfix.dll", fast);
  // The server's count includes the first run, so it is noted here and subtracted below.
  const std::size_t sentBefore = server.BytesSent("/Android/Hotfix.dll");
  RunResult r = RunShell({"--app", app, "--data", data, "--quit-after", "0"});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  // The open-ended range starts at the first byte not yet held: with 700000 bytes kept it reads
  // "bytes=700000-".
  EXPECT_EQ(server.Ranges("/Android/Hotfix.dll").back(), "bytes=" + std::to_string(kept) + "-") << "a range from the part's end";
  // The 65536 bytes are slack. Over 600,000 bytes were kept, so sending the whole module again
  // would still go far past the limit.
  EXPECT_LE(server.BytesSent("/Android/Hotfix.dll") - sentBefore, module.size() - kept + 65536) << "only the rest is sent again";
  EXPECT_NE(r.Output.find(", resumed at "), std::string::npos) << r.Output;
  // Compares every byte, so a gap or an overlap where the two downloads join would show.
  EXPECT_EQ(ReadBytes(folder.ModuleFolder() / "Hotfix.dll"), module);
  EXPECT_EQ(ReadText(folder.ModuleFolder() / "version.txt"), "1.3.0.2");
  EXPECT_TRUE(Has(r, "[info] Launch.Start")) << r.Output;
}

TEST(ShellApp, InstalledAppKeepsItsDataUnderTheXdgDataHome) {
  AppFolder folder;
  TestServer server;
  // The server offers the version the shell records for itself, so the run is expected to succeed
  // although this test sets up no module to download.
  server.Set("/Android/version.txt", {200, "1.3.0"});
  folder.WriteChannel(server.Url());
  TempDir home;
  // Without --data the shell has to choose the place itself; the variable points it at a temporary
  // folder instead of the user's own.
  RunResult r = RunShell({"--app", folder.App().string(), "--quit-after", "0"},
                         "XDG_DATA_HOME=" + Quote(home.Path().string()));
  EXPECT_EQ(r.Exit, 0) << r.Output;
  EXPECT_EQ(ReadText(home.Path() / "shell/game/version.txt"), "1.3.0");
  EXPECT_TRUE(fs::is_directory(home.Path() / "shell/saved"));
}

// SDL would fall back to an offscreen window nobody sees: the run must end at
// once instead (the timeout only turns a hang into a failure).
TEST(ShellApp, WindowWithoutADisplayEndsAtOnceSayingWhatToDo) {
  const char* const environments[] = {
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
      "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:97",  // no X server answers there
  };
  for (const char* environment : environments) {
    SCOPED_TRACE(environment);
    // timeout sends SIGTERM after 30 s and SIGKILL 2 s later. Its own status for a run it stopped
    // is not 1, so a hang fails the check below.
    RunResult r = RunShell({"--window"}, std::string("timeout -k 2 30 ") + environment);
    EXPECT_EQ(r.Exit, 1) << r.Output;
    EXPECT_NE(r.Output.find("[error] the window cannot open: "), std::string::npos) << r.Output;
    for (const char* advice : {"DISPLAY", "xvfb-run", "SDL_VIDEODRIVER=offscreen"})
      EXPECT_NE(r.Output.find(advice), std::string::npos) << r.Output;
  }
}

// Files and folders the options name are checked before anything runs (no
// server line, no five-second wait), with the option and the OS's reason.
TEST(ShellApp, UnusableFilesAndFoldersAreRefusedUpFront) {
  TempDir temp;
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  // Some messages stop before the system's reason, so those cases leave its wording open; the
  // others state it in full.
  const Case cases[] = {
      {{"--screenshot", "/nonexistent-shell-folder/shot.png"},
       "shell: --screenshot /nonexistent-shell-folder/shot.png: cannot write in /nonexistent-shell-folder: No such file or directory"},
      {{"--screenshot", "/etc/hostname/shot.png"}, "cannot write in /etc/hostname: Not a directory"},
      {{"--screenshot", temp.Path().string()}, "--screenshot " + temp.Path().string() + ": is a folder"},
      {{"--screenshot-at", "1", "--screenshot", "/proc/shot.png"}, "--screenshot /proc/shot.png: cannot write in /proc: "},
      {{"--log", "/nonexistent-shell-folder/shell.log"}, "--log /nonexistent-shell-folder/shell.log: cannot write in"},
      {{"--data", "/proc/x"}, "shell: --data /proc/x: cannot be created: No such file or directory"},
      {{"--data", "/etc/hostname"}, "shell: --data /etc/hostname: "},
      {{"--app", "/nonexistent-app", "--data", "/proc/x/y"}, "shell: --data /proc/x/y: cannot be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    RunResult r = RunShell(c.Args);
    // Status 2 marks options refused before the run; a run that started and then failed gives 1.
    EXPECT_EQ(r.Exit, 2) << r.Output;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("[info]"), std::string::npos) << "nothing started: " << r.Output;
  }
}

// A picture that could be written at the start but not at quit fails the run.
TEST(ShellApp, AScreenshotThatFailsAtQuitMakesTheExitStatusNonZero) {
  TempDir temp;
  const fs::path folder = temp.Path() / "pictures";
  // The folder has to exist at the start, or the check of the options would refuse the run before
  // it reaches the picture.
  fs::create_directories(folder);
  const fs::path log = temp.Path() / "shell.log";
  const std::string shot = (folder / "shot.png").string();
  const pid_t pid = SpawnShell({"--screenshot", shot, "--quit-after", "0", "--log", log.string()});
  // This line shows that the check of the options is past, while the picture is not due until the
  // run quits. It is an EXPECT, so even on failure the test goes on to reap the process.
  EXPECT_TRUE(WaitForText(log, "the first scene is loaded", 20));
  fs::remove_all(folder);
  const std::optional<int> status = WaitForExit(pid, 60);
  const std::string output = ReadText(log);
  // An ASSERT, because the next line reads the status, which is empty after a hang.
  ASSERT_TRUE(status && WIFEXITED(*status)) << output;
  EXPECT_EQ(WEXITSTATUS(*status), 1) << output;
  EXPECT_NE(output.find("[error] cannot write the picture " + shot + ": No such file or directory"), std::string::npos) << output;
  EXPECT_NE(output.find("the module's Launch.Start ran; the screenshot was not written; "), std::string::npos) << output;
  EXPECT_NE(output.find("exit status 1"), std::string::npos) << output;
}

// SIGTERM at any moment ends the run the normal way: the frame loop quits, the
// embedded server stops, the summary is written. A failure right after the
// server started (no display for the window) ends the process every time.
TEST(ShellApp, SigtermAndEarlyFailuresAlwaysEndTheProcess) {
  struct Moment {
    const char* After;  // the log text to wait for before SIGTERM
    const char* Summary;
  };
  // The first three moments come before the module's start and the last one after it, so the
  // summary has to change between them.
  const Moment moments[] = {
      {"embedded resource server at", "Launch.Start did not run, stopped by SIGTERM; "},
      {"the first scene is loaded", "Launch.Start did not run, stopped by SIGTERM; "},
      {"[info] Dll需要更新", "Launch.Start did not run, stopped by SIGTERM; "},
      {"[info] Launch.Start", "the module's Launch.Start ran; "},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.After);
    TempDir temp;
    const fs::path log = temp.Path() / "shell.log";
    // With 100 s until it quits by itself, the run cannot end on its own within the 20 s allowed
    // after the signal.
    const pid_t pid = SpawnShell({"--no-screenshot", "--quit-after", "100", "--log", log.string()});
    EXPECT_TRUE(WaitForText(log, m.After, 30)) << ReadText(log);
    ::kill(pid, SIGTERM);
    const std::optional<int> status = WaitForExit(pid, 20);
    ASSERT_TRUE(status) << "SIGTERM did not end the run: " << ReadText(log);
    // A process that leaves SIGTERM to its default action is reported as signalled, not exited, so
    // this tells an orderly quit from a plain kill.
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal instead of quitting: " << ReadText(log);
    // The process has ended and the log is complete, so a single look, a wait of 0 seconds, is
    // enough.
    EXPECT_TRUE(WaitForText(log, std::string("[info] summary: ") + m.Summary, 0)) << ReadText(log);
  }
  // Ten runs, since whether a process hangs while it shuts down can depend on thread timing and
  // one good run would prove little.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir temp;
    const fs::path log = temp.Path() / "shell.log";
    const pid_t pid = SpawnShell({"--window", "--log", log.string()}, true);
    const std::optional<int> status = WaitForExit(pid, 20);
    ASSERT_TRUE(status) << "hung: " << ReadText(log);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << ReadText(log);
  }
}

// The headless screen takes the size asked for: the screenshot is that big.
TEST(ShellApp, SizeDpiAndSafeAreaSetTheScreen) {
  TempDir temp;
  const fs::path shot = temp.Path() / "portrait.png";
  RunResult r = RunShell({"--quit-after", "0", "--size", "750x1334", "--dpi", "326", "--safe-area", "0,68,750,1200", "--screenshot",
                          shot.string()});
  ASSERT_EQ(r.Exit, 0) << r.Output;
  const std::string png = ReadText(shot);
  // The last read takes bytes 20 to 23, so at least 24 have to be there.
  ASSERT_GE(png.size(), 24u);
  // PNG stores numbers with the high byte first: 750 is 00 00 02 EE, and 2 * 256 + 238 gives 750.
  // The casts keep bytes above 127 from turning negative where char is signed.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // The 8-byte signature and the chunk's 4-byte length and 4-byte type come first, so the width
  // starts at byte 16 and the height at byte 20.
  EXPECT_EQ(be32(16), 750);  // IHDR: width, then height
  EXPECT_EQ(be32(20), 1334);
}

TEST(ShellApp, BadOptionsExitWithStatusTwo) {
  // Covers unknown options, missing or empty values, and numbers that are malformed or out of
  // range. In the last case each option is well formed alone, but a safe area 200 wide does not
  // fit a screen 100 wide.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--app"}, {"--quit-after", "soon"}, {"--timeout", "-1"}, {"--desktop=yes"}, {"--data", ""}, {"extra"},
      {"--retries", "-1"}, {"--retries", "1.5"}, {"--size", "12x"}, {"--size", "0x100"}, {"--size", "750"},
      {"--dpi", "0"}, {"--safe-area", "1,2,3"}, {"--size", "100x100", "--safe-area", "0,0,200,50"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    RunResult r = RunShell(args);
    EXPECT_EQ(r.Exit, 2) << r.Output;
    EXPECT_NE(r.Output.find("usage: shell"), std::string::npos) << r.Output;
  }
}

}  // namespace
