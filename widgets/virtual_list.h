#pragma once
// VirtualList: a long list or grid of data items shown by a small fixed pool
// of cells. The cells are the children of the list's own element, which is
// the content of an enclosing ScrollRect; the list sizes the content for all
// items, places each cell where the data index it shows belongs, and as the
// content scrolls moves whole lines of cells from one end of the view to the
// other and rebinds them. It never creates or destroys a cell: the module
// fills a cell when m_kActiveItem says which index it now shows.
//
//   auto list = content->GetComponent<VirtualList>();        // from the scene
//   list->m_kActiveItem.AddListener([&](const auto& cell, int i) { Fill(cell, (*names)[i]); });
//   list->InitData(names);                                   // std::shared_ptr<std::vector<T>>
//
// Geometry. direction Vertical: items run left to right in rows of m_Page.y
// cells, rows top to bottom, the pool holds m_Page.x rows. Horizontal: items
// run top to bottom in columns of m_Page.x cells, columns left to right, the
// pool holds m_Page.y columns. A line (row or column) is what is recycled.
// The content and every pool cell get anchors and pivot (0, 1): an anchored
// position is the offset of the top-left corner from the parent's, y <= 0.
// A cell step is the template cell's (the first child's) SizeDelta plus the
// gaps; with no children it is 100 x 100 without gaps.
//
// Settings (scene file keys are the field names):
//   leftPadding, rightPadding, topPadding, bottomPadding   0      margins of the content
//   m_Page                                                 [1, 1] the pool's grid (above)
//   direction                                              "Horizontal"
//   cellGapX, cellGapY                                     0      added to the cell's size
// The pool's grid (InstantiateSize) is taken from m_Page on first use and
// kept; direction is applied to the scroll view's axes at creation (the
// nearest ScrollRect on this object or above it). Scene files name the
// component "VirtualList"; tests/data/widgets/virtual_list_scene.json is one.
//
// Each frame (OnUpdate): the list element must have exactly InstantiateCount()
// children, otherwise "<object>childCount 必须为 m_Page.x * m_Page.y = N" is
// logged as an error every frame and nothing moves. The first frame with the
// right count only arms the list. Then, with s the content's offset along the
// axis (0 at the start, falling as it scrolls on) and step one line: while the
// pool's first line lies more than 1.5 steps before the view's leading edge,
// it moves to the end (unless the pool already covers the last line); while
// it lies less than 0.5 steps before it, the last line moves to the front
// (unless it is already at the start). That keeps one spare line before the
// view; so a view may be at most the pool's lines less 1.5 long, less what
// one frame of gliding covers (the passes run in the update hook, before the
// scroll view's late step moves the content on). The work per frame is proportional to the lines crossed, never to
// the number of items: each rebound cell costs one move, one active flag and
// one m_kActiveItem call.
//
// Data: the list keeps the caller's std::vector by shared reference and only
// counts it, appends to it (AddDataItem) and removes the first equal element
// (RemoveDataItem); cells show whatever the listener puts in them. A shown
// cell keeps what it showed after a RemoveDataItem until InitData rebinds.
// Before any InitData the list counts no items.
//
// Main thread only.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/types.h"
#include "engine/component.h"
#include "widgets/direction.h"
#include "widgets/virtual_list_event.h"

class RectTransform;
class ScrollRect;
class SceneObject;

class VirtualList : public Component {
 public:
  // The grid of the pool when nothing is set: one cell.
  static constexpr Vec2 kDefaultPage{1, 1};
  // The cell step when the list element has no children.
  static constexpr Vec2 kFallbackCellRect{100, 100};
  // Thresholds of the per-frame passes, in lines before the leading edge.
  static constexpr float kForwardLines = 1.5f;
  static constexpr float kBackwardLines = 0.5f;

  // Settings.
  float leftPadding = 0;
  float rightPadding = 0;
  float topPadding = 0;
  float bottomPadding = 0;
  Vec2 m_Page = kDefaultPage;
  Direction direction = Direction::Horizontal;
  float cellGapX = 0;
  float cellGapY = 0;

  // Fired with (cell, index) each time a cell is bound to an index and shown.
  VirtualListEvent m_kActiveItem;
  // The last index bound to each cell while it was shown.
  std::map<std::shared_ptr<SceneObject>, std::int32_t> m_kCurrentActiveIndex;

  // Binds `data` (kept by reference), puts the pool back at the first line
  // and binds every pooled cell. The content's scroll offset is kept: the
  // next frames bring the pool to it. Throws std::invalid_argument on null.
  template <class T>
  void InitData(std::shared_ptr<std::vector<T>> data) {
    if (!data) throw std::invalid_argument("VirtualList.InitData: no data list");
    m_Datas = std::make_shared<TypedData<T>>(std::move(data));
    AfterInitData();
  }
  // Appends `item` to the bound list; binds its cell when the pool reaches it.
  // Throws std::logic_error with no list bound, std::invalid_argument when
  // the bound list holds another type.
  template <class T>
  void AddDataItem(T item) {
    BoundAs<T>("AddDataItem").push_back(std::move(item));
    AfterAddDataItem();
  }
  // Removes the first element equal to `item` (nothing when none); no cell is rebound.
  template <class T>
  void RemoveDataItem(const T& item) {
    auto& items = BoundAs<T>("RemoveDataItem");
    if (auto it = std::find(items.begin(), items.end(), item); it != items.end()) items.erase(it);
    AfterRemoveDataItem();
  }

  // Derived values.
  [[nodiscard]] Vec2 CellRect();  // (cw, ch): cell size plus gaps
  [[nodiscard]] float CellScale();  // ch vertical, cw horizontal: one line
  [[nodiscard]] float scale() const noexcept { return direction == Direction::Vertical ? -1.0f : 1.0f; }
  [[nodiscard]] float DirectionPos();  // the content's anchored y (vertical) or x
  [[nodiscard]] Vec2 InstantiateSize();
  [[nodiscard]] int InstantiateCount();  // N: the children the list element must have
  [[nodiscard]] int PageCount() const noexcept;
  [[nodiscard]] int PageScale() const noexcept;  // P: cells per line
  [[nodiscard]] float MaxPrevPos();
  [[nodiscard]] int DataCount() const noexcept { return m_Datas ? m_Datas->Count() : 0; }

 protected:
  void OnCreated() override;
  void OnUpdate() override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  struct Data {
    virtual ~Data() = default;
    [[nodiscard]] virtual int Count() const noexcept = 0;
  };
  template <class T>
  struct TypedData final : Data {
    explicit TypedData(std::shared_ptr<std::vector<T>> items) : Items(std::move(items)) {}
    [[nodiscard]] int Count() const noexcept override { return static_cast<int>(Items->size()); }
    std::shared_ptr<std::vector<T>> Items;
  };
  template <class T>
  std::vector<T>& BoundAs(const char* operation) {
    if (!m_Datas) throw std::logic_error(std::string("VirtualList.") + operation + ": no data list bound (InitData first)");
    auto* typed = dynamic_cast<TypedData<T>*>(m_Datas.get());
    if (!typed) throw std::invalid_argument(std::string("VirtualList.") + operation + ": the item's type is not the bound list's");
    return *typed->Items;
  }

  void AfterInitData();
  void AfterAddDataItem();
  void AfterRemoveDataItem();

  [[nodiscard]] const std::shared_ptr<RectTransform>& Rect();
  [[nodiscard]] Vec2 getRectByNum(int num) const noexcept;
  void ResetBound(Vec2 bound);
  [[nodiscard]] Vec2 getPosByIndex(int index);
  void updateItem(int index, const std::shared_ptr<RectTransform>& cell);
  void moveItemToIndex(int index, const std::shared_ptr<RectTransform>& cell);
  void ResetInstantiateItem(bool override);
  // The per-frame passes; false when the forward pass ended the frame's work.
  bool ForwardPass();
  void BackwardPass();

  std::shared_ptr<RectTransform> m_Cell;
  std::vector<std::shared_ptr<RectTransform>> m_InstantiateItems;
  std::shared_ptr<Data> m_Datas;
  float m_PrevPos = 0;
  std::int32_t m_CurrentIndex = 0;
  Vec2 m_InstantiateSize{0, 0};
  std::shared_ptr<ScrollRect> m_ScrollRect;
  std::shared_ptr<RectTransform> m_Rect;
  bool isFirst = true;
};
