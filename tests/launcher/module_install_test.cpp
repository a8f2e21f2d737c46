// The module install against kills: a real launcher process that ends itself
// with SIGKILL right after each step of the install, then the next starts,
// offline and online.

#include "launcher/module_install.h"

#include <gtest/gtest.h>

#include <signal.h>    // Required for: WTERMSIG's SIGKILL
#include <sys/wait.h>  // Required for: WIFSIGNALED of system()

#include <algorithm>

#include "launcher/module_signature.h"
#include "tests/launcher/launcher_test_support.h"

namespace {

using namespace launcher_test;

// A module that differs from the sample yet loads: bytes after everything
// the loader reads.
Bytes Padded(std::size_t padding, std::uint8_t fill) {
  Bytes module = SampleModule();
  module.resize(module.size() + padding, fill);
  return module;
}

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() != ".log") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class KilledInstall : public ::testing::TestWithParam<std::string_view> {};

// Revision 1 is installed and signed; the server offers revision 2. Killed
// after any step, the device holds one whole, signed module with its own
// version: revision 1 up to the version rewrite, revision 2 from there on.
TEST_P(KilledInstall, LeavesOneWholeModuleThatTheNextStartsLoad) {
  const std::string step(GetParam());
  const auto steps = ModuleInstall::kInstallSteps;
  const bool newKept = std::find(steps.begin(), steps.end(), GetParam()) >= std::find(steps.begin(), steps.end(), "version");
  const auto keys = ModuleSignature::GenerateKeyPair();
  const std::string key = ModuleSignature::ToHex(keys.PublicKey);
  const Bytes oldModule = Padded(3000, 0x61), newModule = Padded(5000, 0x62);
  AppFolder folder;
  TestServer server;
  const fs::path game = folder.ModuleFolder();
  WriteBytes(game / "Hotfix.dll", oldModule);
  WriteBytes(game / "Hotfix.dll.sig", ModuleSignature::Sign(oldModule, keys.SecretKey));
  WriteText(game / "version.txt", "1.3.0.1");
  server.Set("/Android/version.txt", {200, "1.3.0.2"});
  server.Set("/Android/Hotfix.dll", newModule);
  server.Set("/Android/Hotfix.dll.sig", ModuleSignature::Sign(newModule, keys.SecretKey));
  folder.WriteChannel(server.Url(), key);

  const int killed = StartLauncher(folder, step, step);
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "never reached " << step << "\n" << LauncherLog(folder, step);

  const Bytes& expected = newKept ? newModule : oldModule;
  const std::string expectedVersion = newKept ? "1.3.0.2" : "1.3.0.1";
  auto expectWhole = [&](const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(fs::exists(game / "Hotfix.dll"));
    EXPECT_TRUE(ReadBytes(game / "Hotfix.dll") == expected) << "the module is the one its version names";
    EXPECT_EQ(ReadText(game / "version.txt"), expectedVersion);
    EXPECT_TRUE(ModuleSignature::Verify(expected, ReadBytes(game / "Hotfix.dll.sig"), key)) << "its own signature";
  };

  // Offline: the check cannot reach the server and stops at the box, with
  // the folder already put right.
  folder.WriteChannel("http://127.0.0.1:1", key);
  EXPECT_TRUE(ExitedWith(StartLauncher(folder, "offline"), 1)) << LauncherLog(folder, "offline");
  expectWhole("after the offline start");

  // Online, the server still at the device's revision: the module folder's
  // copy loads (not the packaged one), with nothing downloaded.
  folder.WriteChannel(server.Url(), key);
  server.Set("/Android/version.txt", {200, expectedVersion});
  const int requestsBefore = server.Count("/Android/Hotfix.dll");
  ASSERT_TRUE(ExitedWith(StartLauncher(folder, "same"), 0)) << LauncherLog(folder, "same");
  const std::string same = LauncherLog(folder, "same");
  EXPECT_NE(same.find("[info] editor\n"), std::string::npos) << same;
  EXPECT_EQ(same.find("not exist Hotfix.dll"), std::string::npos) << same;
  EXPECT_EQ(server.Count("/Android/Hotfix.dll"), requestsBefore);
  expectWhole("after the start at the same revision");

  // Online at revision 2: the device ends on it, and nothing is left over.
  server.Set("/Android/version.txt", {200, "1.3.0.2"});
  ASSERT_TRUE(ExitedWith(StartLauncher(folder, "newer"), 0)) << LauncherLog(folder, "newer");
  EXPECT_TRUE(ReadBytes(game / "Hotfix.dll") == newModule);
  EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0.2");
  EXPECT_EQ(Files(game), (std::vector<std::string>{"Hotfix.dll", "Hotfix.dll.sig", "version.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledInstall, ::testing::ValuesIn(ModuleInstall::kInstallSteps),
                         [](const auto& row) {
                           std::string name(row.param);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
