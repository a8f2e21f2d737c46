// Packaged files from the app folder on disk; see the header for the port.
#include "engine/packaged_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

// The path is probed first with the error_code overload, which reports trouble through the type
// instead of throwing; what the probe cannot settle is left to the open further down. Bytes is
// filled only on the way out with Read.
PackagedFileRead ReadPackagedFile(const std::string& path) {
  PackagedFileRead read;
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::directory) {
    read.Status = PackagedFileStatus::Folder;
    read.Error = "it is a folder";
    return read;
  }
  // not_found and none (the probe itself failed) go on to the open, so that its errno supplies the
  // text of Error.
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found &&
      type != std::filesystem::file_type::none) {
    read.Status = PackagedFileStatus::CannotOpen;  // a pipe or a device: its size says nothing
    read.Error = "it is not a regular file";
    return read;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    read.Status = type == std::filesystem::file_type::not_found ? PackagedFileStatus::NoFile : PackagedFileStatus::CannotOpen;
    read.Error = std::strerror(err != 0 ? err : ENOENT);
    return read;
  }
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes;
  if (size > 0) bytes.resize(static_cast<std::size_t>(size));
  // An empty file skips the read and ends as Read with no Bytes. If only 60 of 100 bytes arrive,
  // Error says "read failed after 60 of 100 bytes".
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    read.Status = PackagedFileStatus::ReadFailed;
    read.Error = fmt::format("read failed after {} of {} bytes", in.gcount(), bytes.size());
    return read;
  }
  read.Status = PackagedFileStatus::Read;
  read.Bytes = std::move(bytes);
  return read;
}
