#pragma once
// ModuleInstall: the module folder's files around a downloaded module — the
// partial download that a later start resumes, the module it replaces (kept
// until the new one has started), and the revision that failed to start.
//
//   ModuleInstall::Install(ModuleInstall::PartPath(), signature);  // after the checks
//   ...                                                           // Launch.Start returned
//   ModuleInstall::Commit();                                      // or RollBack() when it threw
//
// Files, all in PathHelper::AppHotfixResPath():
//   Hotfix.dll.part        the module as far as it has arrived
//   Hotfix.dll.part.meta   its URL, server revision and validator (ETag or
//                          Last-Modified), one per line; without it the part
//                          is not resumed
//   version.txt.prev       the version text before the install; its presence
//                          means "installed, not yet started"
//   Hotfix.dll.prev        the module before the install (absent: it was the
//                          packaged copy), Hotfix.dll.sig.prev its signature
//   failed_version.txt     the revision whose module failed to load or start
//
// Every step is a rename or a synced whole-file write, so a kill at any point
// leaves either the old or the new module whole, never a mix.
//
// Threads: main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ModuleInstall {
 public:
  struct Resume {
    std::uint64_t Offset = 0;
    std::string Validator;
  };

  [[nodiscard]] static std::string PartPath();
  // The partial download for `url` at `revision`, when one can be continued.
  // A part of anything else is removed.
  [[nodiscard]] static std::optional<Resume> ResumableFor(const std::string& url, const std::string& revision);
  // Records what the part belongs to, once the response's validator is known.
  static void Describe(const std::string& url, const std::string& revision, const std::string& validator);
  // Removes the part and its description.
  static void DropPart();
  // Removes temporary files that no later start can use: interrupted
  // whole-file writes ("*.download") and a part without its description.
  static void RemoveLeftovers();

  // Keeps the installed module and version aside (unless an earlier install
  // is still unconfirmed: its kept module is the last one known to start),
  // writes the signature when there is one, and moves `part` into place.
  static void Install(const std::string& part, const std::vector<std::uint8_t>& signature);
  // True between Install and Commit or RollBack.
  [[nodiscard]] static bool Pending();
  // The new module started: the kept one is no longer needed.
  static void Commit();
  // The new module failed: puts the kept module and version back and
  // remembers the failed revision. Returns the version text restored.
  static std::string RollBack();

  // The revision that failed to start, when one did.
  [[nodiscard]] static std::optional<std::string> FailedRevision();

  // Forgets the module folder's downloaded module (not on a desktop run,
  // where that folder holds the packaged copy): the device then runs the
  // packaged module, and version.txt says the shell's own version, so the
  // next check downloads the server's revision.
  static void ForgetDownloaded(const std::string& shellVersion);
};
