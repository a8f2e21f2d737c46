/*
 * Reads, replaces and removes whole files. WriteLocalFile fills a temporary file beside the target
 * and renames it into place, while ReplaceLocalFile does the sync and rename for a file that
 * already exists. Both sync before the rename; failures throw, except in RemoveLocalFile, which
 * only logs them.
 */
#include "launcher/local_file.h"

#include <fcntl.h>   // Required for: open
#include <unistd.h>  // Required for: write, fsync, close, unlink

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/log.h"

std::vector<std::uint8_t> ReadLocalFile(const std::string& path) {
  // A stream opens a folder and only fails on the first read, with a message
  // that names neither the file nor the fix.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw std::runtime_error("cannot read " + path + ": it is a folder, where a file belongs; remove or rename that folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  // Stream-buffer iterators take the bytes raw, without skipping whitespace; an empty file gives
  // an empty vector.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

namespace {

void CreateParentFolder(const std::string& path) {
  const std::filesystem::path target(path);
  if (!target.has_parent_path()) return;
  std::error_code ec;
  if (std::filesystem::exists(target.parent_path(), ec)) return;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot create folder " + target.parent_path().string() + ": " + ec.message());
}

}  // namespace

void WriteLocalFile(const std::string& path, std::span<const std::uint8_t> data) {
  CreateParentFolder(path);
  const std::string temp = path + ".download";
  // The error number comes in as an argument because the close and unlink calls made on the way
  // out may overwrite errno.
  auto fail = [&](const std::string& what, int error) {
    ::unlink(temp.c_str());
    throw std::runtime_error(what + ": " + std::strerror(error));
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
  std::size_t done = 0;
  // One write may take only part of the data: if 4 of 10 bytes are taken, the next call starts at
  // byte 4 with 6 left. Empty data skips the loop and leaves an empty file.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      fail("cannot write " + temp, error);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a power loss could leave the final name on
  // incomplete contents.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail("cannot write " + temp, error);
  }
  if (::close(fd) != 0) fail("cannot write " + temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace " + path, errno);
}

void ReplaceLocalFile(const std::string& from, const std::string& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + from + ": " + std::strerror(errno));
  // A read-only descriptor is enough for fsync. On failure `from` stays in place, unlike the
  // temporary file of WriteLocalFile.
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) throw std::runtime_error("cannot write " + from + ": " + std::strerror(error));
  if (::rename(from.c_str(), to.c_str()) != 0) throw std::runtime_error("cannot replace " + to + ": " + std::strerror(errno));
}

void RemoveLocalFile(const std::string& path) noexcept {
  try {
    std::error_code ec;
    // For a missing file, remove returns false with no error set, so nothing is logged.
    if (!std::filesystem::remove(path, ec) && ec) Log::Warning("cannot remove " + path + ": " + ec.message());
  } catch (...) {
  }
}
