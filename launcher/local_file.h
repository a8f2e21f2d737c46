#pragma once
// Reading a whole file of the device's module folder (the module, its
// signature, the version file) in one go.
//
//   auto bytes = ReadLocalFile(PathHelper::AppHotfixResPath() + "Hotfix.dll");
//
// Throws std::runtime_error "cannot read <path>: <reason>" when the file
// cannot be opened or is a folder, "cannot read <path>" when reading it fails
// part way.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

[[nodiscard]] std::vector<std::uint8_t> ReadLocalFile(const std::string& path);

// Replaces `path` with `data`: written beside it ("<path>.download"), synced
// and renamed over it, so the old file stays whole until the new one is
// complete. Creates the missing folders. Throws std::runtime_error
// "cannot write|replace <path>: <reason>"; no temporary file is left.
void WriteLocalFile(const std::string& path, std::span<const std::uint8_t> data);
// Syncs `from` to the disk and renames it over `to`; throws as above.
void ReplaceLocalFile(const std::string& from, const std::string& to);
// Removes `path` if it is there; a failure is only logged as a warning.
void RemoveLocalFile(const std::string& path) noexcept;
