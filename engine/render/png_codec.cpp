/*
 * Converts between PNG bytes and RGBA textures with libpng's simplified API. Both directions keep
 * their png_image in a PngImage, so a throw frees it too. Decode checks the size in the header
 * before it allocates pixels, and Load turns its exceptions into a placeholder. WriteFile encodes
 * completely before it opens the file, so a failed encode leaves an existing file untouched.
 */
#include "engine/render/png_codec.h"

#include <png.h>  // Required for: libpng's simplified read and write API

#include <cerrno>
#include <cstring>  // Required for: strerror, the OS reason of a failed write
#include <fstream>
#include <stdexcept>

#include "core/log.h"

namespace {

// Frees libpng's state on every path, a throw included.
struct PngImage {
  png_image image{};
  PngImage() {
    // libpng refuses an image whose version field does not match.
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  [[nodiscard]] std::string Reason() const { return image.message[0] ? image.message : "unknown error"; }
};

}  // namespace

std::shared_ptr<Texture2D> PngCodec::Decode(std::span<const std::uint8_t> bytes, const std::string& name) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
    throw std::runtime_error("PNG " + name + ": " + png.Reason());
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass the limit.
  const std::uint64_t pixels = std::uint64_t{png.image.width} * png.image.height;
  if (pixels > kMaxPixels || png.image.width == 0 || png.image.height == 0)
    throw std::runtime_error("PNG " + name + ": size " + std::to_string(png.image.width) + " x " +
                             std::to_string(png.image.height) + " is outside 1 .. " + std::to_string(kMaxPixels) +
                             " pixels");
  // Set after the header is read, which fills in the file's own format; finish_read converts to
  // this one.
  png.image.format = PNG_FORMAT_RGBA;
  std::vector<Rgba8> data(pixels);
  static_assert(sizeof(Rgba8) == 4, "Rgba8 must be four packed bytes");
  // A row stride of 0 means rows without gaps, as the vector holds them.
  if (!png_image_finish_read(&png.image, nullptr, data.data(), 0, nullptr))
    throw std::runtime_error("PNG " + name + ": " + png.Reason());
  return std::make_shared<Texture2D>(name, static_cast<int>(png.image.width), static_cast<int>(png.image.height),
                                     std::move(data));
}

std::shared_ptr<Texture2D> PngCodec::Load(std::span<const std::uint8_t> bytes, const std::string& name) {
  try {
    return Decode(bytes, name);
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()) + "; drawn as the placeholder texture");
    return Texture2D::Placeholder(name);
  }
}

std::vector<std::uint8_t> PngCodec::Encode(const Texture2D& texture) {
  PngImage png;
  png.image.width = static_cast<png_uint_32>(texture.Width());
  png.image.height = static_cast<png_uint_32>(texture.Height());
  png.image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  const void* pixels = texture.Pixels().data();
  // This first pass only measures, so that the buffer can be allocated before the second one
  // writes.
  if (!png_image_write_get_memory_size(png.image, size, 0, pixels, 0, nullptr))
    throw std::runtime_error("PNG " + texture.Name() + ": " + png.Reason());
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, pixels, 0, nullptr))
    throw std::runtime_error("PNG " + texture.Name() + ": " + png.Reason());
  out.resize(size);
  return out;
}

void PngCodec::WriteFile(const Texture2D& texture, const std::string& path) {
  const auto bytes = Encode(texture);
  // Cleared so that an error left by an earlier call is not reported as the reason.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one test covers them as
  // well as the flush.
  if (!out.flush())
    throw std::runtime_error("cannot write the picture " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}
