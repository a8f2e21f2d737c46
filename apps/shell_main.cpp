// shell: runs the app — the first scene, the start-up chain against a
// resource server, the hot-update module — with a real-time frame loop.
//
//   shell                      the embedded default: a resource server on
//                              127.0.0.1 and a throw-away app and data folder
//   shell --app DIR [--data D] an installed app folder (DIR/Resources,
//                              DIR/StreamingAssets, DIR/Data)
//
// The options configure the engine that hosts the shell (its folders, its
// version, its platform flag, its clock); the shell's own classes read no
// command line and no environment. Exit status: 0 when the module's
// Launch.Start ran and a screenshot that was asked for was written, 1
// otherwise, 2 for a bad option (files the options name are checked first).
//
// A shown message box is logged with an English line on what failed and what
// to check, with or without a window. Without one nobody can press its retry
// button, so the run ends there with status 1 (after --retries presses, a
// second apart); an interactive run (Options::Interactive) leaves the box
// waiting for the user. SIGINT and SIGTERM end the frame loop the normal way
// (a second one ends the process at once); the summary line says what
// stopped a run that did not reach Launch.Start.

#include <fcntl.h>   // Required for: open, the write check of an existing file
#include <unistd.h>  // Required for: mkdtemp, mkstemp

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>  // Required for: the embedded default's resource server
#include <nlohmann/json.hpp>

#include "apps/option_parser.h"
#include "bridge/b2h_event_lib.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/present/frame_output.h"
#include "engine/scene.h"
#include "engine/ui/button.h"
#include "engine/scene_object.h"
#include "engine/ui/text.h"
#include "engine/web_request.h"
#include "engine/resources.h"
#include "launcher/app.h"
#include "launcher/channl_setting.h"
#include "launcher/hotfix.h"
#include "launcher/launch_messages.h"
#include "launcher/reference_collector.h"

namespace fs = std::filesystem;

// The embedded default's files, linked in by the build (embedded_default.cpp):
// "app/..." is the packaged app, "server/..." the resource server's tree,
// "keys/module_sign.pub" the public key its module is signed with.
struct EmbeddedFile {
  const char* Path;
  const unsigned char* Begin;
  const unsigned char* End;
};
extern const EmbeddedFile kShellEmbeddedFiles[];
extern const std::size_t kShellEmbeddedFileCount;
extern const char* const kShellEmbeddedServerVersion;

// Where the embedded default leaves its picture (a literal: kUsage quotes it).
#define SHELL_DEFAULT_SCREENSHOT "shell-screenshot.png"

namespace {

constexpr const char* kUsage =
    "usage: shell [--app DIR] [--data DIR] [--app-version V] [--mobile | --desktop]\n"
    "             [--log FILE] [--quit-after S] [--timeout S] [--retries N]\n"
    "             [--screenshot FILE [--screenshot-at S] | --no-screenshot] [--window]\n"
    "             [--renderer gl|software] [--size WxH] [--dpi N] [--safe-area X,Y,W,H]\n"
    "             [--android-event NAME[=ARG][@S]]...\n"
    "       shell --help | --version\n"
    "\n"
    "  --app DIR          run the installed app in DIR (DIR/Resources, DIR/StreamingAssets,\n"
    "                     DIR/Data). Without it: the embedded default, a resource server\n"
    "                     on 127.0.0.1 with a newer module revision than the packaged one.\n"
    "  --data DIR         the persistent data folder. Default with --app:\n"
    "                     $XDG_DATA_HOME/shell (~/.local/share/shell); without --app a\n"
    "                     fresh temporary folder, removed at exit.\n"
    "  --app-version V    the shell's own version (default " SHELL_PROJECT_VERSION ")\n"
    "  --mobile           run as on a phone: the module folder is DATA/game/ (default)\n"
    "  --desktop          run as on a desktop: the module folder is DIR/StreamingAssets/\n"
    "  --log FILE         also write the log to FILE\n"
    "  --quit-after S     quit S seconds after Launch.Start returned (default 3; with\n"
    "                     --window: when the window is closed)\n"
    "  --timeout S        quit S seconds after start-up when Launch.Start has not run\n"
    "                     (default 30; none with --window)\n"
    "  --retries N        when the message box shows, press its retry button up to N times,\n"
    "                     a second apart, before giving up (default 0: exit 1 at once)\n"
    "  --screenshot FILE  write the last frame to FILE (PNG) at quit. The embedded default\n"
    "                     without --window writes " SHELL_DEFAULT_SCREENSHOT " in the current folder\n"
    "  --no-screenshot    ... and this turns that off\n"
    "  --screenshot-at S  ... or S seconds after start instead\n"
    "  --window           show the UI in a window (mouse = pointer; closing it quits)\n"
    "  --size WxH         the screen's size in pixels (default 1280x720): the headless\n"
    "                     screen and the screenshot, or the window's size when it opens\n"
    "                     (after that the window's own size, as the user resizes it)\n"
    "  --dpi N            the screen's dots per inch (default 160)\n"
    "  --safe-area X,Y,W,H\n"
    "                     the part of the screen clear of notches and rounded corners, in\n"
    "                     pixels from the lower-left corner, y up, e.g. 132,63,2172,1062 on\n"
    "                     a 2436x1125 phone held landscape (default: the whole screen)\n"
    "  --renderer R       what draws: gl (OpenGL ES 3) or software. Default: gl for the\n"
    "                     window, software for screenshots; where no GL context can be\n"
    "                     made, one line says why and the software renderer draws\n"
    "  --android-event NAME[=ARG][@S]\n"
    "                     broadcast the bridge event NAME (with the text ARG) on the event\n"
    "                     bus S seconds after Launch.Start returned (default 0), as the\n"
    "                     Android side would; may be given several times. The sample module\n"
    "                     shows AndroidCallBack_ConnectSuccess in its Android panel. The text\n"
    "                     after the last @ is the time: an ARG with an @ needs an @S\n"
    "  --help, --version  print this text or the version, and exit 0\n"
    "\n"
    "Exit status: 0 when Launch.Start ran (and the screenshot, if any, was written), 1 otherwise,\n"
    "2 for a bad option (a --screenshot or --log file that cannot be written and a --data\n"
    "folder that cannot be made or written included).\n";

struct Options {
  std::optional<std::string> AppDir;
  std::optional<std::string> DataDir;
  std::string AppVersion = SHELL_PROJECT_VERSION;
  bool Mobile = true;
  std::optional<std::string> LogFile;
  // A windowed run stays until its window is closed unless these are given.
  std::optional<double> QuitAfter;  // default 3 s without a window
  std::optional<double> Timeout;    // default 30 s without a window
  int Retries = 0;
  // With a window (--window) the message box waits for the user; without one a shown box ends the run.
  bool Interactive = false;
  FrameOutputOptions Output;
  bool NoScreenshot = false;
  // Bridge events to broadcast as the Android side would, in the order given.
  struct AndroidEvent {
    std::string Name;
    std::optional<std::string> Argument;
    double AfterStart = 0;  // seconds after Launch.Start returned
  };
  std::vector<AndroidEvent> AndroidEvents;
  // The screen the engine reports; a window takes its own size once open.
  int ScreenWidth = 1280;
  int ScreenHeight = 720;
  std::optional<float> Dpi;
  std::optional<RectF> SafeArea;
};

constexpr long long kMaxScreenSide = 16384;

// "A<sep>B<sep>..." split into exactly `count` parts, or an OptionError
// naming the option and the form it wants.
std::vector<std::string_view> SplitValue(std::string_view option, std::string_view text, char separator, std::size_t count,
                                         std::string_view form) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t at = text.find(separator, begin);
    parts.push_back(text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
    if (at == std::string_view::npos) break;
    begin = at + 1;
  }
  if (parts.size() != count) throw OptionError(std::string(option) + " needs " + std::string(form) + ", not \"" + std::string(text) + "\"");
  return parts;
}

// The safe area must lie on the screen: a rectangle outside it would move
// the UI off the screen rather than away from a notch.
RectF ParseSafeArea(std::string_view text, int width, int height) {
  const auto parts = SplitValue("--safe-area", text, ',', 4, "X,Y,W,H");
  const double x = ParseNumber("--safe-area X", parts[0], 0, width - 1);
  const double y = ParseNumber("--safe-area Y", parts[1], 0, height - 1);
  const double w = ParseNumber("--safe-area W", parts[2], 1, width - x);
  const double h = ParseNumber("--safe-area H", parts[3], 1, height - y);
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

// NAME[=ARG][@SECONDS]; the name is a bus name (letters, digits, "_", "." or "-").
Options::AndroidEvent ParseAndroidEvent(const std::string& text, double maxSeconds) {
  Options::AndroidEvent event;
  std::string rest = text;
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
    event.AfterStart = ParseNumber("--android-event " + text + ": the time after @", rest.substr(at + 1), 0, maxSeconds);
    rest.resize(at);
  }
  if (const std::size_t eq = rest.find('='); eq != std::string::npos) {
    event.Argument = rest.substr(eq + 1);
    rest.resize(eq);
  }
  const bool nameOk = !rest.empty() && rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") == std::string::npos;
  if (!nameOk) throw OptionError("--android-event needs NAME[=ARG][@SECONDS] with a NAME of letters, digits, _ . or -, not \"" + text + "\"");
  event.Name = rest;
  return event;
}

Options ParseOptions(int argc, char** argv) {
  OptionParser parser({{"--app", OptionKind::Value},
                       {"--data", OptionKind::Value},
                       {"--app-version", OptionKind::Value},
                       {"--mobile", OptionKind::Flag},
                       {"--desktop", OptionKind::Flag},
                       {"--log", OptionKind::Value},
                       {"--quit-after", OptionKind::Value},
                       {"--timeout", OptionKind::Value},
                       {"--retries", OptionKind::Value},
                       {"--screenshot", OptionKind::Value},
                       {"--no-screenshot", OptionKind::Flag},
                       {"--screenshot-at", OptionKind::Value},
                       {"--window", OptionKind::Flag},
                       {"--size", OptionKind::Value},
                       {"--dpi", OptionKind::Value},
                       {"--safe-area", OptionKind::Value},
                       {"--renderer", OptionKind::Value},
                       {"--android-event", OptionKind::Repeated},
                       {"--help", OptionKind::Flag, "-h"},
                       {"--version", OptionKind::Flag}});
  parser.Exclusive({"--mobile", "--desktop"}).Exclusive({"--screenshot", "--no-screenshot"}).Exclusive({"--screenshot-at", "--no-screenshot"});
  const ParsedOptions parsed = parser.Parse(argc, argv);
  if (parsed.Has("--help")) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (parsed.Has("--version")) {
    std::fputs("shell " SHELL_PROJECT_VERSION "\n", stdout);
    std::exit(0);
  }
  if (!parsed.Operands().empty()) throw OptionError("unexpected argument \"" + parsed.Operands().front() + "\" (shell takes options only)");
  constexpr double kMaxSeconds = 1e9;
  Options options;
  options.AppDir = parsed.Value("--app");
  options.DataDir = parsed.Value("--data");
  options.AppVersion = parsed.Value("--app-version").value_or(SHELL_PROJECT_VERSION);
  options.Mobile = !parsed.Has("--desktop");
  options.LogFile = parsed.Value("--log");
  if (auto v = parsed.Value("--quit-after")) options.QuitAfter = ParseNumber("--quit-after", *v, 0, kMaxSeconds);
  if (auto v = parsed.Value("--timeout")) options.Timeout = ParseNumber("--timeout", *v, 0, kMaxSeconds);
  if (auto v = parsed.Value("--retries")) options.Retries = static_cast<int>(ParseWhole("--retries", *v, 0, 1000));
  options.Output.ScreenshotPath = parsed.Value("--screenshot");
  options.NoScreenshot = parsed.Has("--no-screenshot");
  if (auto v = parsed.Value("--screenshot-at")) options.Output.ScreenshotAt = ParseNumber("--screenshot-at", *v, 0, kMaxSeconds);
  if (auto v = parsed.Value("--renderer")) {
    options.Output.Renderer = Renderer::ParseKind(*v);
    if (!options.Output.Renderer) throw OptionError("--renderer needs gl or software, not \"" + *v + "\"");
  }
  if (parsed.Has("--window")) {
    options.Output.Window = true;
    options.Interactive = true;
  }
  if (auto v = parsed.Value("--size")) {
    const auto parts = SplitValue("--size", *v, 'x', 2, "WxH (e.g. 1334x750)");
    options.ScreenWidth = static_cast<int>(ParseWhole("--size W", parts[0], 1, kMaxScreenSide));
    options.ScreenHeight = static_cast<int>(ParseWhole("--size H", parts[1], 1, kMaxScreenSide));
  }
  if (auto v = parsed.Value("--dpi")) options.Dpi = static_cast<float>(ParseNumber("--dpi", *v, 1, 10000));
  if (auto v = parsed.Value("--safe-area")) options.SafeArea = ParseSafeArea(*v, options.ScreenWidth, options.ScreenHeight);
  for (const std::string& text : parsed.Values("--android-event")) options.AndroidEvents.push_back(ParseAndroidEvent(text, kMaxSeconds));
  std::stable_sort(options.AndroidEvents.begin(), options.AndroidEvents.end(),
                   [](const auto& a, const auto& b) { return a.AfterStart < b.AfterStart; });
  if (options.AppDir && options.AppDir->empty()) throw OptionError("--app needs a folder");
  if (options.DataDir && options.DataDir->empty()) throw OptionError("--data needs a folder");
  if (options.LogFile && options.LogFile->empty()) throw OptionError("--log needs a file");
  if (options.Output.ScreenshotPath && options.Output.ScreenshotPath->empty()) throw OptionError("--screenshot needs a file");
  // The embedded default is the first thing a newcomer runs: it leaves a
  // picture of the module's screen behind.
  if (!options.AppDir && !options.Output.Window && !options.NoScreenshot && !options.Output.ScreenshotPath)
    options.Output.ScreenshotPath = SHELL_DEFAULT_SCREENSHOT;
  if (options.Output.ScreenshotPath) options.Output.ScreenshotPath = fs::absolute(*options.Output.ScreenshotPath).string();
  return options;
}

// Log lines go to stdout as the engine's default output writes them, and to
// the --log file when there is one.
class LogFileSink {
 public:
  explicit LogFileSink(const std::string& path) : m_File(path, std::ios::app) {
    if (!m_File) throw std::runtime_error("cannot open log file " + path);
    m_Id = Log::AddSink([this](LogLevel level, std::string_view text) {
      Log::WriteToConsole(level, text);
      m_File << "[" << LogLevelName(level) << "] " << text << "\n";
      m_File.flush();
    });
  }
  ~LogFileSink() { Log::RemoveSink(m_Id); }

 private:
  std::ofstream m_File;
  int m_Id = 0;
};

// A folder made for this run and removed with everything in it at exit.
class TempFolder {
 public:
  TempFolder() {
    std::string base = (fs::temp_directory_path() / "shell-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder under " + fs::temp_directory_path().string());
    m_Path = base;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(m_Path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const fs::path& Path() const noexcept { return m_Path; }

 private:
  fs::path m_Path;
};

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string_view Contents(const EmbeddedFile& file) {
  return {reinterpret_cast<const char*>(file.Begin), static_cast<std::size_t>(file.End - file.Begin)};
}

std::string EmbeddedText(std::string_view path) {
  for (std::size_t i = 0; i < kShellEmbeddedFileCount; ++i)
    if (path == kShellEmbeddedFiles[i].Path) return std::string(Contents(kShellEmbeddedFiles[i]));
  throw std::runtime_error("the embedded default has no file " + std::string(path));
}

// The embedded default's resource server: the "server/" files of the build,
// served from memory on a free port of 127.0.0.1.
class EmbeddedServer {
 public:
  EmbeddedServer() {
    for (std::size_t i = 0; i < kShellEmbeddedFileCount; ++i) {
      std::string_view path = kShellEmbeddedFiles[i].Path;
      if (path.rfind("server/", 0) != 0) continue;
      std::string route(path.substr(6));  // keeps the leading "/"
      std::string body(Contents(kShellEmbeddedFiles[i]));
      m_Server.Get(route, [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
      });
    }
    m_Port = m_Server.bind_to_any_port("127.0.0.1");
    if (m_Port <= 0) throw std::runtime_error("the embedded resource server cannot listen on 127.0.0.1");
    m_Thread = std::thread([this] {
      m_Server.listen_after_bind();
      m_Done.store(true);
    });
    // stop() does nothing until the listen loop runs, so a start-up failure
    // right after this constructor would otherwise leave the destructor
    // joining a server that never stops.
    while (!m_Server.is_running() && !m_Done.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!m_Server.is_running()) {
      m_Thread.join();
      throw std::runtime_error("the embedded resource server cannot serve on 127.0.0.1:" + std::to_string(m_Port));
    }
  }
  ~EmbeddedServer() {
    m_Server.stop();
    if (m_Thread.joinable()) m_Thread.join();
  }
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

 private:
  httplib::Server m_Server;
  int m_Port = 0;
  std::atomic<bool> m_Done{false};
  std::thread m_Thread;
};

// Writes the embedded app folder under `root` with its channel pointed at
// `serverUrl` and signed with the build's key.
void MaterialiseEmbeddedApp(const fs::path& root, const std::string& serverUrl) {
  for (std::size_t i = 0; i < kShellEmbeddedFileCount; ++i) {
    std::string_view path = kShellEmbeddedFiles[i].Path;
    if (path.rfind("app/", 0) != 0) continue;
    WriteFile(root / path.substr(4), Contents(kShellEmbeddedFiles[i]));
  }
  std::string key = EmbeddedText("keys/module_sign.pub");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  nlohmann::json setting = {
      {"CurrChannl", 100},
      {"ChannlList",
       {{{"Channl", 100},
         {"ResServerUrl", serverUrl},
         {"StreamAssetPath", ""},
         {"BuildMacro", ""},
         {"ServerCtrl", ""},
         {"UseSDK", true},
         {"ModulePublicKey", key}}}}};
  std::string text = setting.dump(2);
  WriteFile(root / "Resources/Config/ChannlSetting.json", text);
  fs::create_directories(root / "Data");
}

std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/shell";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/shell";
  throw std::runtime_error("no data folder: set --data, XDG_DATA_HOME or HOME");
}

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Why no file can be created in `folder` (the OS's reason), or empty when one
// can: the probe file is removed at once.
std::string WhyFolderUnwritable(const fs::path& folder) {
  std::string probe = (folder / ".shell-write-test-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

// Why `folder` cannot serve as the data folder (created when missing), or
// empty when it can.
std::string WhyNoDataFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return "cannot be created: " + ec.message();
  if (!fs::is_directory(folder, ec)) return "is not a folder";
  if (const std::string why = WhyFolderUnwritable(folder); !why.empty()) return "cannot be written: " + why;
  return {};
}

// The file an option names must be writable before the run spends its time:
// a picture or log found unwritable only at quit is a lost run.
void CheckWritableFile(const std::string& option, const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) throw OptionError(option + " " + file.string() + ": is a folder; give a file name");
  if (fs::exists(file, ec)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw OptionError(option + " " + file.string() + ": cannot write it: " + std::strerror(errno));
    ::close(fd);
    return;
  }
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (const std::string why = WhyFolderUnwritable(folder); !why.empty())
    throw OptionError(option + " " + file.string() + ": cannot write in " + folder.string() + ": " + why);
}

std::shared_ptr<SceneObject> MessageBox() { return SceneObject::Find(LaunchMessages::kMessageBoxPath); }

std::string BoxText(const SceneObject& box) {
  auto collector = box.GetComponent<ReferenceCollector>();
  auto content = collector ? collector->Get("Text_Content") : nullptr;
  auto label = content ? content->GetComponent<Text>() : nullptr;
  return label ? label->TextUtf8() : std::string();
}

void PressRetry(const SceneObject& box) {
  auto collector = box.GetComponent<ReferenceCollector>();
  auto retry = collector ? collector->Get("Button_Retry") : nullptr;
  if (auto button = retry ? retry->GetComponent<Button>() : nullptr) button->OnClick().Invoke();
}

// The signal that asked the run to end (0: none). The frame loop sees it and
// quits the normal way; a second signal ends the process at once.
volatile std::sig_atomic_t g_Signal = 0;

extern "C" void OnSignal(int signal) {
  if (g_Signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_Signal = signal;
}

// Why the packaged channel settings cannot start the chain, or empty when
// they can. Loading them here, before the five-second wait, caches the asset
// the launcher reads later, so nothing is read twice and no log line moves.
std::string ChannelSettingsFault(Resources& resources) {
  constexpr const char* kName = "Config/ChannlSetting";
  const std::string file = resources.PathOf(std::string(kName) + ".json");
  try {
    auto asset = resources.LoadAsset<ChannlSetting>(kName);
    if (!asset) return file + " is missing: the start-up chain has no resource server to ask";
    if (asset->ChannlList.empty()) return file + " has an empty ChannlList: no channel can be selected";
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Broadcasts `event` on the bridge's bus as IAndroidCallbackListener does for
// a call from the Android side: one slot, the text, or none without one.
void DeliverAndroidEvent(const Options::AndroidEvent& event) {
  EventObjects objects;
  if (event.Argument) objects.emplace_back(*event.Argument);
  const std::size_t listeners = B2HEventLib::ListenerCount(event.Name);
  Log::Info("android event " + event.Name + (event.Argument ? "(\"" + *event.Argument + "\")" : std::string("()")) + " to " +
            std::to_string(listeners) + (listeners == 1 ? " listener" : " listeners"));
  try {
    B2HEventLib::Broadcast(event.Name, objects);
  } catch (const std::exception& e) {
    Log::Error("android event " + event.Name + ": a listener failed: " + e.what());
  }
}

// How a run of the start-up chain ended.
struct ChainEnd {
  bool Started = false;        // the module's Launch.Start ran
  bool PictureFailed = false;  // a screenshot was due and not written
  std::string StoppedBy;       // what ended a run in which Launch.Start did not run
};

ChainEnd RunChain(Engine& engine, const Options& options, std::chrono::steady_clock::time_point begin) {
  using Clock = std::chrono::steady_clock;
  ChainEnd end;
  FrameOutput output(options.Output);
  engine.GetScene().Load("Scenes/Launch");
  Log::Info("start-up: the first scene is loaded; the version check begins after the app's five-second wait");

  auto last = begin;
  std::optional<Clock::time_point> startedAt;
  Clock::time_point retryAt{};
  bool retryPending = false;
  bool boxWasShown = false;
  bool chainErrorLogged = false;
  std::size_t nextEvent = 0;  // AndroidEvents are sorted by time (ParseOptions)
  int retriesLeft = options.Retries;
  constexpr double kForever = std::numeric_limits<double>::infinity();
  const double quitAfter = options.QuitAfter.value_or(options.Interactive ? kForever : 3);
  const double timeout = options.Timeout.value_or(options.Interactive ? kForever : 30);
  while (true) {
    if (engine.QuitRequested()) {
      end.StoppedBy = "because the app asked to quit";
      break;
    }
    if (const int signal = g_Signal; signal != 0) {
      end.StoppedBy = std::string("by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM");
      break;
    }
    const auto frameStart = Clock::now();
    engine.Tick(std::chrono::duration<double>(frameStart - last).count());
    last = frameStart;
    const auto now = Clock::now();
    if (!output.AfterFrame(std::chrono::duration<double>(now - begin).count())) {
      end.StoppedBy = "because the window was closed";
      break;
    }
    if (App::Hotfix().ModuleStarted()) {
      if (!startedAt) startedAt = now;
      const double sinceStart = std::chrono::duration<double>(now - *startedAt).count();
      for (; nextEvent < options.AndroidEvents.size() && options.AndroidEvents[nextEvent].AfterStart <= sinceStart; ++nextEvent)
        DeliverAndroidEvent(options.AndroidEvents[nextEvent]);
      if (sinceStart >= quitAfter) break;
    } else if (std::chrono::duration<double>(now - begin).count() >= timeout) {
      Log::Error("Launch.Start has not run within " + Log::ToText(timeout) + " s; quitting");
      end.StoppedBy = "by the --timeout of " + Log::ToText(timeout) + " s";
      break;
    } else {
      // A shown box gets the same English line with or without a window;
      // only a run without one, where nobody can press retry, ends there.
      auto box = MessageBox();
      const bool shown = box && box->ActiveSelf();
      if (shown && !boxWasShown) {
        const std::string text = BoxText(*box);
        Log::Error("start-up stopped at the message box \"" + text + "\": " + std::string(LaunchMessages::Explain(text)));
        if (!options.Interactive && retriesLeft == 0) {
          end.StoppedBy = "at the message box \"" + text + "\"";
          break;
        }
        if (!options.Interactive) {
          --retriesLeft;
          Log::Info("pressing retry in 1 s (" + std::to_string(options.Retries - retriesLeft) + " of " + std::to_string(options.Retries) + ")");
          retryAt = now + std::chrono::seconds(1);
          retryPending = true;
        }
      }
      boxWasShown = shown;
      if (retryPending && now >= retryAt) {
        retryPending = false;
        if (box) PressRetry(*box);
        boxWasShown = false;  // the press hides the box: its next showing is a new one, however soon
      }
      if (!shown && !retryPending && !chainErrorLogged && engine.Loop().Tasks().RunningCount() == 0) {
        // Nothing runs and nothing waits: an error ended the chain before it could show the box.
        Log::Error("start-up stopped: an error ended the start-up chain before it could show a message box (see the error line above)");
        chainErrorLogged = true;
        if (!options.Interactive) {
          end.StoppedBy = "by an error in the start-up chain (see the error above)";
          break;
        }
      }
    }
    const int rate = Application::TargetFrameRate();
    const auto period = std::chrono::duration<double>(1.0 / (rate > 0 ? rate : 60));
    engine.WebRequests().Wait(frameStart + std::chrono::duration_cast<Clock::duration>(period));
  }
  for (; nextEvent < options.AndroidEvents.size(); ++nextEvent)
    Log::Warning("android event " + options.AndroidEvents[nextEvent].Name + " was not delivered: the run ended " +
                 (startedAt ? "first (a longer --quit-after gives it time)" : "before Launch.Start ran"));
  output.AtQuit();
  end.PictureFailed = output.ScreenshotFailed();
  engine.Quit();  // quit hooks: App forwards to the module's Launch.OnApplicationQuit
  end.Started = App::Hotfix().ModuleStarted();
  return end;
}

int Run(const Options& options) {
  std::unique_ptr<LogFileSink> logFile;
  if (options.LogFile) logFile = std::make_unique<LogFileSink>(*options.LogFile);

  std::unique_ptr<TempFolder> temp;
  std::unique_ptr<EmbeddedServer> server;
  fs::path appDir;
  std::string dataDir;
  if (options.AppDir) {
    appDir = fs::absolute(*options.AppDir);
    if (!fs::is_directory(appDir / "Resources")) {
      Log::Error("no app folder at " + appDir.string() + ": " + (appDir / "Resources").string() + " is missing");
      return 1;
    }
    if (options.DataDir) {
      dataDir = *options.DataDir;
    } else {
      dataDir = DefaultDataDir();
      if (const std::string why = WhyNoDataFolder(dataDir); !why.empty()) {
        Log::Error("the data folder " + dataDir + " (from XDG_DATA_HOME or HOME) " + why + "; choose another with --data");
        return 1;
      }
    }
    std::error_code ec;
    if (!options.Mobile && fs::equivalent(appDir, SHELL_BUILD_APP_DIR, ec)) {
      // The desktop module folder is the app's StreamingAssets: a download
      // there would be embedded into shell by the next build.
      Log::Error("--desktop would write downloaded modules into " + (appDir / "StreamingAssets").string() +
                 ", which is this build's output (the next build would embed them into shell). Copy the app folder first "
                 "(cp -r " + appDir.string() + " /tmp/shell-app; shell --app /tmp/shell-app --desktop), or run without --desktop.");
      return 1;
    }
  } else {
    temp = std::make_unique<TempFolder>();
    server = std::make_unique<EmbeddedServer>();
    appDir = temp->Path() / "app";
    MaterialiseEmbeddedApp(appDir, server->Url());
    dataDir = options.DataDir ? *options.DataDir : (temp->Path() / "data").string();
    Log::Info("embedded resource server at " + server->Url() + " serves module revision " + kShellEmbeddedServerVersion);
  }
  fs::create_directories(dataDir);
  dataDir = WithoutTrailingSeparator(fs::absolute(dataDir).string());

  EngineConfig config;
  config.PersistentDataPath = dataDir;
  config.StreamingAssetsPath = WithoutTrailingSeparator((appDir / "StreamingAssets").string());
  config.DataPath = WithoutTrailingSeparator((appDir / "Data").string());
  config.ResourcesPath = WithoutTrailingSeparator((appDir / "Resources").string());
  config.IsMobilePlatform = options.Mobile;
  config.AppVersion = options.AppVersion;
  config.ScreenSize = {static_cast<float>(options.ScreenWidth), static_cast<float>(options.ScreenHeight)};

  const auto begin = std::chrono::steady_clock::now();
  ChainEnd end;
  {
    Engine engine(config);
    if (options.Dpi) Screen::SetDpi(*options.Dpi);
    if (options.SafeArea) Screen::SetSafeArea(*options.SafeArea);
    if (const std::string fault = ChannelSettingsFault(engine.Res()); !fault.empty()) {
      Log::Error("start-up stopped before the version check: " + fault);
      end.StoppedBy = "at the channel settings";
    } else {
      end = RunChain(engine, options, begin);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  const int status = end.Started && !end.PictureFailed ? 0 : 1;
  Log::Info(std::string("summary: ") + (end.Started ? "the module's Launch.Start ran" : "Launch.Start did not run, stopped " + end.StoppedBy) +
            (end.PictureFailed ? "; the screenshot was not written" : "") + "; " + took + " s; exit status " + std::to_string(status));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
    if (options.Output.ScreenshotPath) CheckWritableFile("--screenshot", *options.Output.ScreenshotPath);
    if (options.LogFile) CheckWritableFile("--log", fs::absolute(*options.LogFile));
    if (options.DataDir)
      if (const std::string why = WhyNoDataFolder(*options.DataDir); !why.empty()) throw OptionError("--data " + *options.DataDir + ": " + why);
  } catch (const OptionError& bad) {
    return ReportBadOptions("shell", bad, kUsage);
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    return Run(options);
  } catch (const std::exception& e) {
    Log::Error(e.what());
    return 1;
  }
}
