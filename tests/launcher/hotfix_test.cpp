/*
 * Runs the module loader by itself and compares its log, line by line where the order matters. The
 * fixture writes a channel, boots the scene and starts LoadRelode as a task on the App, then ticks
 * until the module has started or the message box is up. The tests vary what lies in the module
 * folder, the packaged folder and the metadata images beforehand. Together they fix which copy is
 * loaded, when a signature is asked for, and which failures end the load.
 */
#include "launcher/hotfix.h"

#include <gtest/gtest.h>

#include "engine/hot_update_runtime.h"
#include "launcher/module_signature.h"
#include "tests/launcher/launch_chain.h"

// The loader on its own: the scene is booted (for App::Instance() and the
// message box) but never ticked up to the five-second check.

namespace {

using namespace launcher_test;

// Tests prepare the files first, then call Boot, then Load. googletest builds a new fixture for
// each test, so the folders, server and log in chain are not shared between tests.
class HotfixLoader : public ::testing::Test {
 protected:
  // The channel is written here because it needs the port of the running server. An empty key
  // gives a channel that allows unsigned modules. The one tick is needed because Load starts its
  // task on App::Instance().
  void Boot(const std::string& key = "", bool mobile = true) {
    chain.Folder.WriteChannel(chain.Server.Url(), key);
    chain.Boot(mobile);
    TickFrames(*chain.Eng, 1);  // App starts and becomes App::Instance()
    ASSERT_TRUE(App::Instance());
  }
  // True means that the load came to an end, well or badly, so a test still has to ask Started()
  // or BoxShown(). Clearing the log first leaves just the lines of this load, which lets tests
  // count them by index.
  bool Load() {
    chain.Log.Clear();
    App::Instance()->StartTask(App::Hotfix().LoadRelode());
    return TickUntil(*chain.Eng, [&] { return LaunchChain::Started() || chain.BoxShown(); }, 0.01, 500);
  }
  // The log from the module bytes on: the ten supplements, then the load.
  std::vector<std::string> LoadLines(const std::string& first) const {
    // The caller supplies the first line because it depends on where the module bytes came from.
    std::vector<std::string> lines{first};
    for (const auto& file : Hotfix::kAotMetaAssemblyFiles)
      lines.push_back("LoadMetadataForAOTAssembly:" + std::string(file) + ". ret:0");
    lines.push_back("当前使用的是 Hotvane");
    lines.push_back("Launch.Start");
    lines.push_back(kChatScreenLine);
    // SteadyTexts() replaces measured durations with "#", so the expected text does the same.
    lines.push_back("module loaded: Hotfix started in # s");
    return lines;
  }

  LaunchChain chain;
};

TEST_F(HotfixLoader, ModuleFolderCopyWinsOverThePackagedOne) {
  WriteBytes(chain.Folder.ModuleFolder() / "Hotfix.dll", SampleModule());
  fs::remove(chain.Folder.App() / "StreamingAssets/Hotfix.dll");  // a packaged read would fail
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  const std::string module = chain.Folder.Data().string() + "/game/Hotfix.dll";
  // Four lines go in front of "editor", at indexes 0 to 3: the channel is read and the unsigned
  // copy is reported before the module folder's bytes are taken.
  std::vector<std::string> expected = LoadLines("editor");
  expected.insert(expected.begin(), "m_ChannlSetting1");
  expected.insert(expected.begin() + 1, "m_ChannlData:" + chain.Server.Url());
  expected.insert(expected.begin() + 2, "m_ChannlData:AndLocal");
  expected.insert(expected.begin() + 3, module + " is not verified: the channel has no ModulePublicKey and allows unsigned modules");
  EXPECT_EQ(chain.SteadyTexts(), expected) << chain.Dump();
  // With the packaged module gone, an attempt to read it would show up here as an error.
  for (const auto& line : chain.Log.Lines()) EXPECT_NE(line.Level, LogLevel::Error) << line.Text;
}

TEST_F(HotfixLoader, PackagedCopyIsUsedWithItsErrorLine) {
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  // The empty module folder costs one error line, then the load carries on. The channel lines seen
  // with a module-folder copy are absent from this list.
  std::vector<std::string> expected = LoadLines(chain.Folder.Data().string() + "/game/ not exist Hotfix.dll");
  EXPECT_EQ(chain.SteadyTexts(), expected) << chain.Dump();
  EXPECT_EQ(chain.Log.Lines().front().Level, LogLevel::Error);
}

TEST_F(HotfixLoader, MissingPackagedCopyReachesTheRuntimeAndShowsTheBox) {
  fs::remove(chain.Folder.App() / "StreamingAssets/Hotfix.dll");
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_TRUE(chain.BoxShown());
  EXPECT_EQ(chain.BoxText(), "游戏加载失败，请重试！");
  const auto lines = chain.Log.Lines();
  // Guards the indexes below: 0 is the reader's error, 1 the missing module-folder copy, 2 to 11
  // the ten supplements, 12 the runtime line and 13 its error.
  ASSERT_GE(lines.size(), 14u) << chain.Dump();
  EXPECT_EQ(lines[0].Level, LogLevel::Error);
  EXPECT_NE(lines[0].Text.find("Hotfix.dll"), std::string::npos) << "the reader's error names the file";
  EXPECT_EQ(lines[1], (LogCapture::Line{LogLevel::Error, chain.Folder.Data().string() + "/game/ not exist Hotfix.dll"}));
  EXPECT_EQ(lines[12].Text, "当前使用的是 Hotvane");
  EXPECT_EQ(lines[13].Level, LogLevel::Error) << "the runtime's load error";
}

TEST_F(HotfixLoader, MissingMetadataImageStopsBeforeTheRest) {
  fs::remove(chain.Folder.App() / "Resources/Android/Base.dll");
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_TRUE(chain.BoxShown());
  const auto texts = chain.Log.Texts();
  // One line for the empty module folder, four supplements, then the error for Base.dll, the fifth
  // image. An absent image ends the load, unlike a present one with bad content, which
  // FailedSupplementIsLoggedAndTheNextImageFollows covers.
  ASSERT_EQ(texts.size(), 6u) << chain.Dump();
  EXPECT_EQ(texts[4], "LoadMetadataForAOTAssembly:Assembly-Vellum.dll. ret:0");
  EXPECT_NE(texts[5].find("Android/Base.dll"), std::string::npos) << texts[5];
}

TEST_F(HotfixLoader, SignedChannelRefusesATamperedModuleFolderCopy) {
  auto keys = ModuleSignature::GenerateKeyPair();
  Bytes module = SampleModule();
  const fs::path game = chain.Folder.ModuleFolder();
  // The signature is made from the intact bytes, before the change below.
  WriteBytes(game / "Hotfix.dll.sig", ModuleSignature::Sign(module, keys.SecretKey));
  // Flips the lowest bit of one byte, so the length stays the same and the signature alone can
  // reveal the change.
  module[module.size() / 3] ^= 1;
  WriteBytes(game / "Hotfix.dll", module);
  Boot(ModuleSignature::ToHex(keys.PublicKey));
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_TRUE(chain.BoxShown());
  EXPECT_TRUE(chain.Log.ContainsSubstring("does not match its signature")) << chain.Dump();
  // The refusal comes before the runtime is tried.
  EXPECT_FALSE(chain.Log.Contains("当前使用的是 Hotvane"));

  // Once the copy matches again (as a retried download leaves it), it loads.
  WriteBytes(game / "Hotfix.dll", SampleModule());
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_TRUE(LaunchChain::Started()) << chain.Dump();
}

TEST_F(HotfixLoader, QuitReachesTheModuleOnlyOnceLoadedAndDestroyNever) {
  Boot();
  chain.Log.Clear();
  App::Hotfix().OnApplicationQuit();  // nothing loaded yet: nothing called
  EXPECT_TRUE(chain.Log.Texts().empty());
  ASSERT_TRUE(Load()) << chain.Dump();
  chain.Log.Clear();
  chain.Eng->Quit();
  App::Hotfix().OnApplicationQuit();
  // Two pairs of lines: one from the engine's quit, which reaches the loader through the App, and
  // one from the direct call. The loader does not hold back a second quit.
  EXPECT_EQ(chain.Log.Texts(), (std::vector<std::string>{"Launch.OnApplicationQuit", kGoodbyeLine, "Launch.OnApplicationQuit", kGoodbyeLine}));
  chain.Log.Clear();
  SceneObject::Destroy(SceneObject::Find("App"));
  App::Hotfix().OnDestroy();
  // Neither destroying the App object nor calling OnDestroy directly produces a line from the
  // module.
  EXPECT_TRUE(chain.Log.Texts().empty()) << chain.Dump();
}

TEST_F(HotfixLoader, ModuleThatCannotStartIsLoggedAndShowsTheBox) {
  WriteBytes(chain.Folder.ModuleFolder() / "Hotfix.dll", ReadBytes(BuildDir() / "test_modules/throwing.so"));
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_EQ(chain.BoxText(), "游戏加载失败，请重试！");
  const auto lines = chain.Log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().Level, LogLevel::Error);
  // The exception text from the module's Start has to survive into the log, since the box shows
  // the same general message as for other failures.
  EXPECT_NE(lines.back().Text.find("Start failed on purpose"), std::string::npos) << chain.Dump();

  // The module stays loaded, so the quit reaches it and its failure is logged.
  chain.Log.Clear();
  chain.Eng->Quit();
  // Exactly one line: the failing quit hook is logged once and its exception does not leave
  // Quit().
  ASSERT_EQ(chain.Log.Lines().size(), 1u) << chain.Dump();
  EXPECT_EQ(chain.Log.Lines()[0].Level, LogLevel::Error);
}

// A module-folder copy that cannot load (cut short, or built for the other
// processor) must not stop every start: it is named, removed, and the
// packaged module runs.
struct UnloadableCopy {
  const char* Name;
  Bytes (*Make)();  // empty: this build has no such image
  const char* Why;  // what the log names
};
#if defined(__aarch64__)
// The text names the module's processor first and this shell's second, so each build expects the
// reverse of the other.
#define SHELL_OTHER_PROCESSOR_WHY "is not loadable: the module is for x86-64, this shell runs on aarch64"
#else
#define SHELL_OTHER_PROCESSOR_WHY "is not loadable: the module is for aarch64, this shell runs on x86-64"
#endif
const UnloadableCopy kUnloadableCopies[] = {
    {"CutShort",
     [] {
       const Bytes sample = SampleModule();
       // The expected log text quotes this length, so the two numbers have to change together.
       return Bytes(sample.begin(), sample.begin() + 6000);  // inside the code segment
     },
     "is not loadable: it ends at byte 6000"},
    {"ForTheOtherProcessor",
     [] { return std::string(SHELL_OTHER_PROCESSOR_MODULE).empty() ? Bytes{} : ReadBytes(SHELL_OTHER_PROCESSOR_MODULE); },
     SHELL_OTHER_PROCESSOR_WHY},
};

// Adds a parameter to the fixture, so both kinds of bad copy go through the same steps and
// expectations.
class UnloadableModuleCopy : public HotfixLoader, public ::testing::WithParamInterface<UnloadableCopy> {};

TEST_P(UnloadableModuleCopy, GivesWayToThePackagedOne) {
  const Bytes copy = GetParam().Make();
  if (copy.empty()) GTEST_SKIP() << "the build has no test module for the other processor (no cross compiler found)";
  const fs::path game = chain.Folder.ModuleFolder();
  WriteBytes(game / "Hotfix.dll", copy);
  // The fourth part is the downloaded revision. Once the copy is removed, the file must fall back
  // to "1.3.0", the app's own version, or the next check would take revision 4 as still installed.
  WriteText(game / "version.txt", "1.3.0.4");
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  ASSERT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_FALSE(chain.BoxShown());
  EXPECT_TRUE(chain.Log.ContainsSubstring(GetParam().Why)) << chain.Dump();
  EXPECT_TRUE(chain.Log.ContainsSubstring("Hotfix.dll is damaged and was removed")) << chain.Dump();
  // The bad copy must fail before its Start could run, leaving the packaged module's start as the
  // single one.
  EXPECT_EQ(chain.CountLines("Launch.Start"), 1);
  EXPECT_FALSE(fs::exists(game / "Hotfix.dll"));
  EXPECT_EQ(ReadText(game / "version.txt"), "1.3.0") << "the next check downloads the server's revision";
}

// The row's Name becomes part of the test name, where googletest accepts letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Copies, UnloadableModuleCopy, ::testing::ValuesIn(kUnloadableCopies),
                         [](const auto& copy) { return std::string(copy.param.Name); });

TEST_F(HotfixLoader, BytesThatAreNoModuleInThePackagedFolderShowTheBox) {
  // On a desktop run the module folder is the packaged folder: nothing to fall back to.
  WriteText(chain.Folder.ModuleFolder(false) / "Hotfix.dll", "MZ this is not a module");
  Boot("", /*mobile=*/false);
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_FALSE(LaunchChain::Started());
  EXPECT_TRUE(chain.BoxShown());
  const auto texts = chain.Log.Texts();
  auto hotvane = std::find(texts.begin(), texts.end(), "当前使用的是 Hotvane");
  ASSERT_NE(hotvane, texts.end()) << chain.Dump();
  // Counts from the attempt to the end: the attempt line itself and one error. A second attempt or
  // a removal message would make it more.
  ASSERT_EQ(texts.end() - hotvane, 2) << "one error line after the attempt:\n" << chain.Dump();
  EXPECT_EQ(chain.Log.Lines().back().Level, LogLevel::Error);
  // The packaged file stays, as no other copy could take its place.
  EXPECT_TRUE(fs::exists(chain.Folder.ModuleFolder(false) / "Hotfix.dll"));
}

TEST_F(HotfixLoader, AFolderWhereTheModuleBelongsIsNamed) {
  fs::create_directories(chain.Folder.ModuleFolder() / "Hotfix.dll");
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  // Unlike a damaged file, a folder does not give way to the packaged module: the load ends at the
  // box.
  EXPECT_TRUE(chain.BoxShown());
  EXPECT_TRUE(chain.Log.ContainsSubstring("Hotfix.dll: it is a folder, where a file belongs")) << chain.Dump();
}

TEST_F(HotfixLoader, FailedSupplementIsLoggedAndTheNextImageFollows) {
  WriteText(chain.Folder.App() / "Resources/Android/System.dll", "not a metadata image");
  Boot();
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_TRUE(LaunchChain::Started()) << chain.Dump();
  const auto texts = chain.Log.Texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[1], "LoadMetadataForAOTAssembly:mscorlib.dll. ret:0");
  // Index 0 is the line about the empty module folder, so the images start at 1. The bad image
  // reports its status in place of 0, and System.Core.dll still follows.
  EXPECT_EQ(texts[2], "LoadMetadataForAOTAssembly:System.dll. ret:" + std::to_string(MetadataStatus::BadImage));
  EXPECT_EQ(texts[3], "LoadMetadataForAOTAssembly:System.Core.dll. ret:0");
}

TEST_F(HotfixLoader, SignedDesktopRunTrustsThePackagedCopyButNotAMismatch) {
  auto keys = ModuleSignature::GenerateKeyPair();
  Boot(ModuleSignature::ToHex(keys.PublicKey), /*mobile=*/false);
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_TRUE(LaunchChain::Started()) << chain.Dump();
  EXPECT_TRUE(chain.Log.Contains("editor"));
  // A desktop run with a key but no signature file loads without even a warning.
  for (const auto& line : chain.Log.Lines()) EXPECT_EQ(line.Level, LogLevel::Info) << line.Text;

  // A signature beside it must match, as after a signed download.
  WriteBytes(chain.Folder.ModuleFolder(false) / "Hotfix.dll.sig", ModuleSignature::Sign({1, 2, 3}, keys.SecretKey));
  // The signature now present is made with the right key but over the bytes 1, 2, 3, so it is the
  // content that fails to match, not the key.
  ASSERT_TRUE(Load()) << chain.Dump();
  EXPECT_TRUE(chain.BoxShown());
  EXPECT_TRUE(chain.Log.ContainsSubstring("does not match its signature")) << chain.Dump();
}

}  // namespace
