// The automaton saved by a rename over the target: whole or not at all.
#include "keywords/atomic_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "keywords/string_match_ex.h"

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, which the comparisons below would report as a difference.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AtomicSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("atomic-save-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(m_dir);
    m_matcher.SetKeywords({u"ab", u"a.c"});
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // Counts the direct entries only, without going into subfolders, so a leftover temporary file
  // next to the target raises the number.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
  }
  fs::path m_dir;
  StringMatchEx m_matcher;
};

TEST_F(AtomicSaveTest, ReplacesTheTargetWholeWithThePlainCreatesMode) {
  const fs::path target = m_dir / "auto.kwa";
  std::ofstream(target) << "previous";
  // Fixes the process-wide mask for the call, so the expected mode does not depend on the
  // environment: 0666 without 022 is 0644. The old mask is put back straight after.
  const mode_t old = ::umask(022);
  SaveAutomatonAtomically(m_matcher, target);
  ::umask(old);
  // Saving to a stream gives the reference bytes for the file.
  std::ostringstream expected;
  m_matcher.Save(expected);
  EXPECT_EQ(ReadFile(target), expected.str());
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
  RemovePendingTemporaryFile();  // nothing pending: nothing removed
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(AtomicSaveTest, AFailureLeavesTheTargetAndNoTemporaryFile) {
  const fs::path target = m_dir / "auto.kwa";
  std::ofstream(target) << "previous";
  // The target is a folder that is not empty: the rename fails last.
  const fs::path folder = m_dir / "folder.kwa";
  // A file cannot be renamed over a folder with content.
  fs::create_directories(folder / "inside");
  try {
    SaveAutomatonAtomically(m_matcher, folder);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(folder.string() + ": cannot replace"), std::string::npos) << e.what();
  }
  EXPECT_THROW(SaveAutomatonAtomically(m_matcher, m_dir / "no" / "such" / "auto.kwa"), std::runtime_error);
  // An unbuilt matcher is a logic error, and the existing target must keep its content.
  EXPECT_THROW(SaveAutomatonAtomically(StringMatchEx(), target), std::logic_error);
  EXPECT_EQ(ReadFile(target), "previous");
  // Just auto.kwa and folder.kwa: every failed save cleaned up after itself.
  EXPECT_EQ(Entries(), 2u);
}

}  // namespace
