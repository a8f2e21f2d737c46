#pragma once
// A real static web server for the update tests: nginx in the foreground
// ("daemon off", one process) on a free port of 127.0.0.1, serving a folder
// as a CDN would, with its own configuration, pid, logs and temporary
// folders in a temporary folder of its own; stopped by the destructor, so a
// failing test stops it too (and it dies with the test process).
//
//   NginxServer nginx(releaseFolder);
//   folder.WriteChannel(nginx.Url(), key);
//
// Range, If-Range and ETag are nginx's own. Throws std::runtime_error when
// nginx is not installed (scripts/setup.sh installs it) or does not start,
// with its error log.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/launcher/launcher_test_support.h"

namespace launcher_test {

class NginxServer {
 public:
  struct Options {
    // Bytes per second for requests without a Range header (0: no limit):
    // a first download crawls, its resumption does not.
    int FirstRequestRate = 0;
    // Bytes per second for every response (nginx's limit_rate; 0: none).
    int LimitRate = 0;
  };
  explicit NginxServer(const fs::path& root) : NginxServer(root, Options{}) {}
  NginxServer(const fs::path& root, Options options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

  struct Access {
    std::string Path;  // the request's path
    int Status = 0;
    std::string Range;  // the Range header, "-" when none
    std::string IfRange;
    std::uint64_t BodyBytes = 0;
  };
  // Every request served so far, in order.
  [[nodiscard]] std::vector<Access> Requests() const;
  [[nodiscard]] int Count(const std::string& path) const;

 private:
  TempDir m_Dir;
  int m_Port = 0;
  int m_Pid = -1;
};

}  // namespace launcher_test
