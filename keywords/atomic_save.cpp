/*
 * Saves a matcher through a temporary file beside the target, then renames it into place. The
 * temporary path sits in a process-wide buffer guarded by a flag, so that a signal handler can
 * remove the file. The steps depend on their order: create and record, set the mode, write, flush,
 * close, rename, clear the flag. A failing step after creation goes through one helper that
 * closes, unlinks, clears the flag and throws.
 */
#include "keywords/atomic_save.h"

#include <fcntl.h>     // the temporary file: mkstemp, fchmod, fsync
#include <sys/stat.h>  // umask
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "keywords/base_match_ex.h"

namespace {

// Read by a signal handler: a fixed buffer and a flag, nothing that allocates.
char g_tempPath[4096];
// Nonzero only once g_tempPath holds a complete name, so the handler tests it before touching the
// buffer.
volatile std::sig_atomic_t g_haveTemp = 0;

// SIGINT, SIGTERM and SIGHUP held back while the slot changes.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
    // The former mask is kept and put back by the destructor, so a signal the caller had already
    // blocked stays blocked.
    sigprocmask(SIG_BLOCK, &block, &m_old);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t m_old;
};

}  // namespace

void RemovePendingTemporaryFile() noexcept {
  if (g_haveTemp) ::unlink(g_tempPath);
}

void SaveAutomatonAtomically(const BaseMatchEx& matcher, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  if (!matcher.IsBuilt()) throw std::logic_error("cannot save a keyword matcher that has been neither built nor loaded");
  const std::string name = target.string();
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string pattern = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  if (pattern.size() >= sizeof g_tempPath) throw std::runtime_error(name + ": path too long");
  int fd = -1;
  {
    // mkstemp fills in the XXXXXX inside g_tempPath itself. A signal between creating the file and
    // setting the flag would leave the file behind, hence the hold around both.
    HeldSignals held;
    std::memcpy(g_tempPath, pattern.c_str(), pattern.size() + 1);
    fd = ::mkstemp(g_tempPath);
    if (fd >= 0) g_haveTemp = 1;
  }
  if (fd < 0)
    throw std::runtime_error(name + ": cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno));
  const std::string temp = g_tempPath;
  auto forget = [] {
    HeldSignals held;
    g_haveTemp = 0;
  };
  // Undoes everything and throws; err 0 adds no system reason.
  auto fail = [&](const std::string& what, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    // Cleared after the unlink: a signal in between merely tries to unlink a name that is already
    // gone.
    forget();
    throw std::runtime_error(name + ": " + what + (err ? std::string(": ") + std::strerror(err) : std::string()));
  };
  // mkstemp makes the file 0600; give the result the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) fail("cannot set the mode of the temporary file", errno);
  try {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(std::string("cannot open the temporary file: ") + std::strerror(errno));
    matcher.Save(out);
    // Closing writes out what the stream still buffers, so the test after it also sees a late
    // write error.
    out.close();
    if (!out) throw std::runtime_error("cannot write the temporary file");
  } catch (const std::bad_alloc&) {
    fail("out of memory while saving the automaton", 0);
  } catch (const std::exception& e) {
    fail(std::string("write failed: ") + e.what(), 0);
  }
  // This descriptor and the stream name the same file, so syncing it covers what the stream wrote.
  // It must precede the rename, or a crash could leave the target name on unwritten data.
  if (::fsync(fd) != 0) fail("cannot flush", errno);
  const int closed = ::close(fd);
  // Reset before the result is tested, so that fail does not close the descriptor a second time.
  fd = -1;
  if (closed != 0) fail("cannot close", errno);
  if (std::rename(temp.c_str(), name.c_str()) != 0) fail("cannot replace", errno);
  forget();
}
