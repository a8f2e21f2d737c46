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
//   Hotfix.dll.delta.part  a patch or compressed copy as far as it has
//                          arrived (with its own .meta), which is decoded
//                          into Hotfix.dll.part
//   version.txt.prev       the version text before the install; its presence
//                          means "installed, not yet started"
//   Hotfix.dll.prev        the module before the install (absent: it was the
//                          packaged copy), Hotfix.dll.sig.prev its signature;
//                          a hard link (or, where the folder has none, a
//                          copy), so Hotfix.dll itself is never moved away
//   failed_version.txt     the revision whose module failed to load or start
//
// The install, step by step (the names are kInstallSteps):
//   kept-module, kept-signature   the old pair linked aside
//   pending                       version.txt.prev written: from here a
//                                 failed start rolls back
//   signature                     the new signature in place
//   module                        Hotfix.dll.part renamed over Hotfix.dll:
//                                 one rename, the old module or the new
//   version                       version.txt rewritten (UpdateDllManager):
//                                 the install is complete
//   commit                        version.txt.prev removed after Launch.Start
//                                 returned; the kept pair goes after it
// A kill at any point leaves either the old or the new module whole, with
// its own version, never a mix and never none: a start that finds an install
// pending whose version.txt was not yet rewritten (or whose module is gone)
// puts the kept pair back first (RemoveLeftovers), and a pending install
// whose version was rewritten loads as installed.
//
// Threads: main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ModuleInstall {
 public:
  struct Resume {
    std::uint64_t Offset = 0;
    std::string Validator;
  };

  [[nodiscard]] static std::string PartPath();
  [[nodiscard]] static std::string DeltaPartPath();
  // The partial download in `part` for `url` at `revision`, when one can be
  // continued. A part of anything else is removed.
  [[nodiscard]] static std::optional<Resume> ResumableFor(const std::string& url, const std::string& revision,
                                                          const std::string& part = PartPath());
  // Records what the part belongs to, once the response's validator is known.
  static void Describe(const std::string& url, const std::string& revision, const std::string& validator,
                       const std::string& part = PartPath());
  // Removes the part and its description.
  static void DropPart(const std::string& part = PartPath());
  // Finishes what a kill left: an interrupted install is undone (the kept
  // module and version back in place, nothing recorded as failed), and
  // temporary files no later start can use are removed: interrupted
  // whole-file writes ("*.download"), a part without its description, a kept
  // pair no install is pending for. Runs at the start of every check.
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

  // The install's steps, in order (see the top of this file).
  static constexpr std::array<std::string_view, 7> kInstallSteps = {
      "kept-module", "kept-signature", "pending", "signature", "module", "version", "commit"};
  // Test-only: `hook` is called with each step's name once that step is
  // done, so that a test can end the process exactly there. Null: none.
  using StepHook = void (*)(std::string_view step);
  static void SetStepHookForTests(StepHook hook) noexcept;
  // Reports a step done (the version step is UpdateDllManager's).
  static void Reached(std::string_view step);
};
