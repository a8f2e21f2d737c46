/*
 * Exercises creating, compressing and applying module patches against real sample modules. A table
 * of inputs drives the good and the damaged cases through the same files: each row overwrites
 * `in`, then calls `ApplyToFile` towards one shared `out`. A row without an error text checks
 * size, digest and bytes of the result; the others need a `std::runtime_error` containing their
 * fragment.
 */
#include "launcher/module_patch.h"

#include <gtest/gtest.h>

#include "tests/launcher/launcher_test_support.h"

namespace {

using namespace launcher_test;

// The patch path (against a base) and the plain compressed copy decode to
// the same module; any damage is an error that leaves no output.
TEST(ModulePatch, DecodesToTheModuleOrFailsLeavingNothing) {
  TempDir dir;
  const Bytes base = SampleModule();
  const Bytes target = ReadBytes(BuildDir() / "test_modules/Hotfix_next.dll");
  const Bytes patch = ModulePatch::Create(base, target, 3);
  const Bytes compressed = ModulePatch::Compress(target, 3);
  EXPECT_LT(patch.size(), target.size() / 10) << "one function changed";
  const fs::path out = dir.Path() / "out";
  struct Case {
    const char* Name;
    Bytes File;
    const Bytes* Base;
    std::uint64_t Max;
    const char* Error;  // nullptr: decodes to `target`
  };
  // The first half of a valid patch: the data starts well and simply stops.
  Bytes cut(patch.begin(), patch.begin() + static_cast<long>(patch.size() / 2));
  Bytes flipped = patch;
  // XOR with a non-zero mask always changes the byte, here in the middle of the patch.
  flipped[flipped.size() / 2] ^= 0x55;
  // Same size as the real base, so a comparison of lengths alone could not tell them apart.
  const Bytes otherBase(base.size(), 0x11);
  const Case cases[] = {
      {"patch", patch, &base, target.size(), nullptr},
      {"compressed copy", compressed, nullptr, target.size(), nullptr},
      {"cut short", cut, &base, target.size(), "cut short"},
      {"flipped byte", flipped, &base, target.size(), "cannot be applied"},
      {"another base", patch, &otherBase, target.size(), "cannot be applied"},
      {"no base", patch, nullptr, target.size(), "cannot be applied"},
      {"longer than stated", compressed, nullptr, target.size() - 1, "more than the"},
      {"not zstd", Bytes(1000, 0x41), nullptr, target.size(), "cannot be applied"},
      {"empty", Bytes{}, nullptr, target.size(), "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(dir.Path() / "in", c.File);
    if (!c.Error) {
      const auto applied = ModulePatch::ApplyToFile((dir.Path() / "in").string(), c.Base, out.string(), c.Max);
      EXPECT_EQ(applied.Size, target.size());
      EXPECT_EQ(applied.Sha256, ModulePatch::Sha256(target));
      EXPECT_TRUE(ReadBytes(out) == target);
      continue;
    }
    try {
      (void)ModulePatch::ApplyToFile((dir.Path() / "in").string(), c.Base, out.string(), c.Max);
      ADD_FAILURE() << "applied";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
    }
    // The two good rows run first and leave `out` in place, so the first failing row also proves
    // that an older output does not survive a failed call.
    EXPECT_FALSE(fs::exists(out));
  }
  // Relies on the order of the table: its last row left `in` empty.
  EXPECT_EQ(ModulePatch::Sha256OfFile((dir.Path() / "in").string()), ModulePatch::Sha256(Bytes{}));
  EXPECT_EQ(ModulePatch::Sha256(Bytes{'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
