#pragma once
// PathHelper: the folders where the shell and the module keep their files,
// composed from the engine's folders (Application::PersistentDataPath() and
// friends) anew on every read. Nothing is cached and nothing is created here.
// The engine's folders come without a trailing separator; each path is the
// plain concatenation shown, separators are never normalised.
//
//   phone, persistent folder P:   AppHotfixResPath() == P + "/game/"
//   desktop, packaged folder S:   AppHotfixResPath() == S + "/"

#include <string>

class PathHelper {
 public:
  PathHelper() = delete;

  // The module folder: "Hotfix.dll", "Hotfix.pdb", "version.txt" (and, for a
  // signed channel, "Hotfix.dll.sig"). Persistent folder + "/game/" on a
  // mobile platform, AppResPath() elsewhere.
  [[nodiscard]] static std::string AppHotfixResPath();
  // The packaged-assets folder + "/".
  [[nodiscard]] static std::string AppResPath();
  // The persistent folder + "/saved/": the module's saved files.
  [[nodiscard]] static std::string LocalFilePath();
  // The application data folder + "/"; offered to the module.
  [[nodiscard]] static std::string AppPath();
};
