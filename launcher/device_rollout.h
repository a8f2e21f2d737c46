#pragma once
// DeviceRollout: which devices take a release that is rolled out to a
// fraction of them (a manifest's "rollout"). Each device keeps a random id in
// its persistent data folder ("device_id", 32 hex digits, made on first use);
// the first 8 bytes of the id's SHA-256, read as a fraction of 2^64, place it
// in 0..1, and a device takes the release when that place is below the
// fraction. The place never changes, so a device that took a release keeps
// taking it as the fraction grows, and the devices that take it at 0.1 are
// among those that take it at 0.5.
//
//   if (DeviceRollout::Takes(DeviceRollout::DeviceId(), 0.25)) ...
//
// Threads: main thread (DeviceId writes a file); Place and Takes are pure.

#include <string>
#include <string_view>

class DeviceRollout {
 public:
  // The device's id; throws std::runtime_error when it cannot be written.
  [[nodiscard]] static std::string DeviceId();
  // The device's place in [0, 1).
  [[nodiscard]] static double Place(std::string_view deviceId);
  // Place < fraction: 0 takes no device, 1 every device.
  [[nodiscard]] static bool Takes(std::string_view deviceId, double fraction);
};
