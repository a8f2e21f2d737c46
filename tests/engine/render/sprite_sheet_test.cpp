// Sprite sheets: regions to sprites, and every kind of bad input giving a
// log line and the placeholder instead of a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/render/png_codec.h"
#include "engine/render/sprite_sheet.h"

namespace {

namespace fs = std::filesystem;

// These tests turn packed picture bytes and a JSON sprite list into a sheet, then look up its
// sprites by name. One half feeds bytes straight to FromBytes, first a good list and then a table
// of damaged inputs, each of which must still return a sheet and log a known text. The other half
// goes through an Engine whose resources folder is a temporary copy of the same picture and list.
// The shared picture is 64 x 32, which all expected rectangles and error texts depend on.
std::vector<std::uint8_t> IconsPng() {
  std::ifstream in(fs::path(SHELL_TEST_DATA_DIR) / "render" / "icons.png", std::ios::binary);
  // Stream buffer iterators copy the bytes without skipping whitespace, which would damage a PNG.
  // A file that cannot be opened gives an empty vector, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SpriteSheet, RegionsBecomeSpritesWithUvFromTheLowerEdge) {
  auto sheet = SpriteSheet::FromBytes("icons", IconsPng(),
                                      R"({"pixelsPerUnit": 50, "sprites": [{"name": "a", "x": 32, "y": 8, "w": 16, "h": 24}]})");
  auto a = sheet->Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Texture, sheet->Texture());
  // The list counts y from the top and Rect from the bottom: 32 - (8 + 24) = 0.
  EXPECT_EQ(a->Rect, (RectF{32, 0, 16, 24}));
  // Uv is Rect divided by the picture size: 32/64 = 0.5, 16/64 = 0.25 and 24/32 = 0.75.
  EXPECT_EQ(a->Uv, (RectF{0.5f, 0, 0.25f, 0.75f}));
  EXPECT_EQ(a->PixelsPerUnit, 50);
  EXPECT_EQ(sheet->Find("b"), nullptr);
}

struct BadSheet {
  std::string Name;
  bool CorruptPng;
  std::string Json;
  std::string Logged;  // part of the log line
};

class SpriteSheetBadInput : public ::testing::TestWithParam<BadSheet> {};

TEST_P(SpriteSheetBadInput, IsLoggedAndShowsThePlaceholder) {
  const BadSheet& c = GetParam();
  auto png = IconsPng();
  // Half the bytes leave the start of the PNG in place but cut its data short.
  if (c.CorruptPng) png.resize(png.size() / 2);
  // The capture has to exist before FromBytes runs, since the line is logged during the load.
  LogCapture log;
  auto sheet = SpriteSheet::FromBytes("icons", png, c.Json);
  EXPECT_TRUE(log.ContainsSubstring(c.Logged)) << "expected a line with: " << c.Logged;
  // A sheet may lack the sprite altogether; if it has one, it must show the placeholder.
  if (auto s = sheet->Find("s")) {
    EXPECT_TRUE(s->Texture->IsPlaceholder());
  }
}

// In the first row 48 + 32 = 80 passes the width of 64, while the height of 32 just fits. Name
// becomes part of the test name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SpriteSheet, SpriteSheetBadInput,
    ::testing::Values(
        BadSheet{"RegionOutsideThePicture", false, R"({"sprites": [{"name": "s", "x": 48, "y": 0, "w": 32, "h": 32}]})",
                 "sprite \"s\" (48, 0, 32 x 32) lies outside the 64 x 32 picture"},
        BadSheet{"NegativeRegion", false, R"({"sprites": [{"name": "s", "x": -1, "y": 0, "w": 4, "h": 4}]})", "outside"},
        BadSheet{"CorruptPng", true, R"({"sprites": [{"name": "s", "x": 0, "y": 0, "w": 4, "h": 4}]})", "PNG icons.png"},
        BadSheet{"NotJson", false, "{sprites", "icons.json: not a sprite list"},
        BadSheet{"RegionWithoutSize", false, R"({"sprites": [{"name": "s", "x": 0, "y": 0}]})", "left out"},
        // The shared settings reader names the file, the record and the field.
        BadSheet{"RegionWithAWordForANumber", false, R"({"sprites": [{"name": "s", "x": "left", "y": 0, "w": 4, "h": 4}]})",
                 "icons.json: sprites[0], setting \"x\": must be a number"}),
    [](const auto& row) { return row.param.Name; });

TEST(SpriteSheet, ResolvesSheetSlashSpriteFromTheResourcesOnce) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("sheets-" + std::to_string(::getpid()));
  fs::create_directories(dir / "UI");
  fs::copy_file(fs::path(SHELL_TEST_DATA_DIR) / "render" / "icons.png", dir / "UI" / "icons.png", fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(SHELL_TEST_DATA_DIR) / "render" / "icons.json", dir / "UI" / "icons.json", fs::copy_options::overwrite_existing);
  EngineConfig config;
  config.ResourcesPath = dir.string();
  Engine engine(config);
  // The last part of the path is the sprite; the rest names the sheet, here UI/icons.png with
  // UI/icons.json.
  auto smile = SpriteSheet::Resolve(engine.Res(), "UI/icons/smile");
  EXPECT_FALSE(smile->Texture->IsPlaceholder());
  EXPECT_EQ(SpriteSheet::Resolve(engine.Res(), "UI/icons/tile")->Texture, smile->Texture) << "one sheet, loaded once";

  LogCapture log;
  EXPECT_TRUE(SpriteSheet::Resolve(engine.Res(), "UI/icons/nope")->Texture->IsPlaceholder());
  EXPECT_TRUE(SpriteSheet::Resolve(engine.Res(), "UI/missing/smile")->Texture->IsPlaceholder());
  // A path that climbs out of the resources folder ends in the placeholder too, with no exception
  // reaching the caller.
  EXPECT_TRUE(SpriteSheet::Resolve(engine.Res(), "../../etc/smile")->Texture->IsPlaceholder());
  EXPECT_TRUE(log.ContainsSubstring("no sprite \"nope\""));
  EXPECT_TRUE(log.ContainsSubstring("missing.png"));
  fs::remove_all(dir);
}

}  // namespace
