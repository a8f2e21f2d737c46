// The one reader of packaged files, on real files of a temporary folder.

#include "engine/packaged_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>  // Required for: mkfifo
#include <unistd.h>    // Required for: getpid

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes a module, an empty file, a folder and a named pipe into a fresh folder, then reads each
// of them, and one absent name, through ReadPackagedFile and compares the status, bytes and error
// text. The process id in the folder's name keeps runs at the same time apart.
TEST(PackagedFile, ReadsWholeFilesAndSaysWhyNot) {
  const fs::path dir = fs::temp_directory_path() / ("packaged-file-test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  // The explicit length 4 keeps the zero byte at index 2, where a plain C string would end after
  // "MZ". The temporary stream closes at the end of the statement, so the bytes are written out
  // before the reads.
  std::ofstream(dir / "module.dll", std::ios::binary) << std::string("MZ\0\xff", 4);
  std::ofstream(dir / "empty.json", std::ios::binary);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    const char* Name;
    PackagedFileStatus Status;
    std::string Bytes;
    std::string Error;
  } cases[] = {
      {"module.dll", PackagedFileStatus::Read, std::string("MZ\0\xff", 4), ""},
      {"empty.json", PackagedFileStatus::Read, "", ""},
      {"absent.dll", PackagedFileStatus::NoFile, "", "No such file or directory"},
      {"folder", PackagedFileStatus::Folder, "", "it is a folder"},
      {"pipe", PackagedFileStatus::CannotOpen, "", "it is not a regular file"},  // never blocks on it
  };
  for (const auto& c : cases) {
    const PackagedFileRead read = ReadPackagedFile((dir / c.Name).string());
    EXPECT_EQ(read.Status, c.Status) << c.Name;
    EXPECT_EQ(std::string(read.Bytes.begin(), read.Bytes.end()), c.Bytes) << c.Name;
    EXPECT_EQ(read.Error, c.Error) << c.Name;
  }
  fs::remove_all(dir);
}

}  // namespace
