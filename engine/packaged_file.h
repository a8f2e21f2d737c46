#pragma once
// Reading a file packaged with the app, whole, by its path: the engine's one
// platform call for packaged files. The raw resources, settings assets and
// scenes of Resources (engine/resources.h, engine/scene.h) and the
// StreamingAssets reads of FileReadRequest all come through here.
//
//   const PackagedFileRead read = ReadPackagedFile(folder + "/Scenes/Launch.json");
//   if (read.Status == PackagedFileStatus::Read) Use(read.Bytes);
//   else Log::Error(path + ": " + read.Error);
//
// Here a packaged file is a file of the app folder. An Android port replaces
// packaged_file.cpp, and nothing else, with the asset manager
// (AAssetManager_open, AAsset_getLength64, AAsset_read) for the paths inside
// the APK's assets/.
//
// Cost: one open and one read of the whole file into memory; nothing is
// streamed. Threads: any thread (FileReadRequest reads on a worker of its own).

#include <cstdint>
#include <string>
#include <vector>

enum class PackagedFileStatus {
  Read,        // Bytes holds the whole file
  NoFile,      // nothing is there
  Folder,      // a folder is there, where a file belongs
  CannotOpen,  // a file is there but cannot be opened (Error: the system's reason)
  ReadFailed,  // it opened, but reading stopped short (Error: after how many bytes)
};

struct PackagedFileRead {
  PackagedFileStatus Status = PackagedFileStatus::NoFile;
  std::vector<std::uint8_t> Bytes;  // empty unless Status is Read
  std::string Error;                // why not Read: "it is a folder", "No such file or directory", ...
};

// Never throws for a missing or unreadable file: the status says what happened.
[[nodiscard]] PackagedFileRead ReadPackagedFile(const std::string& path);
