#pragma once
// Fixtures shared by the launcher tests: temporary folders, an app folder
// built like the build's own (real metadata images, real sample module), a
// real HTTP resource server on 127.0.0.1, and a frame driver.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>  // Required for: WIFEXITED of a launcher's status

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace launcher_test {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes ReadBytes(const fs::path& path);
[[nodiscard]] std::string ReadText(const fs::path& path);
void WriteBytes(const fs::path& path, const Bytes& bytes);
void WriteText(const fs::path& path, const std::string& text);

// The build's output folder (app folder, shell executable, sample module).
[[nodiscard]] fs::path BuildDir();
// The sample module "Hotfix.dll" the build packages with the app.
[[nodiscard]] Bytes SampleModule();
// What the sample module logs after "Launch.Start" and after "Launch.OnApplicationQuit".
inline constexpr const char* kChatScreenLine = "chat screen: 3000 messages, 600 with masked words, on the canvas \"ChatScreen\"";
inline constexpr const char* kGoodbyeLine = "goodbye from the sample module, 0 links clicked";

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& Path() const noexcept { return m_Path; }

 private:
  fs::path m_Path;
};

// A resource server on a free port of 127.0.0.1, answering from a table that
// the test may change at any time.
class TestServer {
 public:
  struct Reply {
    Reply(int status = 200, std::string body = {}, double delaySeconds = 0)
        : Status(status), Body(std::move(body)), DelaySeconds(delaySeconds) {}
    int Status = 200;
    std::string Body;
    double DelaySeconds = 0;  // before answering: longer than a stall timeout makes a hung server
    // Misbehaviours (all off by default):
    std::size_t CutAfter = std::string::npos;  // states the whole length, sends this many bytes, drops the connection
    double BytesPerSecond = 0;                 // sends the body at about this rate
    std::string Redirect;                      // answers 302 to this path instead
    // With an ETag the reply carries it and grants a range request whose
    // If-Range matches; any other range request gets the whole body with 200.
    std::string ETag;
  };

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void Set(const std::string& path, Reply reply);
  void Set(const std::string& path, const Bytes& body);
  void Remove(const std::string& path);  // then 404
  [[nodiscard]] std::string Url() const;
  // Paths requested so far, in order, and the "referer" header of each.
  [[nodiscard]] std::vector<std::string> Requests() const;
  [[nodiscard]] std::vector<std::string> Referers() const;
  [[nodiscard]] int Count(const std::string& path) const;
  // Body bytes sent for `path` so far, and the Range header of each request for it.
  [[nodiscard]] std::size_t BytesSent(const std::string& path) const;
  [[nodiscard]] std::vector<std::string> Ranges(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

// An app folder with its persistent data folder under one temporary root:
//   root/app/Resources/{Config/ChannlSetting.json, Scenes/Launch.json, Android/*.dll}
//   root/app/StreamingAssets/Hotfix.dll, root/app/Data, root/data
class AppFolder {
 public:
  AppFolder();
  [[nodiscard]] fs::path App() const { return m_Root.Path() / "app"; }
  [[nodiscard]] fs::path Data() const { return m_Root.Path() / "data"; }
  [[nodiscard]] fs::path ModuleFolder(bool mobile = true) const {
    return mobile ? Data() / "game" : App() / "StreamingAssets";
  }
  // Writes Config/ChannlSetting.json with one record for channel 100. Without
  // a key the record allows unsigned modules unless `allowUnsigned` is false:
  // most tests are about the download, not about whom to trust.
  void WriteChannel(const std::string& serverUrl, const std::string& modulePublicKey = "", bool allowUnsigned = true);
  void WriteChannlSetting(const nlohmann::json& setting);
  [[nodiscard]] EngineConfig Config(bool mobile = true, std::string appVersion = "1.3.0") const;

 private:
  TempDir m_Root;
};

// One start of the real launcher chain in its own process
// (install_kill_child), killed by SIGKILL once the install step `killAt`
// is done ("none": never). Its log goes to Data()/<run>.log. Returns the
// raw wait status: exit 0 when Launch.Start ran, 1 when the start stopped.
int StartLauncher(const AppFolder& folder, const std::string& run, const std::string& killAt = "none");
// The same, started in the background; returns its process id.
[[nodiscard]] int SpawnLauncher(const AppFolder& folder, const std::string& run);
[[nodiscard]] std::string LauncherLog(const AppFolder& folder, const std::string& run);
[[nodiscard]] inline bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Ticks `engine` with `dt` until `done()` holds; sleeps a little between
// frames so that requests to the server can progress. False when `done()`
// still fails after `maxFrames`.
bool TickUntil(Engine& engine, const std::function<bool()>& done, double dt = 0.1, int maxFrames = 3000);
// Ticks `frames` frames of `dt`.
void TickFrames(Engine& engine, int frames, double dt = 0.1);

}  // namespace launcher_test
