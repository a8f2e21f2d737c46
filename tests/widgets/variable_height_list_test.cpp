// The variable-height list in a real scroll view, frame by frame: what it
// shows, where, what it measures and when, and how it follows the bottom.
#include "widgets/variable_height_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

namespace {

constexpr double kDt = 1.0 / 60;
constexpr float kView = 200;  // the viewport's height

class VariableHeightListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetSize(1280, 720);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto view = SceneObject::Create("View", canvas);
    viewRect = view->AddComponent<RectTransform>();
    viewRect->SetSizeDelta({300, kView});
    view->AddComponent<Image>();
    scroll = view->AddComponent<ScrollRect>();
    scroll->SetInertia(false);
    auto contentObject = SceneObject::Create("Content", view);
    content = contentObject->AddComponent<RectTransform>();
    scroll->SetContent(content);
    scroll->SetViewport(viewRect);
    list = contentObject->AddComponent<VariableHeightList>();
    list->estimatedHeight = 40;
    list->MeasureItem = [this](int i, float width) {
      widths.push_back(width);
      return heights[static_cast<std::size_t>(i)];
    };
    list->CreateCell = [this] {
      auto cell = SceneObject::Create("Cell" + std::to_string(created++), content->ObjectPtr());
      return cell->AddComponent<RectTransform>();
    };
    list->OnBindItem.AddListener([this](const std::shared_ptr<SceneObject>&, int i) { binds.push_back(i); });
  }

  // Items of 20, 50, 80, 20, 50, 80, ... px.
  void Feed(int count) {
    for (int i = static_cast<int>(heights.size()); i < count; ++i) heights.push_back(20.0f + 30.0f * static_cast<float>(i % 3));
    list->SetItemCount(count);
  }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine.Tick(kDt);
  }
  [[nodiscard]] float Offset() const { return content->AnchoredPosition().y; }
  // The user drags the content to `offset` (as the scroll view would move it).
  void UserScrollsTo(float offset) {
    content->SetAnchoredPosition({content->AnchoredPosition().x, offset});
    Frames();
  }
  // Every shown cell sits at its item's top with its item's height, and the
  // shown items are exactly those overlapping the view.
  void ExpectCellsMatchTheView() {
    const auto shown = list->ShownIndices();
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(list->ItemTop(shown.front()), Offset());
    EXPECT_GT(list->ItemTop(shown.front()) + list->ItemHeight(shown.front()), Offset());
    EXPECT_LT(list->ItemTop(shown.back()), Offset() + kView);
    if (shown.back() + 1 < list->ItemCount()) {
      EXPECT_GE(list->ItemTop(shown.back() + 1), Offset() + kView);
    }
    for (int i = 0; i + 1 < static_cast<int>(shown.size()); ++i) EXPECT_EQ(shown[i] + 1, shown[i + 1]);
    for (const auto& child : content->ObjectPtr()->Children()) {
      if (!child->ActiveSelf()) continue;
      auto rect = child->GetComponent<RectTransform>();
      const float top = -rect->AnchoredPosition().y;
      const int index = list->IndexAt(top);
      EXPECT_FLOAT_EQ(list->ItemTop(index), top) << child->Name();
      EXPECT_FLOAT_EQ(rect->SizeDelta().y, heights[static_cast<std::size_t>(index)]) << child->Name();
    }
  }

  Engine engine;
  std::shared_ptr<RectTransform> viewRect;
  std::shared_ptr<RectTransform> content;
  std::shared_ptr<ScrollRect> scroll;
  std::shared_ptr<VariableHeightList> list;
  std::vector<float> heights;
  std::vector<float> widths;
  std::vector<int> binds;
  int created = 0;
};

TEST_F(VariableHeightListTest, StartsAtTheBottomMeasuringOnlyWhatItShows) {
  Feed(100000);
  Frames();
  EXPECT_TRUE(list->StuckToBottom());
  const auto shown = list->ShownIndices();
  EXPECT_EQ(shown.back(), 99999);
  EXPECT_FLOAT_EQ(Offset(), list->ContentHeight() - kView);
  // A view of 200 px holds a handful of 20..80 px items: a handful measured.
  EXPECT_LE(list->MeasureCalls(), 12);
  EXPECT_EQ(widths.front(), 300);  // measured at the content's width
  ExpectCellsMatchTheView();
}

TEST_F(VariableHeightListTest, FollowsTheBottomAsItemsArriveUntilTheUserScrollsUp) {
  Feed(50);
  Frames();
  heights.push_back(80);
  list->AppendItems(1);
  Frames();
  EXPECT_EQ(list->ShownIndices().back(), 50);
  EXPECT_FLOAT_EQ(Offset(), list->ContentHeight() - kView);
  EXPECT_EQ(list->NewItemsBelow(), 0);

  UserScrollsTo(100);
  EXPECT_FALSE(list->StuckToBottom());
  const auto before = list->ShownIndices();
  int announced = -1;
  list->OnNewItemsBelow.AddListener([&](int n) { announced = n; });
  heights.insert(heights.end(), {20, 50, 80});
  list->AppendItems(3);
  Frames();
  EXPECT_EQ(list->NewItemsBelow(), 3);
  EXPECT_EQ(announced, 3);
  EXPECT_FLOAT_EQ(Offset(), 100);  // the view stays where the user left it
  EXPECT_EQ(list->ShownIndices(), before);

  UserScrollsTo(list->ContentHeight() - kView);  // back at the bottom by hand
  EXPECT_TRUE(list->StuckToBottom());
  EXPECT_EQ(list->NewItemsBelow(), 0);
  EXPECT_EQ(announced, 0);
  heights.push_back(50);
  list->AppendItems(1);
  Frames();
  EXPECT_EQ(list->ShownIndices().back(), 54);
  ExpectCellsMatchTheView();
}

TEST_F(VariableHeightListTest, AJumpKeepsTheItemAtTheTopWhileItsNeighboursAreMeasured) {
  Feed(1000);
  Frames();
  list->ScrollToIndex(500);  // its top is where 500 estimated items put it
  const float top = list->ItemTop(500);
  Frames();
  // Items 500.. are measured now (20, 50, 80 px instead of 40) but nothing
  // above them changed: the view did not move.
  EXPECT_FLOAT_EQ(list->ItemTop(500), top);
  EXPECT_FLOAT_EQ(Offset(), top);
  EXPECT_EQ(list->ShownIndices().front(), 500);
  ExpectCellsMatchTheView();
}

TEST_F(VariableHeightListTest, MeasuresOnceUntilTheWidthOrTheItemChanges) {
  Feed(300);
  Frames();
  list->ScrollToIndex(0);
  Frames();
  const int afterTop = list->MeasureCalls();
  list->ScrollToBottom();
  Frames();
  list->ScrollToIndex(0);
  Frames();
  EXPECT_EQ(list->MeasureCalls(), afterTop);  // both ends measured already

  heights[1] = 120;
  list->InvalidateItem(1);
  binds.clear();
  Frames();
  EXPECT_EQ(list->MeasureCalls(), afterTop + 1);
  EXPECT_EQ(binds, std::vector<int>{1});  // the changed item's cell bound again
  EXPECT_FLOAT_EQ(list->ItemHeight(1), 120);

  viewRect->SetSizeDelta({500, kView});  // a wider view: a wider content
  content->SetSizeDelta({200, content->SizeDelta().y});
  binds.clear();
  Frames();
  EXPECT_GT(list->MeasureCalls(), afterTop + 1);
  EXPECT_EQ(widths.back(), list->GetComponent<RectTransform>()->Rect().width);
  ExpectCellsMatchTheView();
  // Every cell shown is bound again, to lay its content out at the new width.
  std::vector<int> rebound = binds;
  std::sort(rebound.begin(), rebound.end());
  EXPECT_EQ(rebound, list->ShownIndices());
}

TEST_F(VariableHeightListTest, ScrollingThroughReusesAFewCells) {
  Feed(2000);
  Frames();
  for (float y = list->ContentHeight() - kView; y > 0; y -= 37) UserScrollsTo(y);
  // 20 px items at worst fill a 200 px view with 11; a few more while one
  // leaves as another comes.
  EXPECT_LE(created, 14);
  ExpectCellsMatchTheView();
}

TEST_F(VariableHeightListTest, ABadMeasurementCountsAsNoHeight) {
  Feed(10);
  heights[9] = std::numeric_limits<float>::quiet_NaN();
  heights[8] = -50;
  heights[7] = std::numeric_limits<float>::infinity();
  Frames();
  EXPECT_FLOAT_EQ(list->ItemHeight(9), 0);
  EXPECT_FLOAT_EQ(list->ItemHeight(8), 0);
  EXPECT_FLOAT_EQ(list->ItemHeight(7), 0);
  EXPECT_TRUE(std::isfinite(list->ContentHeight()));
  EXPECT_THROW(list->AppendItems(-1), std::invalid_argument);
}

}  // namespace
