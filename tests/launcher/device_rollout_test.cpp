/*
 * Checks how a device gets its place in a partial rollout and how its id is kept. Takes and Place
 * work from the id they are given, while DeviceId needs a live Engine, whose PersistentDataPath
 * holds the device_id file.
 */
#include "launcher/device_rollout.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/launcher/launcher_test_support.h"

namespace {

using namespace launcher_test;

// Places worked out independently (first 8 bytes of SHA-256 of the id, top
// 53 bits over 2^53), so that every platform places a device alike.
TEST(DeviceRollout, PlacesADeviceByItsIdAlikeEverywhere) {
  struct Row {
    const char* Id;
    double Fraction;
    bool Takes;
  };
  // Rows come in close pairs around a place: device-a lies at 0.86472, so a fraction of 0.8647
  // leaves it out and 0.8648 takes it in. At 0.0 "x" is left out, at 1.0 device-a is taken.
  const Row rows[] = {
      {"device-a", 0.8647, false}, {"device-a", 0.8648, true},  {"device-a", 1.0, true},
      {"device-b", 0.5, false},    {"device-b", 0.75, true},    {"x", 0.1775, false},
      {"x", 0.1776, true},         {"x", 0.0, false},           {"ffffffffffffffffffffffffffffffff", 0.2076, true},
      {"00000000000000000000000000000000", 0.519, false},      {"00000000000000000000000000000000", 0.5191, true},
  };
  for (const Row& r : rows) EXPECT_EQ(DeviceRollout::Takes(r.Id, r.Fraction), r.Takes) << r.Id << " at " << r.Fraction;
  EXPECT_DOUBLE_EQ(DeviceRollout::Place("device-a"), 0.8647235784876837);
}

TEST(DeviceRollout, KeepsItsIdInTheDataFolderAndRemakesADamagedOne) {
  TempDir data;
  EngineConfig config;
  config.PersistentDataPath = data.Path().string();
  Engine engine(config);
  const std::string id = DeviceRollout::DeviceId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(ReadText(data.Path() / "device_id"), id);
  EXPECT_EQ(DeviceRollout::DeviceId(), id) << "stable";
  // Not of the 32-character form, so it must be replaced by a new id and not handed back.
  WriteText(data.Path() / "device_id", "../../not an id");
  const std::string remade = DeviceRollout::DeviceId();
  EXPECT_EQ(remade.size(), 32u);
  EXPECT_NE(remade, id);
}

}  // namespace
