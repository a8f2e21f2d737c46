// update-bench: what a typical update costs a device and a publisher, with
// the sample module and the same module with one function changed
// (test_modules/Hotfix_next.dll), served by nginx:
//   - bytes a real `shell` downloads for the update with a patch, against the
//     whole module (target <= 0.10), and the compressed copy's share;
//   - decoding the patch against the installed module, against fetching the
//     whole module at 1 MB/s (nginx limit_rate) with the launcher's request;
//   - publishing a release with patches from 5 earlier releases, against
//     zstd's own command line making the same 5 patches (--patch-from -19).
//
//   update-bench

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/web_request.h"
#include "launcher/local_file.h"
#include "launcher/module_patch.h"
#include "launcher/module_signature.h"
#include "launcher/release_publisher.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Uses the steady clock, so a change of the system time during a run can't distort a measurement.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// nginx in the foreground on a free port, serving `root`.
class Nginx {
 public:
  // A `limitRate` of 0 or less leaves the limit_rate directive out; otherwise it is nginx's limit
  // in bytes per second.
  Nginx(const fs::path& root, const fs::path& dir, int limitRate) : m_Dir(dir) {
    fs::create_directories(dir / "tmp");
    // The port follows from the process id: pid 12345 gives 32345, and the range is 20000 to
    // 39999. Two servers of one process get the same port, so the first must be destroyed before
    // the second starts.
    m_Port = 20000 + static_cast<int>(::getpid() % 20000);
    // With daemon and master_process off, nginx stays the single forked process, so the pid from
    // fork is the one to signal. Sent() parses log format `b`, so the two must change together.
    // Doubled braces are fmt's escape for literal ones. The temporary stream closes at the end of
    // this statement, which puts the whole config on disk before the fork.
    std::ofstream(dir / "nginx.conf") << fmt::format(
        "daemon off; master_process off; pid {0}/nginx.pid; error_log {0}/error.log;\n"
        "events {{ worker_connections 64; }}\n"
        "http {{ log_format b '$uri $status $body_bytes_sent'; access_log {0}/access.log b;\n"
        "  client_body_temp_path {0}/tmp; proxy_temp_path {0}/tmp; fastcgi_temp_path {0}/tmp; uwsgi_temp_path {0}/tmp;"
        " scgi_temp_path {0}/tmp;\n"
        "  server {{ listen 127.0.0.1:{1}; root {2}; {3} }} }}\n",
        dir.string(), m_Port, fs::absolute(root).string(), limitRate > 0 ? fmt::format("limit_rate {};", limitRate) : "");
    // These strings are built before the fork because argv points into them, leaving the child
    // nothing to do but prctl and execv.
    const std::string conf = (dir / "nginx.conf").string(), prefix = dir.string() + "/", err = (dir / "error.log").string();
    m_Pid = ::fork();
    // The child asks the kernel to kill it when its parent dies, so nginx doesn't outlive a
    // benchmark that ends without running the destructor. If execv fails, _exit leaves without
    // running the parent's exit handlers a second time.
    if (m_Pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const char* argv[] = {"/usr/sbin/nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", err.c_str(), nullptr};
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    // The pid file is the sign that nginx is up. The wait gives up after 500 x 10 ms, about 5 s.
    for (int i = 0; i < 500 && !fs::exists(dir / "nginx.pid"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(dir / "nginx.pid")) throw std::runtime_error("nginx did not start (is it installed? scripts/setup.sh)");
  }
  // Waiting for the process to end, not just signalling it, lets a later server take the same
  // port.
  ~Nginx() {
    ::kill(m_Pid, SIGTERM);
    ::waitpid(m_Pid, nullptr, 0);
  }
  std::string Url() const { return fmt::format("http://127.0.0.1:{}", m_Port); }
  // Body bytes per requested path.
  std::vector<std::pair<std::string, std::uint64_t>> Sent() const {
    std::vector<std::pair<std::string, std::uint64_t>> all;
    // Reading stops at the first entry that doesn't fit path, status, bytes; a path with a space
    // in it would end the list early.
    std::ifstream in(m_Dir / "access.log");
    std::string path;
    int status = 0;
    std::uint64_t bytes = 0;
    while (in >> path >> status >> bytes) all.emplace_back(path, bytes);
    return all;
  }

 private:
  fs::path m_Dir;
  int m_Port = 0;
  pid_t m_Pid = -1;
};

// The whole file at `url` as the launcher fetches it; seconds taken.
double Fetch(const std::string& url, const fs::path& to) {
  // The request system is created before the clock starts, so its setup isn't part of the result.
  WebRequestSystem system;
  auto request = WebRequest::Get(url);
  request->SetBodyFile(to.string());
  const auto began = Clock::now();
  request->Send(system);
  // The deadline moves on by a fixed 33 ms per pass instead of being taken from the current time,
  // so the third wait aims at 99 ms after the start and delays don't add up.
  auto frame = Clock::now();
  while (!request->IsDone()) {
    system.Poll();
    frame += std::chrono::milliseconds(33);
    system.Wait(frame);
  }
  // A failed request throws, so a quick error can't pass for a quick download.
  if (request->Result() != WebRequestResult::Success) throw std::runtime_error(url + ": " + request->Error());
  return Seconds(began);
}

int Run(const std::string& command) {
  // std::system returns a wait status, not an exit code. A command ended by a signal gives -1,
  // which callers treat as failure like any other non-zero value.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() try {
  const fs::path build = SHELL_BENCH_BUILD_DIR;
  // The pid keeps the directories of simultaneous runs apart; remove_all clears what an earlier
  // process with the same pid left.
  const fs::path dir = fs::temp_directory_path() / fmt::format("update-bench-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Bytes sample = ReadLocalFile((build / "app/StreamingAssets/Hotfix.dll").string());
  const Bytes next = ReadLocalFile((build / "test_modules/Hotfix_next.dll").string());
  const auto keys = ModuleSignature::GenerateKeyPair();
  // The publisher gets the secret key as a file of hex text, made fresh for each run.
  WriteLocalFile((dir / "k").string(), [&] {
    const std::string hex = ModuleSignature::ToHex(keys.SecretKey);
    return Bytes(hex.begin(), hex.end());
  }());
  const std::string key = ModuleSignature::ToHex(keys.PublicKey);

  // Five earlier releases: the sample, then the sample with a few bytes
  // after it (loadable, each one distinct), then the changed module.
  ReleasePublisher::Options o;
  o.Folder = (dir / "srv").string();
  o.KeyFile = (dir / "k").string();
  std::vector<fs::path> earlier;
  for (int r = 1; r <= 5; ++r) {
    Bytes m = sample;
    // Growing the vector leaves the sample's own bytes alone: release 1 adds nothing, release 2
    // adds 16 bytes of value 2, and release 5 adds 64 bytes of value 5.
    m.resize(m.size() + static_cast<std::size_t>(r - 1) * 16, static_cast<std::uint8_t>(r));
    earlier.push_back(dir / fmt::format("m{}.dll", r));
    WriteLocalFile(earlier.back().string(), m);
    o.Module = earlier.back().string();
    o.Revision = fmt::format("1.3.0.{}", r);
    ReleasePublisher::Publish(o);
  }
  // Only this sixth publish is timed, with the five earlier releases already in the folder.
  o.Module = (build / "test_modules/Hotfix_next.dll").string();
  o.Revision = "1.3.0.6";
  auto began = Clock::now();
  const auto published = ReleasePublisher::Publish(o);
  const double publishSeconds = Seconds(began);
  // Five separate zstd processes, one per base, so their start-up is part of the time. Each
  // overwrites the same peer.patch, since only the duration is used.
  began = Clock::now();
  for (const fs::path& base : earlier)
    if (Run(fmt::format("zstd -q -f -19 --patch-from='{}' '{}' -o '{}' 2>/dev/null", base.string(), o.Module, (dir / "peer.patch").string())) != 0)
      throw std::runtime_error("zstd --patch-from failed");
  const double zstdSeconds = Seconds(began);
  const fs::path android = dir / "srv/Android";
  const std::uint64_t patchBytes = fs::file_size(android / "releases/1.3.0.6/patches/1.3.0.5.patch");
  const std::uint64_t compressedBytes = published.CompressedBytes;

  // A real device on 1.3.0.5 takes 1.3.0.6 from nginx.
  const fs::path app = dir / "app";
  // The device runs from a copy because its channel settings are overwritten below.
  fs::copy(build / "app", app, fs::copy_options::recursive);
  {
    Nginx nginx(dir / "srv", dir / "nginx", 0);
    // The extra brace level makes ChannlList an array with one channel object in it.
    const nlohmann::json channel = {{"CurrChannl", 100},
                                    {"ChannlList", {{{"Channl", 100}, {"ResServerUrl", nginx.Url()}, {"ModulePublicKey", key}}}}};
    std::ofstream(app / "Resources/Config/ChannlSetting.json") << channel.dump();
    const fs::path game = dir / "data/game";
    const Bytes installed = ReadLocalFile(earlier.back().string());
    WriteLocalFile((game / "Hotfix.dll").string(), installed);
    // Signed with the secret half of the key pair whose public half went into the channel
    // settings.
    WriteLocalFile((game / "Hotfix.dll.sig").string(), ModuleSignature::Sign(installed, keys.SecretKey));
    const std::string v = "1.3.0.5";
    WriteLocalFile((game / "version.txt").string(), Bytes(v.begin(), v.end()));
    if (Run(fmt::format("'{}' --app '{}' --data '{}' --quit-after 0 --no-screenshot > '{}' 2>&1", (build / "shell").string(),
                        app.string(), (dir / "data").string(), (dir / "shell.log").string())) != 0)
      throw std::runtime_error("the shell's update failed; see " + (dir / "shell.log").string());
    // A byte-for-byte comparison, so the figures below are printed only for an update that really
    // arrived.
    if (ReadLocalFile((game / "Hotfix.dll").string()) != next) throw std::runtime_error("the device did not end on 1.3.0.6");
    std::uint64_t total = 0, module = 0;
    for (const auto& [path, bytes] : nginx.Sent()) {
      total += bytes;
      // Counts the module in whichever form it travelled. Hotfix.dll.sig matches none of these
      // endings and goes into `total` alone.
      if (path.ends_with(".patch") || path.ends_with(".zst") || path.ends_with("Hotfix.dll")) module += bytes;
    }
    const double size = static_cast<double>(next.size());
    fmt::print("== update: one function of the sample module changed ({} bytes)\n", next.size());
    fmt::print("bytes downloaded by a real shell for the update: {} ({} of them the patch, the rest version.txt, manifest, signature)\n",
               total, module);
    // Uses the patch's size on disk: 40,000 bytes against a module of 1,000,000 would give 0.0400
    // and meet the target.
    fmt::print("  patch / whole module:            {:.4f}   (target <= 0.10: {})\n", static_cast<double>(patchBytes) / size,
               static_cast<double>(patchBytes) / size <= 0.10 ? "met" : "NOT met");
    fmt::print("  everything downloaded / whole:   {:.4f}\n", static_cast<double>(total) / size);
    fmt::print("  compressed copy / whole module:  {:.4f}   (what a device without a known base downloads)\n",
               static_cast<double>(compressedBytes) / size);
  }

  // Decoding the patch against the installed module vs the whole module at 1 MB/s.
  double apply = 1e9;
  // The base is loaded before the loop, so reading it isn't timed.
  const Bytes base = ReadLocalFile(earlier.back().string());
  for (int i = 0; i < 5; ++i) {
    began = Clock::now();
    (void)ModulePatch::ApplyToFile((android / "releases/1.3.0.6/patches/1.3.0.5.patch").string(), &base, (dir / "applied").string(),
                                   next.size());
    // The minimum drops passes slowed by cold caches or other processes.
    apply = std::min(apply, Seconds(began));
  }
  double wholeAt1M = 0, patchAt1M = 0;
  {
    // The unthrottled server went out of scope above, which freed the port. At this rate a module
    // of 500,000 bytes takes roughly 500 ms.
    Nginx slow(dir / "srv", dir / "nginx-slow", 1'000'000);
    wholeAt1M = Fetch(slow.Url() + "/Android/releases/1.3.0.6/Hotfix.dll", dir / "whole.part");
    patchAt1M = Fetch(slow.Url() + "/Android/releases/1.3.0.6/patches/1.3.0.5.patch", dir / "patch.part");
  }
  fmt::print("applying the patch to the installed module: {:.2f} ms (best of 5)\n", apply * 1e3);
  fmt::print("downloading at 1 MB/s (nginx limit_rate): whole module {:.0f} ms, patch {:.0f} ms\n", wholeAt1M * 1e3, patchAt1M * 1e3);
  // For example, 40 ms of download plus 5 ms of applying against 500 ms gives 0.090.
  fmt::print("  patch path (download + apply) / whole download: {:.3f}\n", (patchAt1M + apply) / wholeAt1M);
  fmt::print("  applying alone / whole download:                {:.4f}\n", apply / wholeAt1M);
  fmt::print("publish with 5 patches (level 19, manifest, signatures, compressed copy): {:.2f} s\n", publishSeconds);
  fmt::print("  zstd --patch-from -19 making the same 5 patches:  {:.2f} s; publish / zstd = {:.2f}\n", zstdSeconds,
             publishSeconds / zstdSeconds);
  // Reached only on success; after an error the directory stays, so the shell.log named in the
  // message can still be read.
  fs::remove_all(dir);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "update-bench: %s\n", e.what());
  return 1;
}
