#pragma once
// ReleaseManifest: "manifest.json" of a release folder, written by
// shell-publish beside the three files every device reads ("version.txt",
// "Hotfix.dll", "Hotfix.pdb"). A device that finds it may fetch a small
// patch or a compressed copy instead of the whole module, and the resources
// it lists; one that does not (absent, or any field below wrong) goes on as
// if the server held only the three files.
//
//   {"format": 1, "revision": "1.3.0.5",
//    "module":     {"path": "releases/1.3.0.5/Hotfix.dll", "size": 190000, "sha256": "<64 hex>"},
//    "signature":  {"path": "releases/1.3.0.5/Hotfix.dll.sig", "size": 64, "sha256": "..."},
//    "debug":      {...},                                  optional
//    "compressed": {"path": "releases/1.3.0.5/Hotfix.dll.zst", ...},   optional
//    "patches":    [{"base": "1.3.0.4", "base_size": 189000, "base_sha256": "...",
//                    "path": "releases/1.3.0.5/patches/1.3.0.4.patch", "size": 2100, "sha256": "..."}],
//    "resources":  [{"name": "words.kwa", "path": "releases/1.3.0.5/res/words.kwa", "size": 9000,
//                    "sha256": "...", "signature": {"path": ".../words.kwa.sig", "size": 64, "sha256": "..."}}],
//    "rollout":    {"fraction": 0.25, "previous": {"revision": "1.3.0.4", "module": {...}, "signature": {...}}}}
//
// Paths are relative to the platform folder on the server ("Android/"):
// parts of letters, digits, ".", "_" and "-" joined by "/", none empty, "."
// or "..", none starting with "."; a resource's name is one such part. So no
// name from the server can reach outside the folder it is meant for, on the
// server or in the data folder. Sizes are at most 1 GiB; hashes are 64
// lowercase hex digits of SHA-256; a fraction is 0..1.
//
// Threads: any; a manifest is a plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct ReleaseManifest {
  struct File {
    std::string Path;
    std::uint64_t Size = 0;
    std::string Sha256;
  };
  struct Patch {
    std::string Base;  // the revision patched from
    std::uint64_t BaseSize = 0;
    std::string BaseSha256;
    File Delta;
  };
  struct Resource {
    std::string Name;  // the file name in the data folder's "res/"
    File Data;
    std::optional<File> Signature;
  };
  struct Release {  // what a device outside a staged rollout takes instead
    std::string Revision;
    File Module;
    File Signature;
  };
  struct RolloutPlan {
    double Fraction = 1;
    std::optional<Release> Previous;
  };

  static constexpr int kFormat = 1;
  std::string Revision;
  File Module;
  File Signature;
  std::optional<File> Debug;
  std::optional<File> Compressed;
  std::vector<Patch> Patches;
  std::vector<Resource> Resources;
  std::optional<RolloutPlan> Rollout;

  // Throws std::invalid_argument "manifest: <field>: <why>" on anything that
  // is not as described above.
  [[nodiscard]] static ReleaseManifest Parse(std::string_view text);
  [[nodiscard]] std::string ToJson() const;

  // Whether `path` / `name` may be used as described above.
  [[nodiscard]] static bool IsSafePath(std::string_view path) noexcept;
  [[nodiscard]] static bool IsSafeName(std::string_view name) noexcept;
};
