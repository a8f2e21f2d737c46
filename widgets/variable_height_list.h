#pragma once
// VariableHeightList: a vertical list of items of any height (chat messages)
// shown by recycled cells. Beside VirtualList, whose cells are all one size:
// here each item is measured once through a callback and the list keeps
// every item's top in a prefix-sum tree, so that placing the view, jumping to
// any index and appending stay independent of the item count.
//
//   auto list = content->AddComponent<VariableHeightList>();  // content of a ScrollRect
//   list->MeasureItem = [&](int i, float width) { return HeightOf(messages[i], width); };
//   list->CreateCell = [&] { return MakeBubble(content); };   // a new child of the content
//   list->OnBindItem.AddListener([&](const auto& cell, int i) { Fill(cell, messages[i]); });
//   list->SetItemCount(static_cast<int>(messages.size()));
//   ...
//   messages.push_back(m); list->AppendItems(1);              // follows to the bottom
//
// Geometry. The list's element is the content of the nearest ScrollRect above
// it (vertical scrolling only) and a child of its viewport; the list stretches
// it across the viewport (anchors x 0..1 at the top, pivot (0, 1)) and sets its height to the sum of the items'
// heights plus the gaps and paddings. An anchored y of s >= 0 means the view
// shows content offsets [s, s + viewport height) from the top. Item i starts
// at topPadding + Start(i) + i * spacing and is `height` tall; its cell is
// stretched across the content's width (anchors x 0..1, pivot (0, 1)).
//
// Heights. An item not yet measured counts as estimatedHeight. When an item
// comes into view it is measured once (MeasureItem(index, width)) and kept
// until SetItemCount, InvalidateHeights (the width or the text size changed)
// or InvalidateItem(index); a new content width also binds the shown cells
// again. When a measurement changes the height of an item
// above the view, the view moves with it, so what the user looks at stays put.
//
// Following the bottom. While the view is at the bottom (within half a pixel)
// the list is "stuck": appended items scroll into view on the next frame.
// Once the user scrolls up it is not, and appended items only count up
// NewItemsBelow() (OnNewItemsBelow fires with the count); scrolling back to
// the bottom, or ScrollToBottom(), sticks again and resets the count.
//
// Each frame (OnUpdate, before the scroll view's late step moves the
// content): the items in view are found by one tree search from the view's
// top, the unmeasured ones among them measured, cells no longer in view go
// back to the pool (hidden) and items newly in view get a pooled cell, or a
// new one from CreateCell when the pool is empty. The work is proportional
// to the items in view plus O(log n) for the search; OnBindItem fires once
// per cell each time the item it shows changes.
//
// Settings (scene keys are the field names): estimatedHeight 40, spacing 0,
// topPadding 0, bottomPadding 0.
//
// Ownership: the callbacks and listeners are the module's; the list holds
// the cells it was given as children of its element and never destroys one.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "core/event.h"
#include "engine/component.h"
#include "widgets/prefix_sums.h"

class RectTransform;
class ScrollRect;
class SceneObject;

class VariableHeightList : public Component {
 public:
  static constexpr float kDefaultEstimatedHeight = 40;
  // How close to the bottom (in units) still counts as at the bottom.
  static constexpr float kBottomSlack = 0.5f;

  // Settings.
  float estimatedHeight = kDefaultEstimatedHeight;
  float spacing = 0;
  float topPadding = 0;
  float bottomPadding = 0;

  // The height of item `index` laid out at the content's `width`. Without it
  // every item is estimatedHeight tall.
  std::function<float(int index, float width)> MeasureItem;
  // Makes a new cell: a RectTransform on a new child of the list's element.
  // Without it the list uses only the children it was given.
  std::function<std::shared_ptr<RectTransform>()> CreateCell;
  // Fired with (cell, index) when a cell is bound to an item and shown.
  Event<const std::shared_ptr<SceneObject>&, int> OnBindItem;
  // Fired with the count of appended items below a view scrolled up.
  Event<int> OnNewItemsBelow;

  // Replaces the data: `count` items, none measured; the view goes to the
  // bottom and sticks there.
  void SetItemCount(int count);
  // Adds `count` items at the end (amortised O(log n) each).
  void AppendItems(int count = 1);
  // Every item is measured again when it is next in view (width or text size changed).
  void InvalidateHeights();
  // Item `index` is measured again when it is next in view.
  void InvalidateItem(int index);
  // Puts item `index`'s top at the view's top (clamped to the content).
  void ScrollToIndex(int index);
  void ScrollToBottom();

  [[nodiscard]] int ItemCount() const noexcept { return static_cast<int>(m_Heights.Count()); }
  // The item's top as an offset from the content's top, and its height as
  // the list knows it now (estimated until measured).
  [[nodiscard]] float ItemTop(int index) const;
  [[nodiscard]] float ItemHeight(int index) const;
  [[nodiscard]] float ContentHeight() const noexcept;
  // The item at content offset `y` (0 for an empty list).
  [[nodiscard]] int IndexAt(float y) const noexcept;
  [[nodiscard]] bool StuckToBottom() const noexcept { return m_Stuck; }
  [[nodiscard]] int NewItemsBelow() const noexcept { return m_NewBelow; }
  // The index each shown cell is bound to, in order from the top.
  [[nodiscard]] std::vector<int> ShownIndices() const;
  // Items measured so far (a test's view of the measure-once rule).
  [[nodiscard]] int MeasureCalls() const noexcept { return m_MeasureCalls; }

 protected:
  void OnCreated() override;
  void OnUpdate() override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  struct Shown {
    int Index;
    std::shared_ptr<RectTransform> Cell;
  };

  [[nodiscard]] const std::shared_ptr<RectTransform>& Rect();
  [[nodiscard]] float ViewHeight() const;
  [[nodiscard]] float Width();
  [[nodiscard]] float MaxOffset() const;
  [[nodiscard]] float Offset();
  void SetOffset(float offset);
  void ResizeContent();
  // Measures item `index` unless it is measured; true when its height changed.
  bool Measure(int index, float width);
  // Measures the items from `first` whose tops lie above `bottom`; true when
  // any height changed.
  bool MeasureDown(int first, float bottom);
  std::shared_ptr<RectTransform> TakeCell();
  void Place(const Shown& shown, float top);

  PrefixSums m_Heights;
  std::vector<unsigned char> m_Measured;
  std::vector<Shown> m_Shown;
  std::vector<std::shared_ptr<RectTransform>> m_Pool;
  bool m_PoolTaken = false;
  std::shared_ptr<RectTransform> m_Rect;
  std::shared_ptr<ScrollRect> m_ScrollRect;
  bool m_Stuck = true;
  bool m_ScrollToBottom = true;
  int m_NewBelow = 0;
  int m_MeasureCalls = 0;
  float m_LastWidth = -1;
  float m_LastOffset = 0;
};
