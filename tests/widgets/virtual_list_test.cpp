// The virtual list as a user drives it: drags through the EventSystem on the
// list scene file, frame by frame; the worked geometry as a table.
#include "widgets/virtual_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "list_scene.h"

namespace {

struct DragCase {
  const char* Name;
  int Items;
  float Pixels;  // upwards: the list scrolls on
  // Order matters: the rebinds are compared as one sequence, in the order the pool moved its
  // lines. An empty list means no cell was bound again.
  std::vector<Rebind> Expected;
  friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.Name; }
};

class VirtualListDrag : public ListScene, public ::testing::WithParamInterface<DragCase> {};

TEST_P(VirtualListDrag, RebindsMatchTheTable) {
  const DragCase& c = GetParam();
  LoadWithoutInertia();
  Feed(c.Items);
  Drag({0, c.Pixels}, 10);
  Frames(60);  // an elastic overshoot springs back meanwhile
  // The binding done by Feed is not in the record, so only the drag counts. At 300 px the limits
  // 90, 150, 210 and 270 are passed, which moves four lines; a fifth would need more than 330.
  EXPECT_EQ(rebinds, c.Expected);
  ExpectVerticalPoolCoversView();
}

// A line is 60 px; the pool's first line moves on once it is more than 90 px
// above the view's top.
INSTANTIATE_TEST_SUITE_P(
    Table, VirtualListDrag,
    ::testing::Values(
        DragCase{"OneAndAHalfLinesMovesNothing", 100, 90, {}},
        DragCase{"JustPastOneAndAHalfMovesALine", 100, 91, Line(0, 12)},
        DragCase{"TwoAndAHalfLinesIsStillOne", 100, 150, Line(0, 12)},
        DragCase{"JustPastTwoAndAHalfMovesTwo", 100, 151, Lines({Line(0, 12), Line(3, 15)})},
        DragCase{"FiveLinesMoveTheWholePool", 100, 300, Lines({Line(0, 12), Line(3, 15), Line(6, 18), Line(9, 21)})},
        DragCase{"ASurplusCellOfTheLastLineStaysHidden", 14, 91, Line(0, 12, 2)},
        // 16 items are 6 lines: the pool may move two, and the elastic pull
        // past the end moves nothing more.
        DragCase{"NeverPastTheLastLine", 16, 300, Lines({Line(0, 12), Line(3, 15, 1)})},
        DragCase{"NoMoreItemsThanCellsNeverMoves", 10, 100, {}}),
    [](const ::testing::TestParamInfo<DragCase>& row) { return std::string(row.param.Name); });

class VirtualListScene : public ListScene {};

TEST_F(VirtualListScene, TheSceneFileConfiguresTheListAndItsScrollView) {
  Load();
  EXPECT_EQ(list->direction, Direction::Vertical);
  EXPECT_EQ(list->m_Page, (Vec2{4, 3}));
  EXPECT_EQ(list->cellGapY, 10);
  // This is the pitch, not the bare cell: 50 px of cell plus the gap of 10 makes 60.
  EXPECT_EQ(list->CellRect(), (Vec2{100, 60}));
  EXPECT_EQ(list->InstantiateCount(), 12);
  EXPECT_EQ(list->PageScale(), 3);
  EXPECT_EQ(list->scale(), -1);
  EXPECT_TRUE(scroll->Vertical()) << "set from direction at creation";
  EXPECT_FALSE(scroll->Horizontal());
}

TEST_F(VirtualListScene, ABadSettingFailsTheLoadNamingTheKey) {
  try {
    // The callback changes the parsed scene before it is loaded, so a single wrong value is what
    // makes the load throw.
    Load([](nlohmann::json& s) { ListSettings(s)["direction"] = "Diagonal"; });
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("direction"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Diagonal"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(SceneObject::Find("ListCanvas")) << "nothing of the file joins the scene";
}

TEST_F(VirtualListScene, InertiaCarriesOnAndTheRebindsFollow) {
  Load();
  Feed(100);
  // A flick: 320 px in eight frames.
  Drag({0, 320}, 8, [&] { ExpectVerticalPoolCoversView(); });
  const float released = ContentPosition().y;
  const std::size_t atRelease = rebinds.size();
  EXPECT_GT(scroll->Velocity().y, 1000);
  // Coverage is checked in each frame of the glide, because a late rebind could leave a hole for
  // one frame that the resting position no longer shows.
  Frames(300, [&] { ExpectVerticalPoolCoversView(); });
  EXPECT_GT(ContentPosition().y, released + 300) << "it glided on";
  // A glide of more than 300 px is about five lines, or 15 cells; asking for more than 9 leaves
  // room for where the pool stood at the release.
  EXPECT_GT(rebinds.size(), atRelease + 9) << "and the cells followed";
  // This holds only while the glide stops short of the end: 100 items are 33 full lines and one
  // single item, so binding the last line would add 1 and not 3.
  EXPECT_EQ(rebinds.size() % 3, 0u) << "whole lines of three";
  EXPECT_EQ(scroll->Velocity().y, 0) << "at rest";
}

TEST_F(VirtualListScene, ScrollingBackRebindsInReverse) {
  LoadWithoutInertia();
  Feed(100);
  Drag({0, 300}, 10);
  // Drops the rebinds of the way down, so that the comparison below sees the way back alone.
  rebinds.clear();
  Drag({0, -300}, 10);
  EXPECT_FLOAT_EQ(ContentPosition().y, 0);
  // After 300 px the cells hold items 12 to 23. Going back, the pool's last line is the first to
  // move to the front: cells 9 to 11 give up items 21 to 23 and take 9 to 11.
  EXPECT_EQ(rebinds, Lines({Line(9, 9), Line(6, 6), Line(3, 3), Line(0, 0)}));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(Cell(i)->AnchoredPosition(), (Vec2{static_cast<float>(i % 3) * 100, static_cast<float>(-(i / 3) * 60)}));
  rebinds.clear();
  Drag({0, -100}, 5);  // past the top: elastic, and nothing to bring back
  Frames(60);
  EXPECT_TRUE(rebinds.empty());
  ExpectVerticalPoolCoversView();
}

TEST_F(VirtualListScene, AHorizontalListRecyclesColumns) {
  // Columns of 3 cells of 100 x 50 with a 20 px gap across (a column is
  // 120 px), 4 columns in the pool, in a 240 x 150 view; margins that grow
  // the content but do not offset the cells.
  Load([](nlohmann::json& s) {
    ViewRect(s)["sizeDelta"] = {240, 150};
    Scroll(s)["inertia"] = false;
    auto& l = ListSettings(s);
    l["direction"] = "Horizontal";
    // In both directions x counts the rows and y the columns. Here that is 3 cells down a column
    // and 4 columns in the pool, where the vertical scene has 4 lines of 3.
    l["m_Page"] = {3, 4};
    l["cellGapX"] = 20;
    l["cellGapY"] = 0;
    l["leftPadding"] = 5;
    l["rightPadding"] = 7;
    l["topPadding"] = 3;
    l["bottomPadding"] = 2;
  });
  EXPECT_TRUE(scroll->Horizontal());
  EXPECT_FALSE(scroll->Vertical());
  Feed(30);
  // 30 items fill 10 columns, so the width is 1200 plus margins of 12, and the height 150 plus 5.
  EXPECT_EQ(content->GetComponent<RectTransform>()->SizeDelta(), (Vec2{7 + 5 + 10 * 120, 3 * 50 + 2 + 3}));
  EXPECT_EQ(Cell(0)->AnchoredPosition(), (Vec2{0, 0}));
  EXPECT_EQ(Cell(4)->AnchoredPosition(), (Vec2{120, -50}));
  // The furthest the pool's first column may travel: 10 columns less the 4 in the pool leaves 6
  // steps of 120 px.
  EXPECT_EQ(list->MaxPrevPos(), 6 * 120);

  Drag({-180, 0}, 6);
  EXPECT_TRUE(rebinds.empty()) << "one and a half columns exactly";
  Drag({-1, 0}, 1);
  EXPECT_EQ(rebinds, Line(0, 12));
  EXPECT_EQ(Cell(2)->AnchoredPosition(), (Vec2{480, -100}));
  // The total is now 541 px, just past the fourth limit (180, 300, 420, 540), so the whole pool
  // has moved once.
  Drag({-360, 0}, 10);
  ExpectPoolCoversView(false, {120, 50}, 3, 240);
  rebinds.clear();
  // 541 undoes the three drags, 180 + 1 + 360. In ten steps that is 54.1 px each, hence the
  // tolerance on the position below.
  Drag({541, 0}, 10);
  EXPECT_NEAR(ContentPosition().x, 0, 0.01f);
  EXPECT_EQ(rebinds, Lines({Line(9, 9), Line(6, 6), Line(3, 3), Line(0, 0)}));
  ExpectPoolCoversView(false, {120, 50}, 3, 240);
}

TEST_F(VirtualListScene, InitDataOnAScrolledViewRebindsFromTheTopThenCatchesUp) {
  LoadWithoutInertia();
  Feed(100);
  Drag({0, 300}, 10);
  rebinds.clear();
  // A shorter list of equal values is enough, since a rebind records the cell and the index and
  // not the value.
  data = std::make_shared<std::vector<int>>(50, 7);
  list->InitData(data);
  EXPECT_EQ(rebinds, Lines({Line(0, 0), Line(3, 3), Line(6, 6), Line(9, 9)})) << "the pool starts at the top again";
  EXPECT_FLOAT_EQ(ContentPosition().y, 300) << "the scroll offset is kept";
  EXPECT_EQ(Cell(0)->AnchoredPosition(), (Vec2{0, 0}));
  rebinds.clear();
  engine.Tick(kDt);
  // The offset of 300 is beyond all four limits at once, so a single tick has to move four lines,
  // not one line per frame.
  EXPECT_EQ(rebinds, Lines({Line(0, 12), Line(3, 15), Line(6, 18), Line(9, 21)})) << "one frame brings it back";
  ExpectVerticalPoolCoversView();
}

TEST_F(VirtualListScene, AddAndRemoveDataItems) {
  LoadWithoutInertia();
  Feed(10);
  auto rect = content->GetComponent<RectTransform>();
  EXPECT_FALSE(Cell(10)->Object().ActiveSelf());
  EXPECT_FALSE(Cell(11)->Object().ActiveSelf());

  list->AddDataItem(10);  // the pool reaches it: its cell is bound at once
  EXPECT_EQ(rebinds, (std::vector<Rebind>{{"Cell10", 10}}));
  EXPECT_TRUE(Cell(10)->Object().ActiveSelf());
  EXPECT_EQ(Cell(10)->AnchoredPosition(), (Vec2{100, -180}));
  list->AddDataItem(11);
  list->AddDataItem(12);  // past the pool: shown once scrolling reaches it
  EXPECT_EQ(rebinds, (std::vector<Rebind>{{"Cell10", 10}, {"Cell11", 11}}));
  // 13 items need a fifth line for the odd one: 5 * 60 = 300. Removing one below brings it back to
  // four lines, 240.
  EXPECT_EQ(rect->SizeDelta(), (Vec2{300, 300}));
  EXPECT_EQ(*data, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << "the caller's own list";

  rebinds.clear();
  list->RemoveDataItem(0);
  list->RemoveDataItem(99);  // absent: nothing changes
  EXPECT_EQ(*data, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(rect->SizeDelta(), (Vec2{300, 240}));
  EXPECT_TRUE(rebinds.empty()) << "no cell is rebound";
  EXPECT_TRUE(Cell(0)->Object().ActiveSelf());
  EXPECT_EQ(list->m_kCurrentActiveIndex.at(Cell(0)->ObjectPtr()), 0) << "the removed item still shows until InitData";
  list->InitData(data);
  EXPECT_EQ(rebinds.size(), 12u);

  EXPECT_THROW(list->AddDataItem(std::string("x")), std::invalid_argument) << "the bound list holds ints";
}

TEST_F(VirtualListScene, AnEmptyListGrowsFromItsFirstItem) {
  LoadWithoutInertia();
  // This has to come before Feed, which binds a list; after that the same call would succeed.
  EXPECT_THROW(list->AddDataItem(1), std::logic_error) << "no list bound yet";
  Feed(0);
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(Cell(i)->Object().ActiveSelf());
  EXPECT_EQ(content->GetComponent<RectTransform>()->SizeDelta(), (Vec2{300, 0}));
  list->AddDataItem(5);
  // The pair holds the cell and the index 0; the value 5 that was added does not appear in it.
  EXPECT_EQ(rebinds, (std::vector<Rebind>{{"Cell0", 0}}));
  EXPECT_EQ(content->GetComponent<RectTransform>()->SizeDelta(), (Vec2{300, 60}));
}

TEST_F(VirtualListScene, AWrongChildCountLogsEveryFrameAndMovesNothing) {
  LoadWithoutInertia();
  // One cell short of m_Page.x * m_Page.y.
  SceneObject::Destroy(content->Children().back());
  LogCapture log;
  data = std::make_shared<std::vector<int>>(100, 0);
  list->InitData(data);
  // InitData binds the cells it finds even when their number is wrong; it is the per-frame update
  // that refuses to move them.
  EXPECT_EQ(rebinds.size(), 11u) << "the cells there are";
  rebinds.clear();
  Drag({0, 200}, 10);
  const std::string line = "ContentchildCount 必须为 m_Page.x * m_Page.y = 12";
  const auto texts = log.Texts();
  EXPECT_EQ(texts.size(), 13u) << "one line a frame for the 13 frames of the drag";
  for (const auto& t : texts) EXPECT_EQ(t, line);
  // 200 px is past the limits of 90 and 150, so with the right number of cells two lines would
  // have moved here.
  EXPECT_TRUE(rebinds.empty());
  EXPECT_EQ(Cell(0)->AnchoredPosition(), (Vec2{0, 0}));

  // With the twelfth cell back the log stops; the first right frame only arms.
  auto cell = SceneObject::Create("Cell11", content);
  cell->AddComponent<RectTransform>()->SetSizeDelta({100, 50});
  // The list has to be bound again for the new cell to join the pool. The content is still at 200
  // px, which is why two lines are due below.
  list->InitData(data);
  rebinds.clear();
  log.Clear();
  engine.Tick(kDt);
  EXPECT_TRUE(rebinds.empty());
  engine.Tick(kDt);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(rebinds, Lines({Line(0, 12), Line(3, 15)}));
}

// The worked numbers: lists built in code, no scroll view, no scrolling.
struct GeometryCase {
  const char* Name;
  Direction Axis;
  Vec2 Page;
  Vec2 CellSize;
  Vec2 Gap;
  float Left, Right, Top, Bottom;
  int Items;
  Vec2 ContentSize;
  // Lines of items less lines in the pool, times the pitch. It is negative when the items do not
  // fill the pool: with none, (0 - 4) * 60 = -240.
  float MaxPrevPos;
  int Probe;  // an index within the pool (< 0: none), and where its cell sits
  Vec2 ProbePosition;
  friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.Name; }
};

class VirtualListGeometry : public ::testing::TestWithParam<GeometryCase> {
 protected:
  Engine engine;
};

TEST_P(VirtualListGeometry, SizesTheContentAndPlacesTheCells) {
  const GeometryCase& c = GetParam();
  auto object = SceneObject::Create("List");
  object->AddComponent<RectTransform>();
  const int cells = static_cast<int>(c.Page.x) * static_cast<int>(c.Page.y);
  for (int i = 0; i < cells; ++i)
    SceneObject::Create("Cell" + std::to_string(i), object)->AddComponent<RectTransform>()->SetSizeDelta(c.CellSize);
  // The cells are created before the list is bound, because InitData works on the children it
  // finds and creates none itself.
  auto list = object->AddComponent<VirtualList>();
  list->direction = c.Axis;
  list->m_Page = c.Page;
  list->cellGapX = c.Gap.x;
  list->cellGapY = c.Gap.y;
  list->leftPadding = c.Left;
  list->rightPadding = c.Right;
  list->topPadding = c.Top;
  list->bottomPadding = c.Bottom;
  int fired = 0;
  list->m_kActiveItem.AddListener([&](const std::shared_ptr<SceneObject>&, int) { ++fired; });
  auto data = std::make_shared<std::vector<int>>(c.Items, 0);
  list->InitData(data);

  auto rect = object->GetComponent<RectTransform>();
  EXPECT_EQ(rect->SizeDelta(), c.ContentSize);
  // Content and cells are pinned by their upper left corner, so positions grow to the right in x
  // and go negative downwards in y.
  EXPECT_EQ(rect->AnchorMin(), (Vec2{0, 1}));
  EXPECT_EQ(rect->Pivot(), (Vec2{0, 1}));
  EXPECT_EQ(list->InstantiateCount(), cells);
  EXPECT_EQ(list->MaxPrevPos(), c.MaxPrevPos);
  // The event fires once per bound cell: 10 times for 10 items in 12 cells, and 12 times for 30
  // items.
  EXPECT_EQ(fired, std::min(cells, c.Items));
  for (int i = 0; i < cells; ++i)
    EXPECT_EQ(object->Children()[static_cast<std::size_t>(i)]->ActiveSelf(), i < c.Items) << "cell " << i;
  if (c.Probe >= 0) {
    auto cell = object->Children()[static_cast<std::size_t>(c.Probe)]->GetComponent<RectTransform>();
    EXPECT_EQ(cell->AnchoredPosition(), c.ProbePosition);
    EXPECT_EQ(cell->Pivot(), (Vec2{0, 1}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VirtualListGeometry,
    ::testing::Values(
        // 12 cells for 10 items: the last two stay hidden and out of the pool.
        GeometryCase{"VerticalTenItems", Direction::Vertical, {4, 3}, {100, 50}, {0, 10}, 0, 0, 0, 0, 10, {300, 240}, 0, 7,
                     {100, -120}},
        GeometryCase{"VerticalMarginsOffsetTheCells", Direction::Vertical, {4, 3}, {100, 50}, {0, 10}, 4, 6, 3, 5, 30,
                     {310, 608}, 360, 4, {104, -63}},
        GeometryCase{"VerticalEmpty", Direction::Vertical, {4, 3}, {100, 50}, {0, 10}, 4, 6, 3, 5, 0, {310, 8}, -240, -1, {}},
        GeometryCase{"HorizontalEmpty", Direction::Horizontal, {3, 4}, {100, 50}, {20, 0}, 4, 6, 3, 5, 0, {10, 158}, -480, -1,
                     {}},
        // Horizontal margins grow the content but leave the cells alone.
        GeometryCase{"HorizontalMarginsDoNotOffsetTheCells", Direction::Horizontal, {3, 4}, {100, 50}, {20, 0}, 4, 6, 3, 5,
                     30, {1210, 158}, 720, 7, {240, -50}},
        GeometryCase{"HorizontalFirstCellAtTheCorner", Direction::Horizontal, {3, 4}, {100, 50}, {20, 0}, 4, 6, 3, 5, 30,
                     {1210, 158}, 720, 0, {0, 0}},
        GeometryCase{"ExactlyAPoolFull", Direction::Vertical, {4, 3}, {100, 50}, {0, 10}, 0, 0, 0, 0, 12, {300, 240}, 0, 11,
                     {200, -180}}),
    [](const ::testing::TestParamInfo<GeometryCase>& row) { return std::string(row.param.Name); });

TEST(VirtualList, WithoutChildrenACellIsAHundredSquareWithoutGaps) {
  Engine engine;
  auto list = SceneObject::Create("List")->AddComponent<VirtualList>();
  list->cellGapX = 5;
  list->cellGapY = 10;
  EXPECT_EQ(list->CellRect(), (Vec2{100, 100}));
  list->direction = Direction::Vertical;
  // The step along the scroll axis; it would be 110 if the gap counted without children.
  EXPECT_EQ(list->CellScale(), 100);
}

TEST(VirtualList, ThePoolGridIsTakenOnFirstUseAndKept) {
  Engine engine;
  auto list = SceneObject::Create("List")->AddComponent<VirtualList>();
  list->m_Page = {2, 5};
  // This call is what fixes the grid at 2 by 5, so m_Page has to be set before anything asks for
  // it. Later only PageCount follows m_Page, 4 * 3 = 12.
  EXPECT_EQ(list->InstantiateSize(), (Vec2{2, 5}));
  list->m_Page = {4, 3};
  EXPECT_EQ(list->InstantiateSize(), (Vec2{2, 5}));
  EXPECT_EQ(list->InstantiateCount(), 10);
  EXPECT_EQ(list->PageCount(), 12);
}

}  // namespace
