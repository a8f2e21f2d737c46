// The pager: where a release sends it (a table), one page per flick and
// never past the ends, the constant-speed move, a single page.
#include "widgets/sub_scroll_rect.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "strip_scene.h"

namespace {

// Five pages of 200 in a view of 200: page k at k / 4, 8 px is 0.01.
class Pager : public StripScene<SubScrollRect> {
 protected:
  void BuildFivePages(bool inertia = true) { Build(1000, 200, 5, inertia); }
  // A release then time to get there.
  void Settle() { Frames(60); }
};

struct ReleaseCase {
  const char* Name;
  int FromPage;    // reached by flicks first
  float Pixels;    // then this drag (negative: to the left, onwards)
  float Expected;  // where the view comes to rest
  friend void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.Name; }
};

class PagerRelease : public Pager, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(PagerRelease, GoesOneStepFromWhereTheDragBegan) {
  const ReleaseCase& c = GetParam();
  BuildFivePages(false);
  for (int i = 0; i < c.FromPage; ++i) {
    Drag(-48, 4);
    Settle();
  }
  ASSERT_NEAR(Pos(), 0.25f * static_cast<float>(c.FromPage), 1e-6f);
  Drag(c.Pixels, 4);
  Settle();
  EXPECT_NEAR(Pos(), c.Expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, PagerRelease,
                         ::testing::Values(ReleaseCase{"From025To031TurnsThePage", 1, -48, 0.5f},
                                           ReleaseCase{"From025To029GoesBack", 1, -32, 0.25f},
                                           ReleaseCase{"From025BackwardsToThePageBefore", 1, 48, 0},
                                           // Pulled past the left edge: a step back, clamped to 0.
                                           ReleaseCase{"From0BackwardsStaysAt0", 0, 150, 0},
                                           ReleaseCase{"FromTheLastPageOnwardsStays", 4, -150, 1},
                                           // 0.25 + 0.15 is still one page on, not the nearest page.
                                           ReleaseCase{"ALongDragIsStillOnePage", 1, -120, 0.5f}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& row) { return std::string(row.param.Name); });

TEST_F(Pager, FlicksMoveOnePageEachAndNotPastTheEnds) {
  BuildFivePages();
  std::vector<float> rest;
  for (int i = 0; i < 6; ++i) {
    Drag(-60, 2);
    Settle();
    rest.push_back(Pos());
  }
  for (int i = 0; i < 6; ++i) {
    Drag(60, 2);
    Settle();
    rest.push_back(Pos());
  }
  const std::vector<float> expected{0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0, 0, 0};
  ASSERT_EQ(rest.size(), expected.size());
  for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_NEAR(rest[i], expected[i], 1e-6f) << "after flick " << i + 1;
}

TEST_F(Pager, MovesAtFiveUnitsASecondAndLandsExactly) {
  BuildFivePages(false);
  Drag(-48, 4);               // target 0.25
  view->SetHorizontalNormalizedPosition(0);
  std::vector<float> seen;
  for (int i = 0; i < 4; ++i) {
    engine.Tick(0.02);
    seen.push_back(Pos());
  }
  EXPECT_NEAR(seen[0], 0.1f, 1e-6f);
  EXPECT_NEAR(seen[1], 0.2f, 1e-6f);
  EXPECT_NEAR(seen[2], 0.25f, 1e-6f) << "on the third frame";
  EXPECT_EQ(seen[3], seen[2]) << "and stays";
}

TEST_F(Pager, ASinglePageSnapsToZeroAtTheRelease) {
  Build(200, 200, 1);
  Drag(-80, 4);  // elastic: the content follows part of the pull
  EXPECT_NEAR(content->AnchoredPosition().x, 0, 1e-3f) << "in the release frame";
}

TEST_F(Pager, StartsTowardsTheFirstPageAndResetTargetPosReturnsThere) {
  Build(1000, 200, 5, false, -600);  // placed at 0.75
  Frames(1);
  EXPECT_LT(Pos(), 0.75f);
  Settle();
  EXPECT_NEAR(Pos(), 0, 1e-6f);
  Drag(-48, 4);
  Settle();
  Drag(-48, 4);
  Settle();
  ASSERT_NEAR(Pos(), 0.5f, 1e-6f);
  view->ResetTargetPos();
  Settle();
  EXPECT_NEAR(Pos(), 0, 1e-6f);
}

}  // namespace
