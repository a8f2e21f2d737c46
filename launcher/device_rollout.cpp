/*
 * Gives a device a lasting random id and turns it into a fixed place that is compared with a
 * rollout fraction. DeviceId reads the stored id or makes and saves one; Place hashes the id it is
 * given and touches no file.
 */
#include "launcher/device_rollout.h"

#include <filesystem>

#include <sodium.h>

#include "engine/application.h"
#include "launcher/local_file.h"
#include "launcher/module_signature.h"

std::string DeviceRollout::DeviceId() {
  const std::string path = Application::PersistentDataPath() + "/device_id";
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    const auto bytes = ReadLocalFile(path);
    std::string id(bytes.begin(), bytes.end());
    bool ok = id.size() == 32;
    for (char c : id) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (ok) return id;  // anything else is remade: a damaged id must not pin a device
  }
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  ModuleSignature::Bytes random(16);
  randombytes_buf(random.data(), random.size());
  // 16 bytes give 32 digits; they must be lowercase, or the check above would remake the id on the
  // next call.
  const std::string id = ModuleSignature::ToHex(random);
  WriteLocalFile(path, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  return id;
}

double DeviceRollout::Place(std::string_view deviceId) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(deviceId.data()), deviceId.size());
  // The first digest byte ends up highest. Dropping 11 of the 64 bits leaves 53: a digest that
  // starts with 0x40 and then zeros gives 2^62, shifted to 2^51, and so 0.25.
  std::uint64_t head = 0;
  for (int i = 0; i < 8; ++i) head = (head << 8) | digest[i];
  return static_cast<double>(head >> 11) / static_cast<double>(std::uint64_t{1} << 53);  // exact in a double, below 1
}

bool DeviceRollout::Takes(std::string_view deviceId, double fraction) { return Place(deviceId) < fraction; }
