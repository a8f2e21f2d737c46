/*
 * Runs a real nginx as a child process on a loopback port and reads its access log back for the
 * tests. The constructor writes a configuration into a private temporary folder, forks, and
 * returns once the port accepts connections, so a constructed object can be used at once. The
 * destructor stops and reaps the child. The log format in the configuration and the parser in
 * `Requests` must be changed together.
 */
#include "tests/launcher/nginx_server.h"

#include <fcntl.h>       // Required for: open
#include <netinet/in.h>  // Required for: sockaddr_in
#include <signal.h>      // Required for: kill
#include <sys/prctl.h>   // Required for: PR_SET_PDEATHSIG
#include <sys/socket.h>  // Required for: the free port and the readiness probe
#include <sys/wait.h>    // Required for: waitpid
#include <unistd.h>      // Required for: fork, execv

#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace launcher_test {

namespace {

// Takes the first candidate that exists and is executable by this user.
fs::path NginxBinary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    if (::access(candidate, X_OK) == 0) return candidate;
  throw std::runtime_error("nginx is not installed: the update tests serve their releases with it; run scripts/setup.sh");
}

// Binds to port 0, which lets the kernel pick a port, and reads the number back. The socket is
// closed before returning, so another process can take the port before nginx binds it; the
// constructor retries for that reason.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// A completed connect shows that something listens on the port, not that it is the child just
// started.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NginxServer::NginxServer(const fs::path& root, Options options) {
  const fs::path binary = NginxBinary();
  const fs::path dir = m_Dir.Path();
  // The configuration points nginx's temporary paths here, so it need not write to system folders.
  for (const char* sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi"}) fs::create_directories(dir / sub);
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_Port = FreePort();
    std::ostringstream conf;
    // Without daemon mode and a master process, nginx stays the very process that was forked, so
    // `m_Pid` is the one to signal and wait for.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << (dir / "nginx.pid").string() << ";\n"
         << "error_log " << (dir / "error.log").string() << " info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format update '$uri $status \"$http_range\" \"$http_if_range\" $body_bytes_sent';\n"
         << "  access_log " << (dir / "access.log").string() << " update;\n"
         << "  client_body_temp_path " << (dir / "body").string() << ";\n"
         << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
         << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
         << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
         << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << m_Port << ";\n"
         << "    root " << fs::absolute(root).string() << ";\n";
    if (options.LimitRate > 0) conf << "    limit_rate " << options.LimitRate << ";\n";
    // Applies to requests without a Range header; a range request keeps the server-wide setting. A
    // test can thus slow a first download and let its resumption run faster.
    if (options.FirstRequestRate > 0)
      conf << "    location / { if ($http_range = \"\") { set $limit_rate " << options.FirstRequestRate << "; } }\n";
    conf << "  }\n}\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx reads it.
    std::ofstream(dir / "nginx.conf") << conf.str();

    // Built before the fork because the child must not allocate memory.
    const std::string bin = binary.string(), prefix = dir.string() + "/", confPath = (dir / "nginx.conf").string(),
                      errorLog = (dir / "error.log").string(), output = (dir / "output.log").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start nginx: fork failed");
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The death signal covers only a parent that dies after `prctl`. If it died earlier, the
      // child has already been given another parent and has to leave by itself.
      if (::getppid() != parent) ::_exit(127);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      const char* argv[] = {bin.c_str(), "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", errorLog.c_str(), nullptr};
      ::execv(bin.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    m_Pid = pid;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool exited = false;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      // Asked before the probe: if nginx lost the port to another process, that process would
      // accept the connection too.
      if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
        exited = true;
        break;
      }
      if (Accepts(m_Port)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that exited was already reaped above, and its id may belong to another process by
    // now. One still running after ten seconds is ended here, as a throwing constructor never runs
    // the destructor.
    if (!exited) {
      ::kill(m_Pid, SIGKILL);
      ::waitpid(m_Pid, nullptr, 0);
    }
    m_Pid = -1;
    std::string log;
    // If a log cannot be read, `log` stays empty and the check below throws instead of retrying.
    try {
      log = ReadText(dir / "error.log") + ReadText(dir / "output.log");
    } catch (const std::exception&) {
    }
    // Only a lost port is worth another attempt with a new number; any other failure, or the third
    // lost port, is reported with nginx's own output.
    if (log.find("Address already in use") == std::string::npos || attempt == 2)
      throw std::runtime_error("nginx did not start on 127.0.0.1:" + std::to_string(m_Port) + ":\n" + log);
  }
}

NginxServer::~NginxServer() {
  if (m_Pid <= 0) return;
  ::kill(m_Pid, SIGTERM);
  // Waits up to 300 times 10 ms, about three seconds, for a clean exit before using SIGKILL. The
  // `waitpid` also reaps the child.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(m_Pid, SIGKILL);
  ::waitpid(m_Pid, nullptr, 0);
}

// Parses the whole log anew on every call. nginx writes a line when a request ends, so a transfer
// still under way is not listed; a log that cannot be opened gives an empty result.
std::vector<NginxServer::Access> NginxServer::Requests() const {
  std::vector<Access> all;
  std::ifstream in(m_Dir.Path() / "access.log");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Access a;
    // Follows the order of `log_format`. The two headers are quoted because they may contain
    // spaces; a line such as `/a.dll 206 "bytes=100-" "-" 400` has no If-Range, which nginx logs
    // as a dash.
    fields >> a.Path >> a.Status >> std::quoted(a.Range) >> std::quoted(a.IfRange) >> a.BodyBytes;
    all.push_back(a);
  }
  return all;
}

// Compares with nginx's `$uri`, which is decoded and carries no query string.
int NginxServer::Count(const std::string& path) const {
  int n = 0;
  for (const auto& a : Requests()) n += a.Path == path ? 1 : 0;
  return n;
}

}  // namespace launcher_test
