#pragma once
// ReleasePublisher: the server side of the hot update (the library behind
// shell-publish). Publish turns a built module into a release in a resource
// folder; Verify checks such a folder.
//
//   ReleasePublisher::Options o;
//   o.Folder = "srv";  o.Module = "Hotfix.dll";  o.Revision = "1.3.0.5";  o.KeyFile = "module_sign.key";
//   auto published = ReleasePublisher::Publish(o);
//
// The folder is what the channel's ResServerUrl serves; everything goes to
// its platform folder "Android/":
//   version.txt, Hotfix.dll, Hotfix.dll.sig, Hotfix.pdb  the three files every
//                               device reads (and the signature signed channels read)
//   manifest.json               the current release's manifest (release_manifest.h)
//   releases/<rev>/             each release's own copies, under names no later
//                               release reuses: manifest.json, Hotfix.dll, .sig,
//                               .pdb, the compressed copy Hotfix.dll.zst,
//                               patches/<base>.patch from each of the last N
//                               releases of the same Major.Minor, res/<name> and
//                               res/<name>.sig
// Devices read releases/<the revision version.txt names>/manifest.json: it is
// whole before version.txt names it and never changes afterwards, so a
// device that reads the manifest only ever fetches files of one release.
// Order, so that a client never reads a version.txt whose files are not all
// in place and a failed or killed publish leaves the previous release
// serving: all checks first; then releases/<rev> is written whole under a
// hidden name and renamed into place; then Hotfix.pdb, Hotfix.dll.sig,
// Hotfix.dll, manifest.json and last version.txt, each written beside its
// place and renamed over it. Earlier releases stay (later patches start
// from them).
//
// Refusals (std::invalid_argument, message says what and how to fix): a
// revision that is not greater than the published one (same Major.Minor and
// higher Revision, or a higher Major.Minor), a module that fails the module
// image check, a key file that is not a secret key, a key whose public half
// is not the channel's ModulePublicKey (given, or else the key the published
// release verifies with), a resource name that is not a plain file name, a
// staged rollout without a published release to hold the others on.
//
// The key is read from the file given and used for signing only; it is never
// written, copied or logged.
//
// Threads: one publish of a folder at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ReleasePublisher {
 public:
  struct Options {
    std::string Folder;    // the server's root folder
    std::string Module;    // the built module
    std::string Debug;     // its debug file; empty: none
    std::string Revision;  // four parts, "1.3.0.5"
    std::string KeyFile;   // the secret key, 128 hex digits (shell_module_sign's module_sign.key)
    std::string ChannelPublicKey;  // 64 hex digits; empty: the published release's key
    int Patches = 5;       // from the last N releases
    std::vector<std::pair<std::string, std::string>> Resources;  // name in the data folder, file
    std::optional<double> Rollout;  // fraction of devices that take it
    int Level = 19;        // zstd level of the compressed copy and patches
  };
  struct Published {
    std::string Revision;
    std::uint64_t ModuleBytes = 0;
    std::uint64_t CompressedBytes = 0;
    std::vector<std::pair<std::string, std::uint64_t>> Patches;  // base revision, bytes
  };
  static Published Publish(const Options& options);

  // Changes the fraction of devices the published release is rolled out to
  // (its manifest, in releases/<rev>/ and on top, each by a rename). Refuses
  // a release published without --rollout and a fraction outside 0..1.
  static void SetRollout(const std::string& folder, double fraction);

  // Checks every file the manifest lists (size and SHA-256), the top-level
  // files against it, the signatures (when `publicKey` is given), and that
  // every patch applies to its base from releases/ and gives the module.
  // Returns one line per problem; empty: the folder is sound.
  [[nodiscard]] static std::vector<std::string> Verify(const std::string& folder, const std::string& publicKey = "");

  // Test-only: called with each step's name once done ("checked", "staged",
  // "release", then "Hotfix.pdb", "Hotfix.dll.sig", "Hotfix.dll",
  // "manifest.json", "version.txt"), so that a test can end the process there.
  using StepHook = void (*)(std::string_view step);
  static void SetStepHookForTests(StepHook hook) noexcept;
};
