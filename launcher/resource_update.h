#pragma once
// ResourceUpdate: files the module reads that change without a new module
// or a restart (the chat screen's word list "words.kwa"). A release manifest
// (release_manifest.h) lists them; once the module has started, and then
// every ResourceCheckSeconds of the channel record (default 300; 0: only
// once per start), the shell reads the manifest of the revision version.txt
// names, fetches each listed resource whose SHA-256 differs from the copy it
// holds, checks its size and hash against the manifest and its signature
// against the channel's ModulePublicKey (a channel without a key takes
// resources only where it allows unsigned modules), writes it into the
// persistent data folder's "res/" beside its place and renames it over the
// old copy, and then raises OnResourceChanged with the resource's name.
// A resource that fails a check is logged once and the copy held stays.
//
//   ResourceUpdate::Instance().OnResourceChanged().AddListener([](const std::string& name) {
//     if (name == "words.kwa") matcher.Load(ResourceUpdate::PathOf(name));
//   });
//
// Cost: two small requests per check (version.txt, the manifest; the first
// check of a start only the manifest), plus the
// changed resources, read whole into memory (at most 64 MiB each).
//
// Threads: main thread; the check runs as a FrameTask on App::Instance(),
// and listeners are called there. The instance lives for the whole run.

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/event.h"
#include "core/frame_task.h"

class ResourceUpdate {
 public:
  [[nodiscard]] static ResourceUpdate& Instance();

  // The data folder's copy of resource `name`, or empty when the device has
  // none yet (the module then reads its packaged one).
  [[nodiscard]] static std::string PathOf(std::string_view name);

  // Raised on the main thread with the name of each resource replaced.
  [[nodiscard]] Event<const std::string&>& OnResourceChanged() noexcept { return m_Changed; }

  // Starts the checks on App::Instance() (Hotfix calls it once the module
  // has started); the first uses the revision the start-up check read, so
  // it costs one request when nothing changed. Does nothing before a
  // start-up check has read the server's version; later calls do nothing.
  void Begin();
  // One check now; `revision` empty: asks the server's version.txt first.
  FrameTask CheckOnce(std::string revision = {});

  ResourceUpdate(const ResourceUpdate&) = delete;
  ResourceUpdate& operator=(const ResourceUpdate&) = delete;

 private:
  friend void ResetLauncherForTests();

  ResourceUpdate() = default;
  FrameTask Poll();

  Event<const std::string&> m_Changed;
  std::map<std::string, std::string> m_Held;  // name -> SHA-256 of the copy held
  std::set<std::string> m_Refused;            // "<url> <sha256>" of files that failed a check
  std::set<std::string> m_Warned;             // manifests already reported as broken
  bool m_Begun = false;
};
