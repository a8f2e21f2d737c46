// The hot-update runtime with real modules built by module/ and the packaged
// metadata images, all loaded from bytes as the launcher does.

#include "engine/hot_update_runtime.h"

#include <gtest/gtest.h>

#include <elf.h>  // Required for: where the sample module's segments end

#include <algorithm>
#include <cstddef>  // Required for: offsetof
#include <cstring>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. With a file
// missing, the failure is recorded and empty bytes go on to the caller.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing build output " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> SampleModule() { return ReadFile(SHELL_BINARY_DIR "/app/StreamingAssets/Hotfix.dll"); }
std::vector<std::uint8_t> TestModule(const std::string& name) { return ReadFile(SHELL_BINARY_DIR "/test_modules/" + name + ".so"); }

// Follows the launcher's path of type, method and call. A failed ASSERT here returns only from
// this helper, so the calling test goes on.
void CallLaunch(const LoadedModule& module, std::string_view method) {
  auto launch = module.FindType("Launch");
  ASSERT_TRUE(launch);
  auto found = module.FindMethod(*launch, method);
  ASSERT_TRUE(found) << method;
  module.Invoke(*found);
}

TEST(HotUpdateRuntime, SampleModuleStartsAndQuitsThroughTheHostLog) {
  auto module = HotUpdateRuntime::LoadModule(SampleModule());
  EXPECT_EQ(module->Name(), "Hotfix");
  // Capturing starts after the load, so only lines written by the module's own calls are compared.
  LogCapture log;
  CallLaunch(*module, "Start");
  CallLaunch(*module, "OnApplicationQuit");
  // The second quit shows that a method can be invoked repeatedly and does its work each time.
  CallLaunch(*module, "OnApplicationQuit");
  EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{{LogLevel::Info, "Launch.Start"},
                                                        {LogLevel::Info, "Launch.OnApplicationQuit"},
                                                        {LogLevel::Info, "goodbye from the sample module"},
                                                        {LogLevel::Info, "Launch.OnApplicationQuit"},
                                                        {LogLevel::Info, "goodbye from the sample module"}}));
}

TEST(HotUpdateRuntime, LookupsOfAbsentNamesAreEmpty) {
  auto module = HotUpdateRuntime::LoadModule(SampleModule());
  // A missing name gives an empty result, not an exception, so callers must test it before use.
  EXPECT_FALSE(module->FindType("launch"));  // names are exact
  EXPECT_FALSE(module->FindType("Hotfix.Launch"));
  auto launch = module->FindType("Launch");
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->Name(), "Launch");
  EXPECT_FALSE(module->FindMethod(*launch, "Update"));
  EXPECT_EQ(module->FindMethod(*launch, "Start")->Name(), "Start");
}

// Every load is a module of its own: the loader must not hand back an earlier
// module for a new image, nor share one between two loads of the same bytes.
TEST(HotUpdateRuntime, EachLoadIsItsOwnModule) {
  auto first = HotUpdateRuntime::LoadModule(SampleModule());
  auto other = HotUpdateRuntime::LoadModule(TestModule("throwing"));
  auto again = HotUpdateRuntime::LoadModule(SampleModule());
  EXPECT_EQ(first->Name(), "Hotfix");
  EXPECT_EQ(other->Name(), "Throwing");
  EXPECT_EQ(again->Name(), "Hotfix");
  // The same bytes were loaded twice, yet the entries differ, which proves two separate copies in
  // memory.
  EXPECT_NE(first->FindType("Launch")->Entry, again->FindType("Launch")->Entry);
  LogCapture log;
  // Called on the last load while the two earlier modules are still held, to show that they do not
  // get in its way.
  CallLaunch(*again, "Start");
  EXPECT_TRUE(log.Contains("Launch.Start"));
}

TEST(HotUpdateRuntime, ErrorsInsideTheModuleSurfaceAsExceptions) {
  auto module = HotUpdateRuntime::LoadModule(TestModule("throwing"));
  auto launch = module->FindType("Launch");
  ASSERT_TRUE(launch);
  try {
    module->Invoke(*module->FindMethod(*launch, "Start"));
    FAIL() << "Start did not throw";
  } catch (const std::runtime_error& e) {
    // The host puts type, method and module name in front of the module's own message, so a log
    // line alone tells where the error came from.
    EXPECT_STREQ(e.what(), "Launch.Start failed in module Throwing: Start failed on purpose");
  }
  try {
    module->Invoke(*module->FindMethod(*launch, "OnApplicationQuit"));
    FAIL() << "OnApplicationQuit did not throw";
  } catch (const std::runtime_error& e) {
    // When the thrown value offers no message, this fixed text stands in for it, and the caller
    // still catches a std::runtime_error.
    EXPECT_STREQ(e.what(), "Launch.OnApplicationQuit failed in module Throwing: unknown exception");
  }
  // Here the lookup itself fails with an exception, which keeps a faulty entry apart from a name
  // that is simply absent.
  EXPECT_THROW((void)module->FindMethod(*launch, "Twice"), std::runtime_error);
}

TEST(HotUpdateRuntime, BadImagesFailWithAMessageNamingTheFault) {
  struct Case {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    // A fragment to be found in the error text, since the full message can hold details that vary
    // between builds.
    std::string Message;
  };
  auto sample = SampleModule();
  auto renamedEntry = sample;
  const std::string entryName = "ShellModule_GetTable";
  // The name is changed in place with its length kept, so the offsets in the image stay valid and
  // only the lookup of the entry point fails.
  auto at = std::search(renamedEntry.begin(), renamedEntry.end(), entryName.begin(), entryName.end());
  ASSERT_NE(at, renamedEntry.end());
  at[0] = 'X';  // the export table then holds "XhellModule_GetTable"
  auto thirtyTwoBit = sample;  // the header of a module built for the phone's 32-bit ABI
  thirtyTwoBit[EI_CLASS] = ELFCLASS32;
  const std::uint16_t arm = EM_ARM;
  // The machine field has the same offset, 18, in 32-bit and 64-bit headers: 16 identification
  // bytes and a 2-byte type come first. memcpy avoids writing through a misaligned or wrongly
  // typed pointer.
  std::memcpy(thirtyTwoBit.data() + offsetof(Elf32_Ehdr, e_machine), &arm, sizeof arm);
  // The cases reach ever further into loading. 4096 bytes of garbage pass the length test and fail
  // on the signature; 200 bytes hold the 64-byte ELF header but not the whole program header
  // table; the last ones are well-formed ELF files that fail on a symbol or the ABI version.
  const Case cases[] = {
      {"empty", {}, "too short to be an ELF image"},
      {"garbage", std::vector<std::uint8_t>(4096, 0x5a), "not an ELF image"},
      {"truncated", std::vector<std::uint8_t>(sample.begin(), sample.begin() + 200), "program headers need bytes up to"},
      {"32-bit", thirtyTwoBit, "the module is a 32-bit one for 32-bit Arm, this shell runs on "},
      {"entry point not exported", renamedEntry, "does not define the entry point ShellModule_GetTable"},
      {"no entry point", TestModule("no_table"), "does not define the entry point ShellModule_GetTable"},
      {"unresolved symbol", TestModule("unresolved"), "undefined symbol: shell_function_nobody_defines"},
      {"other ABI", TestModule("wrong_abi"), "module ABI version 99"},
  };
  for (const auto& c : cases) {
    try {
      (void)HotUpdateRuntime::LoadModule(c.Bytes);
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.Message), std::string::npos) << c.Name << ": " << what;
      // Each message also names the function, whichever step refused the image.
      EXPECT_NE(what.find("HotUpdateRuntime::LoadModule"), std::string::npos) << what;
    }
  }
}

// A sound module built for the other processor (module/CMakeLists.txt) is
// refused by the check, naming both processors, before the loader maps it.
TEST(HotUpdateRuntime, ModuleForTheOtherProcessorIsRefusedNamingBoth) {
  if (std::string(SHELL_OTHER_PROCESSOR_MODULE).empty())
    GTEST_SKIP() << "the build has no test module for the other processor (no cross compiler found)";
#if defined(__aarch64__)
  const std::string expected = "is not loadable: the module is for x86-64, this shell runs on aarch64";
#else
  const std::string expected = "is not loadable: the module is for aarch64, this shell runs on x86-64";
#endif
  // The file is a complete module, so the processor is the one thing the check can object to.
  const auto image = ReadFile(SHELL_OTHER_PROCESSOR_MODULE);
  try {
    (void)HotUpdateRuntime::LoadModule(image);
    ADD_FAILURE() << "a module for the other processor loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
}

// The end of the sample module's last loadable segment in the file: the
// loader maps up to there, so any cut before it used to die of SIGBUS.
std::size_t LoadableEnd(const std::vector<std::uint8_t>& image) {
  // Reads the headers without bounds checks, so it must be given a whole 64-bit image. memcpy is
  // used because a byte buffer promises no alignment for these structs.
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  std::size_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr p;
    std::memcpy(&p, image.data() + header.e_phoff + i * sizeof p, sizeof p);
    // Takes the size in the file, not in memory: the zero-filled tail of a segment has no bytes in
    // the file. A segment at offset 8192 with 600 file bytes ends at 8792.
    if (p.p_type == PT_LOAD) end = std::max<std::size_t>(end, p.p_offset + p.p_filesz);
  }
  return end;
}

TEST(HotUpdateRuntime, ModuleCutShortAnywhereIsAnErrorNeverACrash) {
  const auto sample = SampleModule();
  const std::size_t end = LoadableEnd(sample);
  // Keeps end - 4096 below from wrapping around, as the sizes are unsigned, and makes sure the
  // fixed cuts up to 1000 really fall short of the end.
  ASSERT_GT(end, 4096u);
  // 63, 64 and 65 lie around the 64-byte ELF header, and end - 1 lacks a single needed byte. The
  // loop adds cuts at each sixteenth of the loadable part.
  std::vector<std::size_t> cuts = {1, 63, 64, 65, 1000, end - 4096, end - 1};
  for (int k = 1; k < 16; ++k) cuts.push_back(end * k / 16);
  for (std::size_t cut : cuts) {
    const std::vector<std::uint8_t> cutShort(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut));
    // The check must refuse the image on its own, since LoadModule relies on it to stop before the
    // system loader maps the bytes.
    EXPECT_THROW(HotUpdateRuntime::CheckModuleImage(cutShort), std::runtime_error) << "cut at " << cut << " of " << sample.size();
    try {
      (void)HotUpdateRuntime::LoadModule(cutShort);
      ADD_FAILURE() << "cut at " << cut << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("is not loadable"), std::string::npos) << e.what();
    }
  }
  // What lies after the segments (section headers) is not needed to load.
  HotUpdateRuntime::CheckModuleImage(std::vector<std::uint8_t>(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(end)));
  HotUpdateRuntime::CheckModuleImage(sample);
}

// ---------------------------------------------------------------- metadata

class MetadataTest : public ::testing::Test {
 protected:
  // Supplemented images are remembered for the whole process, so they are cleared before and after
  // each test; otherwise an earlier image could turn an Ok into a Conflict.
  void SetUp() override { HotUpdateRuntime::ResetMetadata(); }
  void TearDown() override { HotUpdateRuntime::ResetMetadata(); }
};

TEST_F(MetadataTest, PackagedImagesSupplementInSuperSetMode) {
  for (const auto& assembly : HotUpdateRuntime::AotAssemblies()) {
    auto image = ReadFile(SHELL_BINARY_DIR "/app/Resources/Android/" + assembly + ".dll");
    // Each packaged file is named after its assembly, and the name encoded inside must match it
    // for IsSupplemented to find it.
    EXPECT_EQ(HotUpdateRuntime::SupplementMetadata(image, MetadataMode::SuperSet), MetadataStatus::Ok) << assembly;
    EXPECT_TRUE(HotUpdateRuntime::IsSupplemented(assembly));
    // Another start-up in the same process hands the same image again.
    EXPECT_EQ(HotUpdateRuntime::SupplementMetadata(image), MetadataStatus::Ok) << assembly;
  }
  // Guards the loop above as well: with an empty list it would pass without checking an image.
  EXPECT_EQ(HotUpdateRuntime::AotAssemblies().size(), 10u);
}

TEST_F(MetadataTest, StatusTable) {
  const std::string payloadText = "types";
  const std::vector<std::uint8_t> payload(payloadText.begin(), payloadText.end());
  const auto good = MetadataImage::Encode("Base", payload);
  auto badMagic = good;
  // Each variant below changes one thing in the good image, so the expected status can be traced
  // to that change. Byte 4 holds the version and byte 6 belongs to the name's length.
  badMagic[0] = 'X';
  auto version2 = good;
  version2[4] = 2;
  auto flipped = good;
  flipped[10] ^= 1;  // inside the name: the hash no longer matches
  auto longer = good;
  longer.push_back(0);
  const auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 1);
  auto zeroName = good;
  zeroName[6] = 0;

  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Image;
    MetadataMode Mode;
    int Expected;
  };
  // Order matters, because the cases share one set of supplemented images. The first registers
  // Base; the same bytes are then accepted again, while a different image for Base, encoded
  // without the payload, gives Conflict. An unknown mode is refused even for an image that was
  // accepted before.
  const Case cases[] = {
      {"good", good, MetadataMode::SuperSet, MetadataStatus::Ok},
      {"good, consistent mode", good, MetadataMode::Consistent, MetadataStatus::Ok},
      {"empty", {}, MetadataMode::SuperSet, MetadataStatus::BadImage},
      {"short", {'S', 'M', 'D'}, MetadataMode::SuperSet, MetadataStatus::BadImage},
      {"bad magic", badMagic, MetadataMode::SuperSet, MetadataStatus::BadImage},
      {"a module, not metadata", {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, MetadataMode::SuperSet, MetadataStatus::BadImage},
      {"version 2", version2, MetadataMode::SuperSet, MetadataStatus::UnsupportedVersion},
      {"flipped bit", flipped, MetadataMode::SuperSet, MetadataStatus::Corrupt},
      {"trailing byte", longer, MetadataMode::SuperSet, MetadataStatus::Corrupt},
      {"truncated", truncated, MetadataMode::SuperSet, MetadataStatus::Corrupt},
      {"empty name", zeroName, MetadataMode::SuperSet, MetadataStatus::Corrupt},
      {"unknown assembly", MetadataImage::Encode("Unknown.Assembly"), MetadataMode::SuperSet, MetadataStatus::UnknownAssembly},
      {"name with extension", MetadataImage::Encode("Base.dll"), MetadataMode::SuperSet, MetadataStatus::UnknownAssembly},
      {"other image for Base", MetadataImage::Encode("Base"), MetadataMode::SuperSet, MetadataStatus::Conflict},
      {"mode 7", good, static_cast<MetadataMode>(7), MetadataStatus::InvalidMode},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HotUpdateRuntime::SupplementMetadata(c.Image, c.Mode), c.Expected) << c.Name;
  EXPECT_TRUE(HotUpdateRuntime::IsSupplemented("Base"));
  // No case handed in an image for this name, so success for Base must not mark other assemblies.
  EXPECT_FALSE(HotUpdateRuntime::IsSupplemented("Glisser"));
}

TEST_F(MetadataTest, EncodeDecodeRoundTripAndNameLimits) {
  // Includes 0 and 255, so the payload has to be carried by length and as raw bytes, not as text.
  const std::vector<std::uint8_t> payload = {0, 1, 2, 255};
  MetadataImage decoded;
  // Decode reports through its status and fills the second argument, so the fields are read only
  // after Ok.
  ASSERT_EQ(MetadataImage::Decode(MetadataImage::Encode("QuarnEngine.CoreModule", payload), decoded), MetadataStatus::Ok);
  EXPECT_EQ(decoded.AssemblyName, "QuarnEngine.CoreModule");
  EXPECT_EQ(decoded.Payload, payload);
  EXPECT_THROW((void)MetadataImage::Encode(""), std::invalid_argument);
  EXPECT_THROW((void)MetadataImage::Encode(std::string(256, 'a')), std::invalid_argument);
  // 255 characters is the longest name allowed and must survive the round trip; one more, or none,
  // makes Encode throw.
  EXPECT_EQ(MetadataImage::Decode(MetadataImage::Encode(std::string(255, 'a')), decoded), MetadataStatus::Ok);
}

}  // namespace
