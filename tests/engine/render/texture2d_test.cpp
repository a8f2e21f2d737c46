// Pixels, resizing and the two shared textures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/render/texture2d.h"

TEST(Texture2D, ResizeKeepsThePixelsThatFitAndBumpsTheVersion) {
  Texture2D t("t", 2, 2, {1, 2, 3, 4});
  t.SetPixel(1, 1, {9, 9, 9, 9});
  const auto before = t.Version();
  t.Resize(3, 1, {7, 7, 7, 7});
  EXPECT_GT(t.Version(), before);
  ASSERT_EQ(t.Width(), 3);
  ASSERT_EQ(t.Height(), 1);
  EXPECT_EQ(t.GetPixel(0, 0), (Rgba8{1, 2, 3, 4}));
  EXPECT_EQ(t.GetPixel(2, 0), (Rgba8{7, 7, 7, 7}));
}

TEST(Texture2D, RejectsBadSizes) {
  EXPECT_THROW(Texture2D("t", -1, 2), std::invalid_argument);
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
