#pragma once
// ModulePatch: the compressed forms a release offers besides the whole
// module (zstd, libzstd): a compressed copy, and binary patches that hold a
// new module as compressed against an old one (the old module is the
// decoder's prefix, as zstd's "--patch-from" does), plus the SHA-256 that
// every file of a release is checked with (libsodium).
//
//   auto patch = ModulePatch::Create(oldModule, newModule);        // publisher
//   ModulePatch::ApplyToFile("Hotfix.dll.delta.part", &oldModule,  // device
//                            "Hotfix.dll.part", expectedSize);
//
// Cost: Create at level 19 reads both images a few times (about a second per
// MB); Apply streams the patch in 64 KB steps and writes the result as it
// comes, holding only the base and the decoder's window (at most 2^27 bytes,
// the limit a patch's frame may ask for; a bigger one is refused, so a bad
// patch cannot make the device allocate without bound).
//
// Threads: any; nothing is shared.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ModulePatch {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Largest decoder window a patch may ask for, as a power of two.
  static constexpr int kMaxWindowLog = 27;

  // The patch that turns `base` into `target`. Throws std::invalid_argument
  // when the two together exceed the decoder's window.
  [[nodiscard]] static Bytes Create(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target, int level = 19);
  // A plain zstd frame of `data`.
  [[nodiscard]] static Bytes Compress(std::span<const std::uint8_t> data, int level = 19);

  struct Applied {
    std::uint64_t Size = 0;
    std::string Sha256;  // lowercase hex of what was written
  };
  // Decodes the file `patchPath` (against `base` when given, else as a
  // compressed copy) into `outPath`, replacing it, synced; at most `maxSize`
  // bytes. Throws std::runtime_error naming the patch and the reason (not
  // zstd data, cut short, made for another base, longer than `maxSize`,
  // a window over the limit, a write error); `outPath` is then removed.
  static Applied ApplyToFile(const std::string& patchPath, const Bytes* base, const std::string& outPath, std::uint64_t maxSize);

  // Lowercase hex SHA-256 of bytes, or of a whole file (throws
  // std::runtime_error "cannot read <path>: <reason>").
  [[nodiscard]] static std::string Sha256(std::span<const std::uint8_t> data);
  [[nodiscard]] static std::string Sha256OfFile(const std::string& path);
};
