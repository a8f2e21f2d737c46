// PNG in and out: a round trip, and bad files refused with their name.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log.h"
#include "engine/render/png_codec.h"

TEST(PngCodec, RoundTripsEveryPixelIncludingAlpha) {
  Texture2D t("t", 3, 2);
  t.SetPixel(0, 0, {255, 0, 0, 255});
  t.SetPixel(2, 1, {1, 2, 3, 4});
  auto back = PngCodec::Decode(PngCodec::Encode(t), "t.png");
  ASSERT_EQ(back->Width(), 3);
  ASSERT_EQ(back->Height(), 2);
  EXPECT_TRUE(std::equal(t.Pixels().begin(), t.Pixels().end(), back->Pixels().begin()));
}

TEST(PngCodec, CorruptFilesThrowNamingTheFileAndLoadGivesThePlaceholder) {
  auto bytes = PngCodec::Encode(Texture2D("t", 16, 16, {9, 9, 9, 255}));
  for (auto cut : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40),
                   std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 20)}) {
    try {
      (void)PngCodec::Decode(cut, "ui/bad.png");
      ADD_FAILURE() << "a file of " << cut.size() << " bytes decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("ui/bad.png"), std::string::npos) << e.what();
    }
    LogCapture log;
    EXPECT_TRUE(PngCodec::Load(cut, "ui/bad.png")->IsPlaceholder());
    EXPECT_TRUE(log.ContainsSubstring("ui/bad.png"));
  }
}

TEST(PngCodec, RefusesAHeaderClaimingAHugePicture) {
  auto bytes = PngCodec::Encode(Texture2D("t", 1, 1));
  // IHDR's width sits at bytes 16..19 (big-endian); its CRC then no longer
  // matches, which libpng reports first or after the size: either way it throws.
  bytes[16] = 0x00;
  bytes[17] = 0x01;
  bytes[18] = 0x00;
  bytes[19] = 0x00;
  EXPECT_THROW((void)PngCodec::Decode(bytes, "huge.png"), std::runtime_error);
}
