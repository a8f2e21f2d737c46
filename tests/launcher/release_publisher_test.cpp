#include "launcher/release_publisher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "launcher/module_patch.h"
#include "launcher/module_signature.h"
#include "tests/launcher/launcher_test_support.h"

namespace {

using namespace launcher_test;

// Every file under `root` with its hash: what a refused publish must leave.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Paths are relative to root, so two snapshots compare equal when the same regular files hold
  // the same bytes; directories are not recorded.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ModulePatch::Sha256OfFile(e.path().string());
  return files;
}

// Members are built in the order they are declared, Dir before Keys, so both exist when the
// constructor body writes the key file and publishes. Options gives valid settings for a greater
// revision, and the tests change single fields of them.
class Publisher : public ::testing::Test {
 protected:
  Publisher() : Keys(ModuleSignature::GenerateKeyPair()) {
    WriteText(Dir.Path() / "a.key", ModuleSignature::ToHex(Keys.SecretKey));
    ReleasePublisher::Publish(Options("1.3.0.1"));
  }
  ReleasePublisher::Options Options(const std::string& revision) const {
    ReleasePublisher::Options o;
    o.Folder = (Dir.Path() / "srv").string();
    o.Module = (BuildDir() / "app/StreamingAssets/Hotfix.dll").string();
    o.Revision = revision;
    o.KeyFile = (Dir.Path() / "a.key").string();
    o.Level = 3;
    return o;
  }
  TempDir Dir;
  ModuleSignature::KeyPair Keys;
};

TEST_F(Publisher, RefusesWithAReasonAndWritesNothing) {
  const auto other = ModuleSignature::GenerateKeyPair();
  WriteText(Dir.Path() / "b.key", ModuleSignature::ToHex(other.SecretKey));
  WriteText(Dir.Path() / "garbage.key", "not a key");
  WriteText(Dir.Path() / "not-a-module", "hello");
  WriteText(Dir.Path() / "words.kwa", "words");
  struct Case {
    const char* Name;
    std::function<void(ReleasePublisher::Options&)> Change;
    const char* Message;
  };
  const Case cases[] = {
      {"same revision", [](auto& o) { o.Revision = "1.3.0.1"; }, "is not greater than the published 1.3.0.1"},
      {"older revision", [](auto& o) { o.Revision = "1.3.0.0"; }, "is not greater than the published 1.3.0.1"},
      {"three parts", [](auto& o) { o.Revision = "1.3.0"; }, "needs four parts"},
      {"not a module", [&](auto& o) { o.Module = (Dir.Path() / "not-a-module").string(); }, "fails the module image check"},
      {"not a key", [&](auto& o) { o.KeyFile = (Dir.Path() / "garbage.key").string(); }, "does not hold a secret key"},
      {"another key", [&](auto& o) { o.KeyFile = (Dir.Path() / "b.key").string(); },
       "is not the one the published release 1.3.0.1 is signed with"},
      {"not the channel's key", [&](auto& o) { o.ChannelPublicKey = ModuleSignature::ToHex(other.PublicKey); }, "is not the channel's"},
      {"resource out of the folder", [&](auto& o) { o.Resources = {{"../words.kwa", (Dir.Path() / "words.kwa").string()}}; },
       "is not a plain file name"},
      {"rollout with nothing to hold", [&](auto& o) { o.Folder = (Dir.Path() / "empty").string(); o.Rollout = 0.5; },
       "a staged rollout holds the other devices"},
  };
  // One snapshot serves the whole table, because a refused publish may not alter the folder the
  // next case starts from.
  const auto before = Snapshot(Dir.Path() / "srv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ReleasePublisher::Options o = Options("1.3.0.2");
    c.Change(o);
    try {
      ReleasePublisher::Publish(o);
      ADD_FAILURE() << "published";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      // Even a refusal about keys must not print the secret key.
      EXPECT_EQ(std::string(e.what()).find(ModuleSignature::ToHex(Keys.SecretKey)), std::string::npos);
    }
    EXPECT_EQ(Snapshot(Dir.Path() / "srv"), before);
  }
}

TEST_F(Publisher, VerifyFindsEveryDamagedFile) {
  WriteText(Dir.Path() / "Hotfix.pdb", "debug symbols");
  ReleasePublisher::Options o = Options("1.3.0.2");
  o.Debug = (Dir.Path() / "Hotfix.pdb").string();
  ReleasePublisher::Publish(o);
  const std::string key = ModuleSignature::ToHex(Keys.PublicKey);
  const fs::path android = Dir.Path() / "srv/Android";
  EXPECT_EQ(ReleasePublisher::Verify((Dir.Path() / "srv").string(), key), std::vector<std::string>{});
  EXPECT_EQ(ReadText(android / "version.txt"), "1.3.0.2");
  EXPECT_EQ(ReadText(android / "Hotfix.pdb"), "debug symbols");
  EXPECT_EQ(ReadText(android / "releases/1.3.0.2/Hotfix.pdb"), "debug symbols");
  struct Case {
    const char* Name;
    std::function<void()> Damage;
    const char* Problem;
  };
  const auto other = ModuleSignature::GenerateKeyPair();
  // The base case damages the older release's module, which matters because the patch is built
  // from it. The debug file's replacement is 13 bytes like the original, so only the hash can tell
  // them apart. The last case damages nothing and gives Verify another public key instead.
  const Case cases[] = {
      {"patch", [&] { WriteText(android / "releases/1.3.0.2/patches/1.3.0.1.patch", "x"); }, "1.3.0.1.patch: 1 bytes"},
      {"base", [&] { WriteText(android / "releases/1.3.0.1/Hotfix.dll", "x"); }, "its base"},
      {"top-level module", [&] { WriteText(android / "Hotfix.dll", "x"); }, "is not the manifest's revision"},
      {"version", [&] { WriteText(android / "version.txt", "1.3.0.1"); }, "says 1.3.0.1"},
      {"debug file", [&] { WriteText(android / "releases/1.3.0.2/Hotfix.pdb", "other symbols"); }, "Hotfix.pdb: its SHA-256 is not the manifest's"},
      {"signature under another key", [&] {}, "does not match its signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path copy = Dir.Path() / "copy";
    fs::remove_all(copy);
    fs::copy(Dir.Path() / "srv", copy, fs::copy_options::recursive);
    const fs::path saved = Dir.Path() / "saved";
    fs::remove_all(saved);
    // The damage functions write to fixed paths under srv, so the intact folder is moved aside and
    // the copy takes its name until the case ends.
    fs::rename(Dir.Path() / "srv", saved);
    fs::rename(copy, Dir.Path() / "srv");
    c.Damage();
    const auto problems = ReleasePublisher::Verify((Dir.Path() / "srv").string(),
                                                   std::string(c.Name).starts_with("signature") ? ModuleSignature::ToHex(other.PublicKey) : key);
    // One damaged file may raise several problems, so the expected text is looked for in all of
    // them joined.
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_NE(all.find(c.Problem), std::string::npos) << all;
    fs::remove_all(Dir.Path() / "srv");
    fs::rename(saved, Dir.Path() / "srv");
  }
}

// Runs the publishing program through the shell and gives its exit code and its output, with
// stderr merged into stdout by 2>&1. A program ended by a signal has no exit code and gives -1.
std::pair<int, std::string> RunPublish(const std::string& args) {
  const std::string command = "'" + std::string(SHELL_PUBLISH_EXE) + "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // Reads to end of file before pclose, which closes the pipe and would cut off output still to
  // come.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(Publisher, CommandLineSaysWhatItDidOrWhyNot) {
  const std::string base = "--out '" + (Dir.Path() / "srv").string() + "' --module '" + (BuildDir() / "test_modules/Hotfix_next.dll").string() +
                           "' --key '" + (Dir.Path() / "a.key").string() + "' --level 3";
  // Here --out is followed by another option, which must not be taken as its value. Wrong usage
  // exits with 2, a refused publish with 1.
  const auto [usage, usageText] = RunPublish("--out --module x");
  EXPECT_EQ(usage, 2) << usageText;
  EXPECT_NE(usageText.find("option --out needs a value"), std::string::npos) << usageText;
  const auto [refused, refusedText] = RunPublish(base + " --revision 1.3.0.1");
  EXPECT_EQ(refused, 1);
  EXPECT_NE(refusedText.find("is not greater than the published 1.3.0.1"), std::string::npos) << refusedText;
  const auto [done, doneText] = RunPublish(base + " --revision 1.3.0.2");
  EXPECT_EQ(done, 0) << doneText;
  EXPECT_NE(doneText.find("published 1.3.0.2"), std::string::npos) << doneText;
  EXPECT_NE(doneText.find("patch from 1.3.0.1"), std::string::npos) << doneText;
  const auto [verified, verifyText] = RunPublish("verify '" + (Dir.Path() / "srv").string() + "' --public-key " + ModuleSignature::ToHex(Keys.PublicKey));
  EXPECT_EQ(verified, 0) << verifyText;
  for (const std::string& text : std::vector<std::string>{usageText, refusedText, doneText, verifyText})
    EXPECT_EQ(text.find(ModuleSignature::ToHex(Keys.SecretKey)), std::string::npos) << "the key is never printed";
}

}  // namespace
