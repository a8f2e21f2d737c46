// The module download onto a full disk and into a read-only folder: a small
// tmpfs mounted over the data folder (skipped where mounting is not allowed).

#include <gtest/gtest.h>

#include <sys/mount.h>  // Required for: mount, umount2

#include <cerrno>
#include <cstring>

#include "tests/launcher/launch_chain.h"

namespace {

using namespace launcher_test;

constexpr const char* kWriteFailedText = "文件写入失败，请检查存储空间后重试！";

class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Room for the installed module and a little more, not for the newer one.
    const std::string small = "size=" + std::to_string(SampleModule().size() / 1024 + 128) + "k";
    if (::mount("tmpfs", Data().c_str(), "tmpfs", 0, small.c_str()) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    m_Mounted = true;
    // Revision 1 installed; the server offers a revision 2 that does not fit.
    WriteBytes(chain.Folder.ModuleFolder() / "Hotfix.dll", SampleModule());
    WriteText(chain.Folder.ModuleFolder() / "version.txt", "1.3.0.1");
    fs::create_directories(Data() / "saved");
    chain.Server.Set("/Android/version.txt", {200, "1.3.0.2"});
    m_Newer = SampleModule();
    m_Newer.resize(m_Newer.size() + 300'000, 0x5a);
    chain.Server.Set("/Android/Hotfix.dll", m_Newer);
    chain.Folder.WriteChannel(chain.Server.Url());
  }
  void TearDown() override {
    chain.Eng.reset();
    if (m_Mounted) ::umount2(Data().c_str(), MNT_DETACH);
  }
  [[nodiscard]] fs::path Data() const { return chain.Folder.Data(); }
  // Room for both modules and their part file.
  [[nodiscard]] std::string Roomy() const { return "size=" + std::to_string(3 * m_Newer.size() / 1024 + 1024) + "k"; }
  void Remount(const char* options, unsigned long flags = 0) {
    ASSERT_EQ(::mount("tmpfs", Data().c_str(), "tmpfs", MS_REMOUNT | flags, options), 0) << std::strerror(errno);
  }

  // The box says the write failed, the error names `reason`, and revision 1
  // is whole; after `fix` a retry installs revision 2 and starts it.
  void ExpectRefusedThenRecovered(const std::string& reason, const std::function<void()>& fix) {
    chain.Boot();
    ASSERT_TRUE(chain.Settle()) << chain.Dump();
    EXPECT_FALSE(LaunchChain::Started());
    ASSERT_TRUE(chain.BoxShown()) << chain.Dump();
    EXPECT_EQ(chain.BoxText(), kWriteFailedText);
    EXPECT_TRUE(chain.Log.ContainsSubstring(reason)) << chain.Dump();
    EXPECT_TRUE(chain.Log.ContainsSubstring("Hotfix.dll.part")) << "the error names the file:\n" << chain.Dump();
    const fs::path game = chain.Folder.ModuleFolder();
    EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), SampleModule());
    EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.1");

    fix();
    chain.Retry().OnClick().Invoke();
    ASSERT_TRUE(chain.Settle()) << chain.Dump();
    ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
    EXPECT_EQ(ReadBytes(game / "Hotfix.dll"), m_Newer);
    EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.2");
  }

  LaunchChain chain;
  Bytes m_Newer;
  bool m_Mounted = false;
};

TEST_F(SmallDisk, FullDiskKeepsTheInstalledModule) {
  ExpectRefusedThenRecovered("No space left on device", [&] { Remount(Roomy().c_str()); });
  EXPECT_FALSE(fs::exists(chain.Folder.ModuleFolder() / "Hotfix.dll.part")) << "the part that filled the disk is dropped";
}

TEST_F(SmallDisk, ReadOnlyFolderKeepsTheInstalledModule) {
  Remount(nullptr, MS_RDONLY);
  ExpectRefusedThenRecovered("Read-only file system", [&] { Remount(Roomy().c_str()); });
}

}  // namespace
