/*
 * Supplies what the launcher tests share: files in temporary folders, an HTTP server that can
 * misbehave on request, an app folder copied from the build, and ways to run a launcher in this
 * process or its own. A test sets replies on TestServer from its own thread while the server's
 * threads answer, so their common state sits behind one mutex. AppFolder provides the paths and
 * the channel for an Engine or for the child program. The Tick helpers then drive the engine by
 * hand.
 */
#include "tests/launcher/launcher_test_support.h"

#include <fcntl.h>   // Required for: O_WRONLY of the launcher's log
#include <spawn.h>   // Required for: posix_spawn of a launcher
#include <unistd.h>  // Required for: mkdtemp

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <httplib.h>

#include "launcher/launcher_reset.h"

namespace launcher_test {

namespace {

// Every test starts from a fresh launcher, whether ctest runs it alone or the
// whole binary runs in one process.
class FreshLauncherPerTest : public ::testing::EmptyTestEventListener {
  // googletest calls this before it constructs the fixture, so fixture members already meet the
  // reset launcher.
  void OnTestStart(const ::testing::TestInfo&) override { ResetLauncherForTests(); }
};

// Initialised before main, so the listener is in place when the first test starts. The listener
// list takes ownership of the object.
const bool kFreshLauncherPerTest = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLauncherPerTest);
  return true;
}();

}  // namespace

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An absent file throws, while an empty one gives empty bytes, so a test cannot mistake one for
  // the other.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
  Bytes b = ReadBytes(path);
  return {b.begin(), b.end()};
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream keeps quiet about errors until asked. This one check covers a failed open, a failed
  // write and a failed flush.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

fs::path BuildDir() { return SHELL_BINARY_DIR; }

// Comes from the build's app folder, so the sample module must have been built first.
Bytes SampleModule() { return ReadBytes(BuildDir() / "app/StreamingAssets/Hotfix.dll"); }

TempDir::TempDir() {
  std::string base = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so afterwards base holds the real path. It also creates
  // the folder, which keeps tests running side by side apart.
  if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_Path = base;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, as an exception leaving a destructor
  // would end the process.
  fs::remove_all(m_Path, ec);
}

// Shared by the test's thread and the server's threads. Mutex guards the maps and lists; Port is
// set before the thread starts and stays unchanged.
struct TestServer::Impl {
  httplib::Server Server;
  std::thread Thread;
  int Port = 0;
  mutable std::mutex Mutex;
  std::map<std::string, Reply> Replies;
  std::vector<std::string> Requests;
  std::vector<std::string> Referers;
  std::map<std::string, std::size_t> Sent;
  std::map<std::string, std::vector<std::string>> RangesAsked;

  // Takes the lock itself because slow bodies are sent after the handler has given it up.
  void CountSent(const std::string& path, std::size_t n) {
    std::lock_guard lock(Mutex);
    Sent[path] += n;
  }
};

namespace {

// Sends `body` from `offset` as the reply asks: at a rate, or cut short.
bool SendBody(TestServer::Reply reply, const std::string& body, std::size_t offset, httplib::DataSink& sink,
              const std::function<void(std::size_t)>& sent) {
  // npos as CutAfter means no cut, so end is then the full size. With a body of 1000 and a cut at
  // 400, bytes 0 to 399 go out and the next call returns false.
  const std::size_t end = std::min(body.size(), reply.CutAfter);
  if (offset >= end) {
    if (end < body.size()) return false;  // a lie about the length: the connection drops
    sink.done();
    return true;
  }
  std::size_t n = end - offset;
  if (reply.BytesPerSecond > 0) {
    // A twentieth of the rate goes out each 50 ms: at 2000 bytes per second, 100 per call. The
    // minimum of 1 keeps rates below 20 from sending empty slices without end.
    n = std::min<std::size_t>(n, std::max<std::size_t>(1, static_cast<std::size_t>(reply.BytesPerSecond / 20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!sink.is_writable() || !sink.write(body.data() + offset, n)) return false;
  // Counted after the write succeeded, so a slice that a departed client did not take is left out.
  sent(n);
  return true;
}

}  // namespace

TestServer::TestServer() : m_Impl(std::make_unique<Impl>()) {
  // The handler keeps this pointer. It stays valid because the destructor joins the thread before
  // Impl is freed.
  Impl* impl = m_Impl.get();
  impl->Server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    bool found = false;
    {
      // Copies the reply and lets go of the lock, so a slow or delayed answer holds up neither
      // other requests nor Set(). Path and referer are added together, which keeps both lists in
      // step.
      std::lock_guard lock(impl->Mutex);
      impl->Requests.push_back(req.path);
      impl->Referers.push_back(req.get_header_value("referer"));
      if (auto it = impl->Replies.find(req.path); it != impl->Replies.end()) {
        reply = it->second;
        found = true;
      }
    }
    if (reply.DelaySeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(reply.DelaySeconds));
    // An unknown path is already in Requests at this point but gets no entry in RangesAsked.
    if (!found) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    const std::string range = req.get_header_value("Range");
    {
      std::lock_guard lock(impl->Mutex);
      // A request without a Range header adds an empty string, so a test can tell a fresh download
      // from a resumed one.
      impl->RangesAsked[req.path].push_back(range);
    }
    if (!reply.Redirect.empty()) {
      res.set_redirect(reply.Redirect);
      return;
    }
    if (!reply.ETag.empty()) res.set_header("ETag", reply.ETag);
    // Copies the path, as the content providers call this after the handler has returned and req
    // may be gone.
    auto sent = [impl, path = req.path](std::size_t n) { impl->CountSent(path, n); };
    const bool misbehaves = reply.CutAfter != std::string::npos || reply.BytesPerSecond > 0;
    // A range is honoured when If-Range names the current ETag, as with a file unchanged since the
    // first part was fetched. Otherwise the whole body goes out, and the client has to start over.
    if (!range.empty() && reply.Status == 200 && !reply.ETag.empty() && req.get_header_value("If-Range") == reply.ETag && !misbehaves) {
      // The server's own range handling answers 206 with the slice asked for.
      std::size_t from = std::stoul(range.substr(range.find('=') + 1));
      // For "bytes=400-" stoul stops at the dash and gives 400, so a body of 1000 counts 600. A
      // start beyond the end counts 0.
      sent(reply.Body.size() - std::min(from, reply.Body.size()));
      res.set_content(reply.Body, "application/octet-stream");
      return;
    }
    // Set after the resume branch, which leaves the status open so that httplib can choose 206.
    res.status = reply.Status;
    if (!range.empty()) {
      // Chunked with an explicit status is the one form the server never cuts to the range asked for.
      res.set_chunked_content_provider("application/octet-stream", [reply, sent](size_t offset, httplib::DataSink& sink) {
        return SendBody(reply, reply.Body, offset, sink, sent);
      });
      return;
    }
    if (misbehaves) {
      // Announces the full length even if SendBody stops sooner, which is how the client can
      // notice a cut.
      res.set_content_provider(reply.Body.size(), "application/octet-stream", [reply, sent](size_t offset, size_t, httplib::DataSink& sink) {
        return SendBody(reply, reply.Body, offset, sink, sent);
      });
      return;
    }
    // Counted in full before sending, unlike the slow path, which counts slice by slice.
    sent(reply.Body.size());
    res.set_content(reply.Body, "application/octet-stream");
  });
  // The system picks a free port, so test processes can run at the same time.
  impl->Port = impl->Server.bind_to_any_port("127.0.0.1");
  if (impl->Port <= 0) throw std::runtime_error("test server cannot listen on 127.0.0.1");
  // The port is bound before the thread starts, so Url() can read it without a lock. The loop
  // below holds the constructor until the server is running.
  impl->Thread = std::thread([impl] { impl->Server.listen_after_bind(); });
  while (!impl->Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // Makes listen_after_bind return; without it the join would wait forever.
  m_Impl->Server.stop();
  if (m_Impl->Thread.joinable()) m_Impl->Thread.join();
}

void TestServer::Set(const std::string& path, Reply reply) {
  std::lock_guard lock(m_Impl->Mutex);
  // Takes effect from the next request; one being answered keeps the copy it took.
  m_Impl->Replies[path] = std::move(reply);
}

void TestServer::Set(const std::string& path, const Bytes& body) {
  Reply reply;
  reply.Body.assign(body.begin(), body.end());
  // Calls the other overload without holding the lock, since a std::mutex must not be locked twice
  // by one thread.
  Set(path, std::move(reply));
}

void TestServer::Remove(const std::string& path) {
  std::lock_guard lock(m_Impl->Mutex);
  m_Impl->Replies.erase(path);
}

std::size_t TestServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(m_Impl->Mutex);
  auto it = m_Impl->Sent.find(path);
  return it == m_Impl->Sent.end() ? 0 : it->second;
}

std::vector<std::string> TestServer::Ranges(const std::string& path) const {
  std::lock_guard lock(m_Impl->Mutex);
  auto it = m_Impl->RangesAsked.find(path);
  return it == m_Impl->RangesAsked.end() ? std::vector<std::string>{} : it->second;
}

std::string TestServer::Url() const { return "http://127.0.0.1:" + std::to_string(m_Impl->Port); }

std::vector<std::string> TestServer::Requests() const {
  std::lock_guard lock(m_Impl->Mutex);
  return m_Impl->Requests;
}

std::vector<std::string> TestServer::Referers() const {
  std::lock_guard lock(m_Impl->Mutex);
  return m_Impl->Referers;
}

int TestServer::Count(const std::string& path) const {
  std::lock_guard lock(m_Impl->Mutex);
  int n = 0;
  // Includes requests answered with 404, as they are recorded before the reply is looked up.
  for (const auto& p : m_Impl->Requests) n += p == path ? 1 : 0;
  return n;
}

// Gives the test its own copy of the built app, so it may delete or damage files. Resources/Config
// starts empty: the channel comes from WriteChannel or WriteChannlSetting.
AppFolder::AppFolder() {
  const fs::path built = BuildDir() / "app";
  fs::create_directories(App() / "Resources/Config");
  fs::copy(built / "Resources/Android", App() / "Resources/Android", fs::copy_options::recursive);
  fs::copy(built / "Resources/Scenes", App() / "Resources/Scenes", fs::copy_options::recursive);
  fs::copy(built / "Resources/Chat", App() / "Resources/Chat", fs::copy_options::recursive);  // the sample module's screen
  fs::create_directories(App() / "StreamingAssets");
  fs::copy_file(built / "StreamingAssets/Hotfix.dll", App() / "StreamingAssets/Hotfix.dll");
  fs::create_directories(App() / "Data");
  fs::create_directories(Data());
}

void AppFolder::WriteChannel(const std::string& serverUrl, const std::string& modulePublicKey, bool allowUnsigned) {
  nlohmann::json record = {{"Channl", 100}, {"ResServerUrl", serverUrl}, {"StreamAssetPath", ""},
                           {"BuildMacro", ""},  {"ServerCtrl", ""},         {"UseSDK", true}};
  // A key takes precedence: allowUnsigned counts only when there is none. With neither, both
  // fields are left out and the reader's defaults apply.
  if (!modulePublicKey.empty()) record["ModulePublicKey"] = modulePublicKey;
  else if (allowUnsigned) record["AllowUnsignedModules"] = true;
  WriteChannlSetting({{"CurrChannl", 100}, {"ChannlList", {record}}});
}

void AppFolder::WriteChannlSetting(const nlohmann::json& setting) {
  WriteText(App() / "Resources/Config/ChannlSetting.json", setting.dump(2));
}

// Uses the same folder layout as install_kill_child, so one AppFolder can serve an Engine here and
// a launcher in its own process.
EngineConfig AppFolder::Config(bool mobile, std::string appVersion) const {
  EngineConfig config;
  config.PersistentDataPath = Data().string();
  config.StreamingAssetsPath = (App() / "StreamingAssets").string();
  config.DataPath = (App() / "Data").string();
  config.ResourcesPath = (App() / "Resources").string();
  config.IsMobilePlatform = mobile;
  config.AppVersion = std::move(appVersion);
  return config;
}

int StartLauncher(const AppFolder& folder, const std::string& run, const std::string& killAt) {
  const std::string command = "exec '" + std::string(INSTALL_KILL_CHILD_EXE) + "' '" +
                              folder.App().string() + "' '" + folder.Data().string() + "' '" + killAt + "' > '" +
                              (folder.Data() / (run + ".log")).string() + "' 2>&1";
  // Waits for the launcher and returns a wait status, not a plain exit code. Because exec replaces
  // the shell, a SIGKILL appears as the signal itself and not as the shell's exit code for it.
  return std::system(command.c_str());
}

// Returns while the launcher is still running, so the caller has to wait for the process id.
int SpawnLauncher(const AppFolder& folder, const std::string& run) {
  const std::string child = INSTALL_KILL_CHILD_EXE;
  const std::string app = folder.App().string(), data = folder.Data().string(), log = (folder.Data() / (run + ".log")).string();
  // Holds pointers into the strings above, which must outlive the spawn. The null pointer marks
  // the end of the list.
  std::vector<const char*> argv = {child.c_str(), app.c_str(), data.c_str(), "none", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order they were added, so stderr is pointed at stdout after stdout has
  // become the log file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, child.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno. The actions are released first, so
  // throwing does not leak them.
  if (error != 0) throw std::runtime_error("cannot start " + child);
  return pid;
}

std::string LauncherLog(const AppFolder& folder, const std::string& run) { return ReadText(folder.Data() / (run + ".log")); }

bool TickUntil(Engine& engine, const std::function<bool()>& done, double dt, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    engine.Tick(dt);
    // dt moves engine time only; the sleep gives the server and request threads real time to work.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Asks once more, so a condition met by the last tick still counts.
  return done();
}

void TickFrames(Engine& engine, int frames, double dt) {
  // Does not sleep, so it suits steps that depend on engine time and not on a network reply.
  for (int i = 0; i < frames; ++i) engine.Tick(dt);
}

}  // namespace launcher_test
