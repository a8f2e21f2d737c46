// download-bench: the module download as the launcher runs it (a WebRequest
// writing its body to a part file, driven by a 30 fps frame loop that polls
// once per frame and waits on the sockets in the idle time) against curl
// fetching the same 50 MB file from the same loopback server in the same run;
// then a real kill of a downloading process at 90 % and the resume after it.
//
//   download-bench [google benchmark flags]
//   download-bench child URL PART        (the process that is killed)

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "engine/hot_update_runtime.h"
#include "engine/web_request.h"
#include "launcher/local_file.h"

extern "C" char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kModuleSize = 50u << 20;
constexpr const char* kETag = "\"bench\"";

// A loadable module of 50 MB: the sample module and bytes after what the loader reads.
std::string MakeModule() {
  std::ifstream in(SHELL_BENCH_SAMPLE_MODULE, std::ios::binary);
  std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (module.empty()) throw std::runtime_error("no sample module at " SHELL_BENCH_SAMPLE_MODULE);
  for (std::size_t i = module.size(); i < kModuleSize; ++i) module.push_back(static_cast<char>(i * 31 + (i >> 13)));
  return module;
}

// The download as the launcher's task runs it; throws unless it succeeded.
void ShellDownload(const std::string& url, const fs::path& part, std::uint64_t resumeFrom = 0) {
  WebRequestSystem system;
  auto request = WebRequest::Get(url);
  request->SetBodyFile(part.string());
  if (resumeFrom > 0) request->SetResumeFrom(resumeFrom, kETag);
  request->Send(system);
  auto frame = Clock::now();
  while (!request->IsDone()) {
    system.Poll();
    frame += std::chrono::milliseconds(33);
    system.Wait(frame);
  }
  if (request->Result() != WebRequestResult::Success) throw std::runtime_error(request->Error());
}

struct Fixture {
  std::string Module = MakeModule();
  httplib::Server Server;
  std::thread Thread;
  int Port = 0;
  std::atomic<std::size_t> ResumeBytes{0};  // body bytes of range responses
  fs::path Dir = fs::temp_directory_path() / fmt::format("download-bench-{}", ::getpid());

  Fixture() {
    fs::create_directories(Dir);
    Server.Get("/Hotfix.dll", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("ETag", kETag);
      if (const std::string range = req.get_header_value("Range"); !range.empty())
        ResumeBytes += Module.size() - std::stoull(range.substr(range.find('=') + 1));
      res.set_content(Module, "application/octet-stream");  // the server's own range handling
    });
    Port = Server.bind_to_any_port("127.0.0.1");
    Thread = std::thread([this] { Server.listen_after_bind(); });
    while (!Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Fixture() {
    Server.stop();
    Thread.join();
    fs::remove_all(Dir);
  }
  [[nodiscard]] std::string Url() const { return fmt::format("http://127.0.0.1:{}/Hotfix.dll", Port); }
};

Fixture* g_Fixture = nullptr;
double g_BestShell = 0, g_BestCurl = 0;  // seconds

void Record(double& best, double seconds) {
  if (best == 0 || seconds < best) best = seconds;
}

void BM_ShellDownload(benchmark::State& state) {
  const fs::path part = g_Fixture->Dir / "Hotfix.dll.part";
  for (auto _ : state) {
    const auto begin = Clock::now();
    ShellDownload(g_Fixture->Url(), part);
    Record(g_BestShell, std::chrono::duration<double>(Clock::now() - begin).count());
  }
  // What the launcher does next with it, outside the timing: the file is whole and a module.
  const auto bytes = ReadLocalFile(part.string());
  if (bytes.size() != kModuleSize) state.SkipWithError("the downloaded file is not whole");
  HotUpdateRuntime::CheckModuleImage(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kModuleSize));
}

void BM_CurlDownload(benchmark::State& state) {
  const std::string out = (g_Fixture->Dir / "curl.out").string();
  const std::string url = g_Fixture->Url();
  for (auto _ : state) {
    const auto begin = Clock::now();
    const char* argv[] = {"curl", "-s", "-f", "-o", out.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      state.SkipWithError("curl cannot be started");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Record(g_BestCurl, std::chrono::duration<double>(Clock::now() - begin).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kModuleSize));
}

BENCHMARK(BM_ShellDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A downloading process killed once its part holds 90 %, then the resume:
// returns the share of the file sent again.
double ResumeAfterKill(const char* self) {
  Fixture& f = *g_Fixture;
  const fs::path part = f.Dir / "resume.part";
  fs::remove(part);
  // The child fetches at its own pace; a slow link is what makes a kill at 90 % possible.
  const std::string url = f.Url(), partText = part.string();
  const char* argv[] = {self, "child", url.c_str(), partText.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) throw std::runtime_error("cannot start the child");
  std::error_code ec;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until && !(fs::exists(part, ec) && fs::file_size(part, ec) >= kModuleSize * 9 / 10))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::uint64_t kept = fs::file_size(part, ec);
  if (kept >= kModuleSize) throw std::runtime_error("the child finished before it was killed");
  f.ResumeBytes = 0;
  ShellDownload(url, part, kept);
  if (fs::file_size(part) != kModuleSize) throw std::runtime_error("the resumed file is not whole");
  std::printf("resume: killed with %.1f %% on disk, resumed from byte %llu\n", 100.0 * static_cast<double>(kept) / kModuleSize,
              static_cast<unsigned long long>(kept));
  return static_cast<double>(f.ResumeBytes.load()) / kModuleSize;
}

// The child: downloads as a slow device would (the loop reads only every
// frame, no idle-time wait), so the parent can catch it at 90 %.
int Child(const std::string& url, const std::string& part) {
  WebRequestSystem system;
  auto request = WebRequest::Get(url);
  request->SetBodyFile(part);
  request->Send(system);
  while (!request->IsDone()) {
    system.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "child") return Child(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  std::printf("download-bench: serving a %zu MB module on 127.0.0.1; shell's download and curl, 5 runs each\n", kModuleSize >> 20);
  Fixture fixture;
  g_Fixture = &fixture;
  benchmark::RunSpecifiedBenchmarks();
  const double ratio = g_BestCurl / g_BestShell;
  std::printf("\nthroughput (best run): shell %.0f MB/s, curl %.0f MB/s, ratio %.2f (target >= 0.90)%s\n",
              kModuleSize / g_BestShell / 1e6, kModuleSize / g_BestCurl / 1e6, ratio, ratio >= 0.9 ? "" : "  MISSED");
  const double again = ResumeAfterKill("/proc/self/exe");
  std::printf("resume after a kill at 90 %%: %.1f %% of the file sent again (target <= 15 %%)%s\n", 100 * again, again <= 0.15 ? "" : "  MISSED");
  benchmark::Shutdown();
  return 0;
}
