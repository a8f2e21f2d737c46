/*
 * Builds zstd frames in memory and decodes them from file to file, with or without an older module
 * as the shared prefix. Both public builders end in the file-local Compress, which sizes the
 * window so that the base stays within reach. ApplyToFile works in one pass: it reads a chunk,
 * decodes it, checks the running size, hashes it and writes it. Both sides must be given the same
 * base bytes, because a patch refers to them without carrying them.
 */
#include "launcher/module_patch.h"

#include <fcntl.h>   // Required for: open
#include <unistd.h>  // Required for: write, fsync, close, unlink

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <sodium.h>
#define ZSTD_STATIC_LINKING_ONLY  // Required for: ZSTD_WINDOWLOG_MIN
#include <zstd.h>

#include "launcher/module_signature.h"

namespace {

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const noexcept { ZSTD_freeDCtx(d); }
};
struct FileClose {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

void Check(std::size_t code, const char* what) {
  if (ZSTD_isError(code)) throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(code));
}

// Smallest power of two that covers the given bytes, never below zstd's own minimum. Two modules
// of 3 MiB each make 6291456 bytes: 2^22 is 4194304 and too small, 2^23 is 8388608, so the result
// is 23.
int WindowLogFor(std::size_t bytes) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < 62 && (std::size_t{1} << log) < bytes) ++log;
  return log;
}

ModulePatch::Bytes Compress(std::span<const std::uint8_t> base, std::span<const std::uint8_t> data, int level) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::runtime_error("zstd: out of memory");
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), "zstd level");
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), "zstd checksum");
  if (!base.empty()) {
    // The whole base must sit inside the window for the new image to refer
    // to any of it; long-distance matching finds the moved functions.
    const int windowLog = WindowLogFor(base.size() + data.size());
    // Exactly 134217728 bytes still give 27 and pass. One byte more gives 28, which the decoder in
    // ApplyToFile would refuse, so the failure comes here, when the patch is made.
    if (windowLog > ModulePatch::kMaxWindowLog)
      throw std::invalid_argument("the two modules (" + std::to_string(base.size() + data.size()) +
                                  " bytes) are too large for a patch; offer the whole module");
    Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog), "zstd window");
    Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "zstd long matching");
    // The prefix is referenced, not copied, and holds for the next frame only, so the base must
    // stay alive until ZSTD_compress2 returns.
    Check(ZSTD_CCtx_refPrefix(cctx.get(), base.data(), base.size()), "zstd prefix");
  }
  ModulePatch::Bytes out(ZSTD_compressBound(data.size()));
  const std::size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), data.data(), data.size());
  Check(n, "zstd compress");
  out.resize(n);
  return out;
}

}  // namespace

ModulePatch::Bytes ModulePatch::Create(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target, int level) {
  // Without this an empty base would quietly yield a plain frame, since the shared Compress takes
  // an empty base to mean none.
  if (base.empty()) throw std::invalid_argument("a patch needs a base module");
  return ::Compress(base, target, level);
}

// The leading :: is needed: a bare Compress would find this member first instead of the file-local
// function.
ModulePatch::Bytes ModulePatch::Compress(std::span<const std::uint8_t> data, int level) { return ::Compress({}, data, level); }

ModulePatch::Applied ModulePatch::ApplyToFile(const std::string& patchPath, const Bytes* base, const std::string& outPath,
                                              std::uint64_t maxSize) {
  const std::string what = base ? "patch " + patchPath : "compressed module " + patchPath;
  std::unique_ptr<std::FILE, FileClose> in(std::fopen(patchPath.c_str(), "rb"));
  if (!in) throw std::runtime_error("cannot read " + patchPath + ": " + std::strerror(errno));
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) throw std::runtime_error("zstd: out of memory");
  Check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog), "zstd window limit");
  if (base) Check(ZSTD_DCtx_refPrefix(dctx.get(), base->data(), base->size()), "zstd prefix");

  ::unlink(outPath.c_str());
  // The old name has just been removed, so this makes a fresh file and does not write into one
  // that another hard link still shares.
  const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + outPath + ": " + std::strerror(errno));
  // Closes and removes the half-written output before throwing, so error checks between here and
  // the close below go through it.
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(outPath.c_str());
    throw std::runtime_error(what + " cannot be applied: " + why);
  };

  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  std::vector<std::uint8_t> inBuffer(ZSTD_DStreamInSize()), outBuffer(ZSTD_DStreamOutSize());
  std::uint64_t written = 0;
  std::size_t lastResult = 1;  // non-zero: a frame is still open
  bool sawInput = false;
  for (;;) {
    const std::size_t got = std::fread(inBuffer.data(), 1, inBuffer.size(), in.get());
    if (got == 0) {
      if (std::ferror(in.get())) fail("reading it failed");
      break;
    }
    sawInput = true;
    ZSTD_inBuffer input{inBuffer.data(), got, 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
      // Returns 0 once a frame is fully decoded and flushed, otherwise a hint of how much input
      // comes next. The last value therefore tells a whole file from a truncated one.
      lastResult = ZSTD_decompressStream(dctx.get(), &output, &input);
      if (ZSTD_isError(lastResult)) fail(ZSTD_getErrorName(lastResult));
      if (output.pos == 0) continue;
      written += output.pos;
      // Checked before the write, so the file does not grow past the limit: with maxSize 100000, a
      // first chunk of 131072 bytes fails with nothing written.
      if (written > maxSize) fail("it makes more than the " + std::to_string(maxSize) + " bytes the release states");
      crypto_hash_sha256_update(&hash, outBuffer.data(), output.pos);
      for (std::size_t done = 0; done < output.pos;) {
        const ssize_t n = ::write(fd, outBuffer.data() + done, output.pos - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(std::string("cannot write ") + outPath + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
      }
    }
  }
  if (!sawInput) fail("it is empty");
  if (lastResult != 0) fail("it is cut short");
  if (::fsync(fd) != 0) fail(std::string("cannot write ") + outPath + ": " + std::strerror(errno));
  // Not through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(outPath.c_str());
    throw std::runtime_error(what + " cannot be applied: cannot write " + outPath);
  }
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  return {written, ModuleSignature::ToHex(Bytes(digest, digest + sizeof digest))};
}

std::string ModulePatch::Sha256(std::span<const std::uint8_t> data) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, data.data(), data.size());
  return ModuleSignature::ToHex(Bytes(digest, digest + sizeof digest));
}

std::string ModulePatch::Sha256OfFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileClose> in(std::fopen(path.c_str(), "rb"));
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  std::vector<std::uint8_t> buffer(1 << 16);
  // A read of 0 means either the end or an error, which is why ferror is asked before the digest
  // counts.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) crypto_hash_sha256_update(&hash, buffer.data(), n);
  if (std::ferror(in.get())) throw std::runtime_error("cannot read " + path);
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  return ModuleSignature::ToHex(Bytes(digest, digest + sizeof digest));
}
