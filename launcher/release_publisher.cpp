/*
 * Publishes a signed module into the "Android" folder of a release tree, changes the fraction of a
 * staged rollout, and checks what such a folder holds. Publish runs its checks, builds the release
 * in a hidden staging folder, renames it into releases/, describes it in a manifest and then
 * switches the top-level names, ending with version.txt. Later runs read those releases back as
 * patch bases and as the rollout's previous release. SetRollout rewrites the manifest alone;
 * Verify compares the disk with the manifest. The step hook is the one state shared in memory; the
 * rest lives in the folder.
 */
#include "launcher/release_publisher.h"

#include <unistd.h>  // Required for: link, getpid

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>
#include <sodium.h>

#include "engine/hot_update_runtime.h"
#include "launcher/local_file.h"
#include "launcher/module_patch.h"
#include "launcher/module_signature.h"
#include "launcher/release_manifest.h"
#include "launcher/version.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared by the whole process. A hook that throws stops Publish at that step and leaves the folder
// as an interrupted run would.
ReleasePublisher::StepHook g_Hook = nullptr;

void Reached(std::string_view step) {
  if (g_Hook) g_Hook(step);
}

[[noreturn]] void Refuse(const std::string& why) { throw std::invalid_argument(why); }

std::string TextOf(const Bytes& b) { return {b.begin(), b.end()}; }

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A is later than B for a device: a higher Major.Minor, or the same and a higher Revision.
bool Later(const Version& a, const Version& b) {
  if (a.Major() != b.Major()) return a.Major() > b.Major();
  if (a.Minor() != b.Minor()) return a.Minor() > b.Minor();
  return a.Revision() > b.Revision();
}

void WriteSynced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // Creates the parent here so that Publish can write into "patches" and "res" without making
  // those folders first.
  fs::create_directories(path.parent_path());
  WriteLocalFile(path.string(), bytes);  // beside it, synced, renamed
}

// Puts a copy of `from` at `to` by one rename: a hard link beside `to` where
// the folder allows it, a synced copy otherwise.
void PlaceByRename(const fs::path& from, const fs::path& to) {
  // The temporary name sits in the target's own folder so that the final rename stays on one file
  // system. "Hotfix.dll" goes through ".Hotfix.dll.publish".
  const fs::path temp = to.parent_path() / ("." + to.filename().string() + ".publish");
  std::error_code ec;
  // link fails when its target exists, so a leftover from an interrupted run must go first. The
  // error code is ignored because usually there is nothing to remove.
  fs::remove(temp, ec);
  if (::link(from.c_str(), temp.c_str()) != 0) {
    WriteSynced(temp, ReadLocalFile(from.string()));
  }
  ReplaceLocalFile(temp.string(), to.string());
}

ReleaseManifest::File Describe(const fs::path& platform, const fs::path& file) {
  ReleaseManifest::File f;
  f.Path = fs::relative(file, platform).generic_string();
  f.Size = fs::file_size(file);
  f.Sha256 = ModulePatch::Sha256OfFile(file.string());
  return f;
}

// The published releases of releases/ (named by their revision), oldest first.
std::vector<Version> Releases(const fs::path& platform) {
  std::vector<Version> found;
  std::error_code ec;
  // The error_code forms make a missing releases/ folder, as on a first publish, an empty list
  // instead of an exception.
  for (fs::directory_iterator it(platform / "releases", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory()) continue;
    try {
      const Version v = Version::Parse(it->path().filename().string());
      // The name must match the version's own spelling because callers rebuild the folder's path
      // from ToString. Folders without a module are passed over, as they could serve neither as a
      // patch base nor as a previous release.
      if (v.Revision() >= 0 && v.ToString() == it->path().filename().string() && fs::exists(it->path() / "Hotfix.dll")) found.push_back(v);
    } catch (const std::invalid_argument&) {
    }
  }
  // The arguments are swapped on purpose: Later(b, a) sorts ascending, and Publish walks the list
  // from its end to meet the newest first.
  std::sort(found.begin(), found.end(), [](const Version& a, const Version& b) { return Later(b, a); });
  return found;
}

Bytes SecretKey(const std::string& path) {
  Bytes key;
  try {
    // Trimming lets the key file end in a line break. An unreadable file and bad hex end in the
    // same refusal, while a wrong length gets its own message below.
    key = ModuleSignature::FromHex(Trimmed(TextOf(ReadLocalFile(path))));
  } catch (const std::exception&) {
    Refuse("the key file " + path + " does not hold a secret key in hex (shell_module_sign's module_sign.key)");
  }
  if (key.size() != crypto_sign_SECRETKEYBYTES)
    Refuse("the key file " + path + " does not hold a secret key: " + std::to_string(key.size()) + " bytes, not " +
           std::to_string(crypto_sign_SECRETKEYBYTES));
  return key;
}

std::string PublicHalf(const Bytes& secret) {
  Bytes pub(crypto_sign_PUBLICKEYBYTES);
  // An Ed25519 secret key in libsodium's form carries its public key, so no second file is needed
  // to learn which key is signing.
  crypto_sign_ed25519_sk_to_pk(pub.data(), secret.data());
  return ModuleSignature::ToHex(pub);
}

}  // namespace

void ReleasePublisher::SetStepHookForTests(StepHook hook) noexcept { g_Hook = hook; }

ReleasePublisher::Published ReleasePublisher::Publish(const Options& o) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. It has to run before the key and signature work below.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  const fs::path platform = fs::path(o.Folder) / "Android";

  // Everything that can refuse comes before the first write.
  Version revision;
  try {
    revision = Version::Parse(o.Revision);
  } catch (const std::invalid_argument& e) {
    Refuse(std::string("--revision: ") + e.what());
  }
  if (revision.Revision() < 0) Refuse("--revision " + o.Revision + " needs four parts (Major.Minor.Build.Revision)");
  std::optional<Version> published;
  if (fs::exists(platform / "version.txt")) {
    const std::string text = TextOf(ReadLocalFile((platform / "version.txt").string()));
    try {
      published = Version::Parse(text);
    } catch (const std::invalid_argument&) {
      Refuse((platform / "version.txt").string() + " does not hold a version; fix or remove it");
    }
    // An equal revision is refused too. A run that stopped before version.txt was written can be
    // repeated with the same revision, since the file still names the older one.
    if (!Later(revision, *published))
      Refuse("revision " + revision.ToString() + " is not greater than the published " + published->ToString() +
             ": a device would never take it; publish a higher revision");
  }
  const Bytes module = ReadLocalFile(o.Module);
  try {
    HotUpdateRuntime::CheckModuleImage(module);
  } catch (const std::exception& e) {
    Refuse("the module " + o.Module + " fails the module image check: " + e.what());
  }
  const Bytes secret = SecretKey(o.KeyFile);
  const std::string publicKey = PublicHalf(secret);
  // A given channel key takes precedence and the published signature is not consulted, which is
  // what makes a change of keys possible. Without it, the key must verify the release that
  // version.txt names.
  if (!o.ChannelPublicKey.empty()) {
    std::string wanted = o.ChannelPublicKey;
    // Lowered so that a key given in capitals still matches; the unsigned char parameter keeps
    // std::tolower within its defined range.
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (wanted != publicKey)
      Refuse("the key in " + o.KeyFile + " is not the channel's: its public key is " + publicKey + ", the channel's ModulePublicKey " +
             wanted + "; devices would refuse every module signed with it");
  } else if (published && fs::exists(platform / "releases" / published->ToString() / "Hotfix.dll.sig")) {
    // The release's own copies: the top-level pair may be half-way through
    // an interrupted publish.
    const fs::path held = platform / "releases" / published->ToString();
    if (!ModuleSignature::Verify(ReadLocalFile((held / "Hotfix.dll").string()), ReadLocalFile((held / "Hotfix.dll.sig").string()),
                                 publicKey))
      Refuse("the key in " + o.KeyFile + " is not the one the published release " + published->ToString() +
             " is signed with (its public key is " + publicKey +
             "); devices would refuse every module signed with it; give the channel's key with --public-key to change keys");
  }
  for (const auto& [name, file] : o.Resources) {
    if (!ReleaseManifest::IsSafeName(name))
      Refuse("resource name \"" + name + "\" is not a plain file name (letters, digits, \".\", \"_\", \"-\", not starting with \".\")");
    if (!fs::is_regular_file(file)) Refuse("resource " + name + ": " + file + " is not a file");
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (o.Rollout && !(*o.Rollout >= 0 && *o.Rollout <= 1)) Refuse("--rollout must be a fraction from 0 to 1");
  const std::vector<Version> releases = Releases(platform);
  std::optional<Version> previous;
  // version.txt may name a revision that has no folder under releases/. `previous` then stays
  // empty, because a rollout needs that folder's files to point the other devices at.
  if (published && std::any_of(releases.begin(), releases.end(), [&](const Version& v) { return v == *published; })) previous = published;
  if (o.Rollout && !previous)
    Refuse("a staged rollout holds the other devices on the published release, and there is none in " + platform.string() +
           "/releases; publish the first release without --rollout");
  if (o.Patches < 0) Refuse("--patches must be 0 or more");
  Reached("checked");

  // releases/<rev>, written whole under a hidden name.
  const std::string rev = revision.ToString();
  const fs::path staging = platform / fmt::format(".staging-{}-{}", rev, ::getpid());
  fs::remove_all(staging);
  fs::create_directories(staging);
  ReleaseManifest manifest;
  manifest.Revision = rev;
  Published result;
  result.Revision = rev;
  result.ModuleBytes = module.size();
  WriteSynced(staging / "Hotfix.dll", module);
  WriteSynced(staging / "Hotfix.dll.sig", ModuleSignature::Sign(module, secret));
  if (!o.Debug.empty()) WriteSynced(staging / "Hotfix.pdb", ReadLocalFile(o.Debug));
  const Bytes compressed = ModulePatch::Compress(module, o.Level);
  result.CompressedBytes = compressed.size();
  WriteSynced(staging / "Hotfix.dll.zst", compressed);
  std::vector<Version> bases;
  for (auto it = releases.rbegin(); it != releases.rend() && static_cast<int>(bases.size()) < o.Patches; ++it)
    if (it->Major() == revision.Major() && it->Minor() == revision.Minor() && Later(revision, *it)) bases.push_back(*it);
  for (const Version& base : bases) {
    const Bytes baseModule = ReadLocalFile((platform / "releases" / base.ToString() / "Hotfix.dll").string());
    Bytes patch;
    try {
      patch = ModulePatch::Create(baseModule, module, o.Level);
    } catch (const std::invalid_argument&) {
      // The base stays in `bases` without a patch file, and no older release takes its place; the
      // manifest loop below skips it by looking for the file.
      continue;  // too large to patch: devices on that base take the compressed copy
    }
    WriteSynced(staging / "patches" / (base.ToString() + ".patch"), patch);
    result.Patches.emplace_back(base.ToString(), patch.size());
  }
  for (const auto& [name, file] : o.Resources) {
    const Bytes data = ReadLocalFile(file);
    WriteSynced(staging / "res" / name, data);
    WriteSynced(staging / "res" / (name + ".sig"), ModuleSignature::Sign(data, secret));
  }
  Reached("staged");
  const fs::path release = platform / "releases" / rev;
  // A rename cannot replace a folder that still has files in it, so the leftover has to go first.
  fs::remove_all(release);  // a publish of this revision that never reached version.txt
  fs::create_directories(release.parent_path());
  fs::rename(staging, release);
  Reached("release");

  // The manifest describes the files where they now are.
  manifest.Module = Describe(platform, release / "Hotfix.dll");
  manifest.Signature = Describe(platform, release / "Hotfix.dll.sig");
  if (!o.Debug.empty()) manifest.Debug = Describe(platform, release / "Hotfix.pdb");
  manifest.Compressed = Describe(platform, release / "Hotfix.dll.zst");
  for (const Version& base : bases) {
    const fs::path patch = release / "patches" / (base.ToString() + ".patch");
    if (!fs::exists(patch)) continue;
    const fs::path baseModule = platform / "releases" / base.ToString() / "Hotfix.dll";
    // Size and hash of the base are recorded so that a patch can be tied to the exact module it
    // was made from; Verify relies on the hash for this.
    manifest.Patches.push_back({base.ToString(), fs::file_size(baseModule), ModulePatch::Sha256OfFile(baseModule.string()),
                                Describe(platform, patch)});
  }
  for (const auto& [name, file] : o.Resources)
    manifest.Resources.push_back({name, Describe(platform, release / "res" / name), Describe(platform, release / "res" / (name + ".sig"))});
  if (o.Rollout) {
    // `previous` is set here, because a rollout without one was refused before the first write.
    const fs::path held = platform / "releases" / previous->ToString();
    manifest.Rollout = ReleaseManifest::RolloutPlan{
        *o.Rollout, ReleaseManifest::Release{previous->ToString(), Describe(platform, held / "Hotfix.dll"), Describe(platform, held / "Hotfix.dll.sig")}};
  }
  const std::string manifestText = manifest.ToJson();
  WriteSynced(release / "manifest.json", std::span(reinterpret_cast<const std::uint8_t*>(manifestText.data()), manifestText.size()));

  // The fixed names, version.txt last.
  if (!o.Debug.empty()) PlaceByRename(release / "Hotfix.pdb", platform / "Hotfix.pdb");
  else RemoveLocalFile((platform / "Hotfix.pdb").string());  // another revision's symbols would mislead
  Reached("Hotfix.pdb");
  // Each name switches by one rename, so a reader gets the old file or the new one whole. The
  // names do not switch together: for a moment the new signature stands beside the old module.
  PlaceByRename(release / "Hotfix.dll.sig", platform / "Hotfix.dll.sig");
  Reached("Hotfix.dll.sig");
  PlaceByRename(release / "Hotfix.dll", platform / "Hotfix.dll");
  Reached("Hotfix.dll");
  PlaceByRename(release / "manifest.json", platform / "manifest.json");
  Reached("manifest.json");
  // Announces the revision once the files it stands for are in place. The text has no line end,
  // and Publish and SetRollout hand it to Version::Parse untrimmed, so keep it bare.
  WriteSynced(platform / "version.txt", std::span(reinterpret_cast<const std::uint8_t*>(rev.data()), rev.size()));
  Reached("version.txt");
  return result;
}

void ReleasePublisher::SetRollout(const std::string& folder, double fraction) {
  if (!(fraction >= 0 && fraction <= 1)) Refuse("the rollout fraction must be from 0 to 1");
  const fs::path platform = fs::path(folder) / "Android";
  std::string revision;
  try {
    revision = Version::Parse(TextOf(ReadLocalFile((platform / "version.txt").string()))).ToString();
  } catch (const std::exception& e) {
    Refuse(std::string("no published release in ") + platform.string() + ": " + e.what());
  }
  const fs::path own = platform / "releases" / revision / "manifest.json";
  // Starts from the release's own manifest, so everything but the fraction is carried over,
  // including the previous release the other devices are held on.
  ReleaseManifest manifest = ReleaseManifest::Parse(TextOf(ReadLocalFile(own.string())));
  if (!manifest.Rollout)
    Refuse("release " + revision + " was published to every device; a rollout is chosen when publishing (--rollout)");
  manifest.Rollout->Fraction = fraction;
  const std::string text = manifest.ToJson();
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Both files must be written. Publish may have hard-linked them, but WriteSynced renames a new
  // file into place, which replaces one name and leaves the other on the old content. If the
  // second write fails, repeating the call brings them level again.
  WriteSynced(own, bytes);
  WriteSynced(platform / "manifest.json", bytes);
}

std::vector<std::string> ReleasePublisher::Verify(const std::string& folder, const std::string& publicKey) {
  std::vector<std::string> problems;
  const fs::path platform = fs::path(folder) / "Android";
  auto problem = [&](std::string p) { problems.push_back(std::move(p)); };
  ReleaseManifest manifest;
  try {
    manifest = ReleaseManifest::Parse(TextOf(ReadLocalFile((platform / "manifest.json").string())));
  } catch (const std::exception& e) {
    problem((platform / "manifest.json").string() + ": " + e.what());
    // Without a readable manifest there is nothing to compare with. Other findings are collected,
    // so one call can report several.
    return problems;
  }
  // Goes from cheap to costly and stops at the first mismatch: a missing file or wrong size is
  // reported without hashing, and a file adds at most one problem per call.
  auto check = [&](const ReleaseManifest::File& f) -> bool {
    const fs::path path = platform / f.Path;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      problem(path.string() + ": missing");
      return false;
    }
    if (fs::file_size(path) != f.Size) {
      problem(fmt::format("{}: {} bytes, the manifest says {}", path.string(), fs::file_size(path), f.Size));
      return false;
    }
    if (ModulePatch::Sha256OfFile(path.string()) != f.Sha256) {
      problem(path.string() + ": its SHA-256 is not the manifest's");
      return false;
    }
    return true;
  };
  try {
    const std::string version = TextOf(ReadLocalFile((platform / "version.txt").string()));
    if (Version::Parse(version).ToString() != manifest.Revision)
      problem((platform / "version.txt").string() + " says " + Trimmed(version) + ", the manifest " + manifest.Revision);
  } catch (const std::exception& e) {
    problem(std::string("version.txt: ") + e.what());
  }
  const bool moduleOk = check(manifest.Module);
  const bool sigOk = check(manifest.Signature);
  if (manifest.Debug) check(*manifest.Debug);
  // The top-level copies are compared by hash with the entries under releases/, which shows a
  // publish that stopped between its renames.
  for (const char* fixed : {"Hotfix.dll", "Hotfix.dll.sig"}) {
    const std::string listed = std::string(fixed) == "Hotfix.dll" ? manifest.Module.Sha256 : manifest.Signature.Sha256;
    if (!fs::exists(platform / fixed) || ModulePatch::Sha256OfFile((platform / fixed).string()) != listed)
      problem((platform / fixed).string() + " is not the manifest's revision " + manifest.Revision);
  }
  // Signatures are checked when a key was given and both files match the manifest; otherwise the
  // failure would repeat a problem already listed.
  if (moduleOk && sigOk && !publicKey.empty()) {
    try {
      if (!ModuleSignature::Verify(ReadLocalFile((platform / manifest.Module.Path).string()),
                                   ReadLocalFile((platform / manifest.Signature.Path).string()), publicKey))
        problem((platform / manifest.Module.Path).string() + " does not match its signature under the key " + publicKey);
    } catch (const std::invalid_argument& e) {
      problem(std::string("--public-key: ") + e.what());
    }
  }
  const fs::path scratch = platform / fmt::format(".verify-{}", ::getpid());
  auto applies = [&](const ReleaseManifest::File& delta, const Bytes* base, const std::string& what) {
    // check runs first so that a damaged delta is reported even when the module is bad. Applying
    // it then would prove nothing, as the result is measured against the module's hash.
    if (!check(delta) || !moduleOk) return;
    try {
      const auto applied = ModulePatch::ApplyToFile((platform / delta.Path).string(), base, scratch.string(), manifest.Module.Size);
      if (applied.Sha256 != manifest.Module.Sha256) problem(what + " does not give the module");
    } catch (const std::exception& e) {
      problem(what + ": " + e.what());
    }
    // Reached after success and failure alike, since the next delta is unpacked to the same
    // scratch name.
    RemoveLocalFile(scratch.string());
  };
  // The compressed copy goes through the same path as a patch, with a null base because it holds
  // the whole module.
  if (manifest.Compressed) applies(*manifest.Compressed, nullptr, "the compressed copy " + manifest.Compressed->Path);
  for (const auto& p : manifest.Patches) {
    const fs::path basePath = platform / "releases" / p.Base / "Hotfix.dll";
    // A patch applied to some other base could not give the module, so the mismatch is reported
    // and the attempt skipped.
    if (!fs::exists(basePath) || ModulePatch::Sha256OfFile(basePath.string()) != p.BaseSha256) {
      problem("the patch " + p.Delta.Path + ": its base " + basePath.string() + " is missing or not the one it was made from");
      continue;
    }
    const Bytes base = ReadLocalFile(basePath.string());
    applies(p.Delta, &base, "the patch " + p.Delta.Path);
  }
  for (const auto& r : manifest.Resources) {
    const bool dataOk = check(r.Data);
    if (!r.Signature) continue;
    // The signature file is checked before dataOk is looked at, so damage to both files yields two
    // problems. The signature itself is verified once both match the manifest.
    if (check(*r.Signature) && dataOk && !publicKey.empty() &&
        !ModuleSignature::Verify(ReadLocalFile((platform / r.Data.Path).string()), ReadLocalFile((platform / r.Signature->Path).string()),
                                 publicKey))
      problem("the resource " + r.Data.Path + " does not match its signature");
  }
  // Devices outside the rollout still take these files, so they must stay on disk unchanged after
  // the new release is out.
  if (manifest.Rollout && manifest.Rollout->Previous) {
    check(manifest.Rollout->Previous->Module);
    check(manifest.Rollout->Previous->Signature);
  }
  return problems;
}
