// Pixels, resizing and the two shared textures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/render/texture2d.h"

// These tests pin down how a texture stores pixels and how it reports what has changed. Each
// change raises a version number, and a caller that remembers an earlier version can ask
// ChangedSince for one rectangle covering everything changed after it. Resizing, filling, single
// pixels and direct access to the buffer all feed that record. The two shared textures, white and
// placeholder, are checked by their pixel colours.
TEST(Texture2D, ResizeKeepsThePixelsThatFitAndBumpsTheVersion) {
  Texture2D t("t", 2, 2, {1, 2, 3, 4});
  t.SetPixel(1, 1, {9, 9, 9, 9});
  const auto before = t.Version();
  t.Resize(3, 1, {7, 7, 7, 7});
  EXPECT_GT(t.Version(), before);
  ASSERT_EQ(t.Width(), 3);
  ASSERT_EQ(t.Height(), 1);
  // Going from 2 x 2 to 3 x 1 keeps the two pixels of row 0, drops the row with the 9s and fills
  // the new column 2 with 7s.
  EXPECT_EQ(t.GetPixel(0, 0), (Rgba8{1, 2, 3, 4}));
  EXPECT_EQ(t.GetPixel(2, 0), (Rgba8{7, 7, 7, 7}));
}

TEST(Texture2D, RejectsBadSizes) {
  EXPECT_THROW(Texture2D("t", -1, 2), std::invalid_argument);
  // A 2 x 2 texture needs exactly 4 pixels, so 3 are refused.
  EXPECT_THROW(Texture2D("t", 2, 2, std::vector<Rgba8>(3)), std::invalid_argument);
}

TEST(Texture2D, WhiteIsOpaqueWhiteAndThePlaceholderIsMagentaChecker) {
  for (Rgba8 p : Texture2D::WhiteTexture()->Pixels()) EXPECT_EQ(p, (Rgba8{255, 255, 255, 255}));
  auto ph = Texture2D::Placeholder("missing.png");
  EXPECT_TRUE(ph->IsPlaceholder());
  EXPECT_EQ(ph->Name(), "missing.png");
  EXPECT_EQ(ph->GetPixel(0, 0), Texture2D::kPlaceholderColor);
  EXPECT_EQ(ph->GetPixel(Texture2D::kPlaceholderSize - 1, 0), Texture2D::kPlaceholderAltColor);
}

TEST(Texture2D, ChangedSinceGivesTheRectangleOfTheChangesAfterAVersion) {
  Texture2D tex("t", 64, 32);
  const auto fresh = tex.Version();
  EXPECT_TRUE(tex.ChangedSince(fresh).Empty());
  (void)tex.MutablePixels({10, 4, 5, 6});
  const auto afterFirst = tex.Version();
  tex.SetPixel(40, 20, {1, 2, 3, 4});
  EXPECT_EQ(tex.ChangedSince(afterFirst), (Texture2D::Region{40, 20, 1, 1}));
  // The first change covers x 10 to 14 and y 4 to 9, the second only (40, 20). Their union ends
  // before 41 and 21, so it is 41 - 10 = 31 wide and 21 - 4 = 17 high.
  EXPECT_EQ(tex.ChangedSince(fresh), (Texture2D::Region{10, 4, 31, 17})) << "both changes in one rectangle";
  EXPECT_TRUE(tex.ChangedSince(tex.Version()).Empty());
  // The region only says what will be marked as changed; the caller still gets the whole buffer.
  EXPECT_EQ(tex.MutablePixels({60, 30, 10, 10}).size(), 64u * 32u);
  // From (60, 30) only 64 - 60 = 4 columns and 32 - 30 = 2 rows lie inside. The earlier pixel at
  // (40, 20) must not show up here.
  EXPECT_EQ(tex.ChangedSince(tex.Version() - 1), (Texture2D::Region{60, 30, 4, 2})) << "clamped to the texture";

  // More changes than the history holds: an old version gets a superset, never less.
  for (int i = 0; i < static_cast<int>(Texture2D::kChangeHistory) * 2; ++i) tex.SetPixel(i % 64, 0, {});
  const auto old = tex.ChangedSince(afterFirst);
  // Bounds are compared with inequalities because the answer may be larger than the real changes,
  // up to the whole texture.
  EXPECT_LE(old.X, 0);
  EXPECT_GE(old.X + old.Width, 64);
  EXPECT_LE(old.Y, 0);
  EXPECT_GE(old.Y + old.Height, 21) << "the pixel at row 20 is still inside";

  // A fill or a resize is a change of everything.
  const auto beforeFill = tex.Version();
  tex.Fill({});
  EXPECT_EQ(tex.ChangedSince(beforeFill), (Texture2D::Region{0, 0, 64, 32}));
  EXPECT_TRUE(tex.ChangedSince(tex.Version()).Empty());
  tex.Resize(80, 40);
  // The answer uses the size after the resize, though the fill since beforeFill happened at 64 x
  // 32.
  EXPECT_EQ(tex.ChangedSince(beforeFill), (Texture2D::Region{0, 0, 80, 40}));
}
