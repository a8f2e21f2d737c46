// Writes a metadata image for one ahead-of-time assembly; the build runs it
// once for each packaged image.
//
//   shell-metadata-image OUT_FILE ASSEMBLY_NAME

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "engine/hot_update_runtime.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_FILE ASSEMBLY_NAME\n", argv[0]);
    return 2;
  }
  try {
    const std::string name = argv[2];
    // The payload records what the image is for; the runtime keeps it opaque.
    const std::string payload = "aot-metadata " + name;
    const auto image = MetadataImage::Encode(
        name, std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
