#pragma once
// Reading a whole file of the device's module folder (the module, its
// signature, the version file) in one go.
//
//   auto bytes = ReadLocalFile(PathHelper::AppHotfixResPath() + "Hotfix.dll");
//
// Throws std::runtime_error "cannot read <path>: <reason>" when the file
// cannot be opened, "cannot read <path>" when reading it fails part way.

#include <cstdint>
#include <string>
#include <vector>

[[nodiscard]] std::vector<std::uint8_t> ReadLocalFile(const std::string& path);
