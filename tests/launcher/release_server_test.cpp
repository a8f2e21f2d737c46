// Releases written by shell-publish's library, served by nginx, taken by a
// real launcher process: patch, compressed copy, whole module, resume with
// nginx's own ranges, rollback, and a publish killed half-way.

#include <gtest/gtest.h>

#include <signal.h>    // Required for: raise(SIGKILL) in the publishing child
#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork

#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/module_patch.h"
#include "launcher/module_signature.h"
#include "launcher/release_publisher.h"
#include "tests/launcher/nginx_server.h"

namespace {

using namespace launcher_test;

Bytes NextModule() { return ReadBytes(BuildDir() / "test_modules/Hotfix_next.dll"); }

// A server folder with revision 1.3.0.1 (the sample) and 1.3.0.2 (the
// sample with one function changed) published, and a device for it. The two
// releases are published once per test program and copied for each test.
class Releases : public ::testing::Test {
 public:
  struct Published {
    ModuleSignature::KeyPair Keys = ModuleSignature::GenerateKeyPair();
    TempDir KeyDir;
    TempDir Server;
  };
  static Published& Template() {
    static Published p;  // removed with its folders at the program's exit
    static const bool done = [] {
      WriteText(p.KeyDir.Path() / "module_sign.key", ModuleSignature::ToHex(p.Keys.SecretKey) + "\n");
      PublishInto(p.Server.Path(), p.KeyDir.Path() / "module_sign.key", "1.3.0.1", BuildDir() / "app/StreamingAssets/Hotfix.dll");
      PublishInto(p.Server.Path(), p.KeyDir.Path() / "module_sign.key", "1.3.0.2", BuildDir() / "test_modules/Hotfix_next.dll");
      return true;
    }();
    (void)done;
    return p;
  }
  static ReleasePublisher::Published PublishInto(const fs::path& folder, const fs::path& key, const std::string& revision,
                                                 const fs::path& module) {
    ReleasePublisher::Options o;
    o.Folder = folder.string();
    o.Module = module.string();
    o.Revision = revision;
    o.KeyFile = key.string();
    o.Level = 1;  // the tests need patches, not the smallest ones
    return ReleasePublisher::Publish(o);
  }

  Releases() : Keys(Template().Keys) {
    fs::copy(Template().KeyDir.Path(), KeyDir.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(Template().Server.Path(), Server.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  ReleasePublisher::Published Publish(const std::string& revision, const fs::path& module) {
    return PublishInto(Server.Path(), KeyDir.Path() / "module_sign.key", revision, module);
  }
  std::string Key() const { return ModuleSignature::ToHex(Keys.PublicKey); }
  fs::path Android() const { return Server.Path() / "Android"; }
  fs::path Game() const { return Folder.ModuleFolder(); }
  // The device holds the sample as revision 1.3.0.1, signed.
  void InstallFirst() {
    const Bytes sample = SampleModule();
    WriteBytes(Game() / "Hotfix.dll", sample);
    WriteBytes(Game() / "Hotfix.dll.sig", ModuleSignature::Sign(sample, Keys.SecretKey));
    WriteText(Game() / "version.txt", "1.3.0.1");
  }

  ModuleSignature::KeyPair Keys;
  TempDir KeyDir;
  TempDir Server;
  AppFolder Folder;
};

struct TakeCase {
  const char* Name;
  bool DeviceHoldsFirst;
  std::function<void(Releases&)> Break;  // changes the server folder
  std::vector<std::string> Fetched;      // release paths requested, in order
  const char* Warning;                   // part of the one warning, empty: none
  int Exit;                              // 0: the new module started; 1: the start stopped at the box
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.Name; }

class TakesARelease : public Releases, public ::testing::WithParamInterface<TakeCase> {};

const std::string kPatch = "/Android/releases/1.3.0.2/patches/1.3.0.1.patch";
const std::string kCompressed = "/Android/releases/1.3.0.2/Hotfix.dll.zst";
const std::string kWhole = "/Android/releases/1.3.0.2/Hotfix.dll";

TEST_P(TakesARelease, ChecksWhatItBuiltAndFallsBackToTheWholeModule) {
  const TakeCase& c = GetParam();
  if (c.DeviceHoldsFirst) InstallFirst();
  if (c.Break) c.Break(*this);
  NginxServer nginx(Server.Path());
  Folder.WriteChannel(nginx.Url(), Key());
  const int status = StartLauncher(Folder, "start");
  const std::string log = LauncherLog(Folder, "start");
  ASSERT_TRUE(ExitedWith(status, c.Exit)) << log;

  std::vector<std::string> fetched;
  for (const auto& a : nginx.Requests())
    if (a.Path.ends_with(".patch") || a.Path.ends_with(".zst") || a.Path.ends_with("Hotfix.dll")) fetched.push_back(a.Path);
  EXPECT_EQ(fetched, c.Fetched) << log;
  int warnings = 0;
  for (std::size_t at = 0; (at = log.find("[warning] ", at)) != std::string::npos; ++at) ++warnings;
  EXPECT_EQ(warnings, *c.Warning ? 1 : 0) << log;
  if (*c.Warning) {
    EXPECT_NE(log.find(c.Warning), std::string::npos) << log;
  }
  if (c.Exit == 0) {
    EXPECT_TRUE(ReadBytes(Game() / "Hotfix.dll") == NextModule());
    EXPECT_EQ(ReadText(Game() / "version.txt"), "1.3.0.2");
    EXPECT_TRUE(ModuleSignature::Verify(NextModule(), ReadBytes(Game() / "Hotfix.dll.sig"), Key()));
    EXPECT_FALSE(fs::exists(Game() / "Hotfix.dll.delta.part"));
  } else {
    EXPECT_TRUE(ReadBytes(Game() / "Hotfix.dll") == SampleModule()) << "the installed module is kept";
    EXPECT_EQ(ReadText(Game() / "version.txt"), "1.3.0.1");
  }
}

// Rewrites the listed size and hash of the patch to those of `bytes`, as a
// server that lies consistently would.
void ReplacePatch(Releases& r, const Bytes& bytes) {
  WriteBytes(r.Android() / "releases/1.3.0.2/patches/1.3.0.1.patch", bytes);
  auto manifest = nlohmann::json::parse(ReadText(r.Android() / "releases/1.3.0.2/manifest.json"));
  manifest["patches"][0]["size"] = bytes.size();
  manifest["patches"][0]["sha256"] = ModulePatch::Sha256(bytes);
  WriteText(r.Android() / "releases/1.3.0.2/manifest.json", manifest.dump());
}

const TakeCase kTakeCases[] = {
    {"InstalledModuleTakesThePatch", true, nullptr, {kPatch}, "", 0},
    {"NoModuleTakesTheCompressedCopy", false, nullptr, {kCompressed}, "", 0},
    {"DamagedPatchFallsBackToTheWholeModule", true,
     [](Releases& r) {
       Bytes patch = ReadBytes(r.Android() / "releases/1.3.0.2/patches/1.3.0.1.patch");
       patch[patch.size() / 2] ^= 0xff;
       WriteBytes(r.Android() / "releases/1.3.0.2/patches/1.3.0.1.patch", patch);
     },
     {kPatch, kWhole}, "is not used (it is not the file the manifest describes)", 0},
    {"PatchThatBuildsAnotherModuleFallsBack", true,
     [](Releases& r) {
       Bytes other = NextModule();
       other.resize(other.size() + 100, 0x5a);
       ReplacePatch(r, ModulePatch::Create(SampleModule(), other, 1));
     },
     {kPatch, kWhole}, "is not used", 0},
    {"PatchThatIsNoZstdDataFallsBack", true, [](Releases& r) { ReplacePatch(r, Bytes(3000, 0x41)); }, {kPatch, kWhole},
     "cannot be applied", 0},
    {"NoManifestIsTheThreeFileFlow", true,
     [](Releases& r) { fs::remove(r.Android() / "releases/1.3.0.2/manifest.json"); }, {"/Android/Hotfix.dll"}, "", 0},
    {"ManifestPathOutOfTheFolderIsTheThreeFileFlow", true,
     [](Releases& r) {
       auto manifest = nlohmann::json::parse(ReadText(r.Android() / "releases/1.3.0.2/manifest.json"));
       manifest["patches"][0]["path"] = "../../../etc/passwd";
       WriteText(r.Android() / "releases/1.3.0.2/manifest.json", manifest.dump());
     },
     {"/Android/Hotfix.dll"}, "patches[0].path: not a plain relative path", 0},
    // Signed with a key the channel does not trust: the patch builds the
    // module the manifest states, yet neither it nor the whole one installs.
    {"ReleaseUnderAnotherKeyNeverInstalls", true,
     [](Releases& r) {
       const auto other = ModuleSignature::GenerateKeyPair();
       for (const char* sig : {"Hotfix.dll.sig", "releases/1.3.0.2/Hotfix.dll.sig"})
         WriteBytes(r.Android() / sig, ModuleSignature::Sign(NextModule(), other.SecretKey));
     },
     {kPatch, kWhole}, "does not match its signature", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, TakesARelease, ::testing::ValuesIn(kTakeCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// A start killed while a delta crawls in (the compressed copy of a 3 MB
// release: what reaches the disk before a kill is whole 1 MiB write
// buffers); the next asks nginx for the rest with the ETag it was given,
// and nginx grants the range.
TEST_F(Releases, KilledDeltaDownloadResumesWithNginxRanges) {
  Bytes big = SampleModule();
  std::uint32_t noise = 12345;
  for (int i = 0; i < 3'000'000; ++i) big.push_back(static_cast<std::uint8_t>((noise = noise * 1103515245u + 12345u) >> 24));
  WriteBytes(KeyDir.Path() / "big.dll", big);
  Publish("1.3.0.3", KeyDir.Path() / "big.dll");
  const std::string delta = "/Android/releases/1.3.0.3/Hotfix.dll.zst";
  const std::uint64_t deltaSize = fs::file_size(Server.Path() / delta.substr(1));
  ASSERT_GT(deltaSize, 2'500'000u) << "random bytes do not compress";
  NginxServer::Options slow;
  slow.FirstRequestRate = 1'000'000;
  NginxServer nginx(Server.Path(), slow);
  Folder.WriteChannel(nginx.Url(), Key());
  const fs::path part = Game() / "Hotfix.dll.delta.part";

  const pid_t pid = SpawnLauncher(Folder, "first");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < until && !(fs::exists(part, ec) && fs::file_size(part, ec) >= (1u << 20)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const std::uint64_t kept = fs::file_size(part, ec);
  ASSERT_GE(kept, 1u << 20) << LauncherLog(Folder, "first");
  ASSERT_LT(kept, deltaSize);

  ASSERT_TRUE(ExitedWith(StartLauncher(Folder, "second"), 0)) << LauncherLog(Folder, "second");
  const std::string log = LauncherLog(Folder, "second");
  const auto requests = nginx.Requests();
  const auto resumed = std::find_if(requests.rbegin(), requests.rend(), [&](const auto& a) { return a.Path == delta; });
  ASSERT_NE(resumed, requests.rend());
  EXPECT_EQ(resumed->Status, 206) << log;
  EXPECT_EQ(resumed->Range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_NE(resumed->IfRange, "-") << "validated by nginx's ETag";
  EXPECT_EQ(resumed->BodyBytes, deltaSize - kept);
  EXPECT_NE(log.find(", resumed at "), std::string::npos) << log;
  EXPECT_NE(log.find("rebuilt the module"), std::string::npos) << log;
  EXPECT_TRUE(ReadBytes(Game() / "Hotfix.dll") == big);
}

// A published revision whose module fails to start: the device rolls back
// to the one it had and does not take that revision again.
TEST_F(Releases, ReleaseThatFailsToStartIsRolledBack) {
  InstallFirst();
  Publish("1.3.0.3", BuildDir() / "test_modules/throwing.so");
  NginxServer nginx(Server.Path());
  Folder.WriteChannel(nginx.Url(), Key());
  ASSERT_TRUE(ExitedWith(StartLauncher(Folder, "first"), 0)) << LauncherLog(Folder, "first");
  const std::string log = LauncherLog(Folder, "first");
  EXPECT_NE(log.find("rolled back to the module kept from before (version 1.3.0.1)"), std::string::npos) << log;
  EXPECT_TRUE(ReadBytes(Game() / "Hotfix.dll") == SampleModule());
  EXPECT_EQ(ReadText(Game() / "version.txt"), "1.3.0.1");
  const int fetchedBefore = static_cast<int>(nginx.Requests().size());
  ASSERT_TRUE(ExitedWith(StartLauncher(Folder, "second"), 0)) << LauncherLog(Folder, "second");
  for (std::size_t i = static_cast<std::size_t>(fetchedBefore); i < nginx.Requests().size(); ++i)
    EXPECT_TRUE(nginx.Requests()[i].Path.ends_with(".txt") || nginx.Requests()[i].Path.ends_with(".json"))
        << nginx.Requests()[i].Path << ": nothing of 1.3.0.3's module again";
}

// 1.3.0.3 rolled out to 40 % of the devices: a device placed below 0.4
// takes it, one above stays on 1.3.0.2 (or is brought up to it).
TEST_F(Releases, StagedRolloutTakesTheDevicesItsFractionPlaces) {
  ReleasePublisher::Options o;
  o.Folder = Server.Path().string();
  o.Module = (BuildDir() / "app/StreamingAssets/Hotfix.dll").string();
  o.Revision = "1.3.0.3";
  o.KeyFile = (KeyDir.Path() / "module_sign.key").string();
  o.Level = 3;
  o.Rollout = 0.4;
  ReleasePublisher::Publish(o);
  NginxServer nginx(Server.Path());
  struct Row {
    const char* DeviceId;  // its place: ffff... 0.208, 0000... 0.519
    bool HoldsSecond;      // the device is at 1.3.0.2, else at 1.3.0.1
    const char* After;
  };
  const Row rows[] = {
      {"ffffffffffffffffffffffffffffffff", false, "1.3.0.3"},
      {"ffffffffffffffffffffffffffffffff", true, "1.3.0.3"},
      {"00000000000000000000000000000000", false, "1.3.0.2"},
      {"00000000000000000000000000000000", true, "1.3.0.2"},
  };
  // Widened to every device, the device held back takes it too.
  const Row widened[] = {{"00000000000000000000000000000000", true, "1.3.0.3"}};
  auto run = [&](const Row& r) {
    AppFolder device;
    const Bytes held = r.HoldsSecond ? NextModule() : SampleModule();
    WriteBytes(device.ModuleFolder() / "Hotfix.dll", held);
    WriteBytes(device.ModuleFolder() / "Hotfix.dll.sig", ModuleSignature::Sign(held, Keys.SecretKey));
    WriteText(device.ModuleFolder() / "version.txt", r.HoldsSecond ? "1.3.0.2" : "1.3.0.1");
    WriteText(device.Data() / "device_id", r.DeviceId);
    device.WriteChannel(nginx.Url(), Key());
    ASSERT_TRUE(ExitedWith(StartLauncher(device, "start"), 0)) << LauncherLog(device, "start");
    EXPECT_EQ(ReadText(device.ModuleFolder() / "version.txt"), r.After) << LauncherLog(device, "start");
    const Bytes expected = std::string(r.After) == "1.3.0.3" ? SampleModule() : NextModule();
    EXPECT_TRUE(ReadBytes(device.ModuleFolder() / "Hotfix.dll") == expected) << LauncherLog(device, "start");
    EXPECT_EQ(ReadText(device.Data() / "device_id"), r.DeviceId);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.DeviceId) + (r.HoldsSecond ? " at 1.3.0.2" : " at 1.3.0.1"));
    run(r);
  }
  ReleasePublisher::SetRollout(Server.Path().string(), 1.0);
  EXPECT_EQ(ReleasePublisher::Verify(Server.Path().string(), Key()), std::vector<std::string>{});
  SCOPED_TRACE("widened to 1");
  run(widened[0]);
}

class InterruptedPublish : public Releases, public ::testing::WithParamInterface<std::string> {};

// A publish of 1.3.0.3 killed after any of its steps: devices still take
// 1.3.0.2 whole and verified, and publishing again completes the release.
TEST_P(InterruptedPublish, LeavesThePreviousReleaseServing) {
  static std::string killAt;
  killAt = GetParam();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ReleasePublisher::SetStepHookForTests([](std::string_view step) {
      if (step == killAt) ::raise(SIGKILL);
    });
    try {
      Publish("1.3.0.3", BuildDir() / "app/StreamingAssets/Hotfix.dll");
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the publish never reached " << killAt;
  EXPECT_EQ(ReadText(Android() / "version.txt"), "1.3.0.2");

  NginxServer nginx(Server.Path());
  Folder.WriteChannel(nginx.Url(), Key());
  ASSERT_TRUE(ExitedWith(StartLauncher(Folder, "device"), 0)) << LauncherLog(Folder, "device");
  EXPECT_TRUE(ReadBytes(Game() / "Hotfix.dll") == NextModule()) << LauncherLog(Folder, "device");
  EXPECT_EQ(ReadText(Game() / "version.txt"), "1.3.0.2");

  Publish("1.3.0.3", BuildDir() / "app/StreamingAssets/Hotfix.dll");
  EXPECT_EQ(ReadText(Android() / "version.txt"), "1.3.0.3");
  EXPECT_EQ(ReleasePublisher::Verify(Server.Path().string(), Key()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedPublish,
                         ::testing::Values("checked", "staged", "release", "Hotfix.pdb", "Hotfix.dll.sig", "Hotfix.dll",
                                           "manifest.json"),
                         [](const auto& row) {
                           std::string name = row.param;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

}  // namespace

