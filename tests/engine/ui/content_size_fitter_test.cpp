// ContentSizeFitter: a fitted column follows its rows as they are added,
// hidden, ignored, reparented and destroyed; a clean frame places nothing.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/content_size_fitter.h"

#include "layout_scene.h"

namespace {

// Reuses the layout fixture, which starts with two rows in the column.
class ContentSizeFitterColumn : public LayoutGroupRebuild {};

// The heights fit rows of 30 with gaps of 5: two rows give 30 + 5 + 30 = 65, three give 100, one
// gives 30.
TEST_F(ContentSizeFitterColumn, FollowsTheRowsAndACleanFrameDoesNothing) {
  EXPECT_FLOAT_EQ(Height(), 65);
  const int placed = column->Placements;
  engine.Tick(0.02);
  EXPECT_EQ(column->Placements, placed) << "nothing changed";

  auto third = AddRow();
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(Height(), 100) << "an added child";

  third->SetActive(false);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(Height(), 65) << "a child made inactive";

  // Active again, so only the ignore flag can account for the 65.
  third->SetActive(true);
  third->GetComponent<FixedSize>()->Ignore = true;
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(Height(), 65) << "a child ignoring layout";

  third->SetParent(nullptr);
  // The ignored row added nothing to the height, so it is this second removal that brings 65 down
  // to 30.
  rect->ObjectPtr()->Children()[0]->SetParent(nullptr);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(Height(), 30) << "a child reparented away";

  SceneObject::Destroy(rect->ObjectPtr()->Children()[0]);
  engine.Tick(0.02);
  EXPECT_FLOAT_EQ(Height(), 0) << "the last child destroyed";
}

}  // namespace
