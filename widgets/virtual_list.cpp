/*
 * Shows a long data list through a fixed pool of cells by reordering the pool and rebinding its
 * cells. Binding data sizes the content, rebuilds the pool in child order and fills the first
 * items; after that the frame update compares the content's scroll position with the pool's and
 * carries lines of cells across. m_PrevPos (the axis offset of the pool's first line, falling as
 * it advances), m_CurrentIndex (that line's number) and the order of m_InstantiateItems describe
 * one state and must change together, because item indices are computed from them.
 */
#include "widgets/virtual_list.h"

#include <cmath>
#include <limits>

#include "core/log.h"
#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

SHELL_REGISTER_COMPONENT(VirtualList);

namespace {

// Measured from the top-left corner, a cell's position does not depend on the content's size, so
// resizing the content leaves placed cells where they are.
constexpr Vec2 kTopLeft{0, 1};

// A float as an int value, truncated toward zero. Settings come from files:
// a zero grid makes infinities and NaNs, which must not reach a conversion.
int ToIntValue(float value) noexcept {
  // Clamping cannot be relied on to remove a NaN, since every ordered comparison with it is false.
  if (std::isnan(value)) return 0;
  constexpr float lo = static_cast<float>(std::numeric_limits<int>::min());
  constexpr float hi = 2147483520.0f;  // the largest float below 2^31
  return static_cast<int>(std::clamp(value, lo, hi));
}

}  // namespace

Vec2 VirtualList::CellRect() {
  // The template is looked up once and kept, but its size is read on each call, so a resized
  // template changes the step. A first child without a RectTransform also gives the fallback.
  if (!m_Cell && !Object().Children().empty()) m_Cell = Object().Children().front()->GetComponent<RectTransform>();
  if (!m_Cell) return kFallbackCellRect;
  const Vec2 size = m_Cell->SizeDelta();
  return {size.x + cellGapX, size.y + cellGapY};
}

float VirtualList::CellScale() {
  const Vec2 cell = CellRect();
  return direction == Direction::Vertical ? cell.y : cell.x;
}

float VirtualList::DirectionPos() {
  const Vec2 position = Rect()->AnchoredPosition();
  return direction == Direction::Vertical ? position.y : position.x;
}

Vec2 VirtualList::InstantiateSize() {
  const float sqrLength = m_InstantiateSize.x * m_InstantiateSize.x + m_InstantiateSize.y * m_InstantiateSize.y;
  // A grid of almost zero length means "not set yet". Once copied, later changes to m_Page still
  // affect PageScale and MaxPrevPos but not this grid.
  if (sqrLength < 9.9999994e-11f) m_InstantiateSize = m_Page;
  return m_InstantiateSize;
}

int VirtualList::InstantiateCount() {
  const Vec2 size = InstantiateSize();
  return ToIntValue(size.x) * ToIntValue(size.y);
}

int VirtualList::PageCount() const noexcept { return ToIntValue(m_Page.x) * ToIntValue(m_Page.y); }

int VirtualList::PageScale() const noexcept {
  return ToIntValue(direction == Direction::Vertical ? m_Page.y : m_Page.x);
}

// How far the pool's first line can advance before its last line reaches the end of the data: 10
// rows of data, 4 in the pool and a step of 100 give 600. With fewer data lines than pool lines it
// is negative, and ForwardPass stops at once.
float VirtualList::MaxPrevPos() {
  const Vec2 bound = getRectByNum(DataCount());
  const Vec2 cell = CellRect();
  if (direction == Direction::Vertical) return (bound.x - m_Page.x) * cell.y;
  return (bound.y - m_Page.y) * cell.x;
}

const std::shared_ptr<RectTransform>& VirtualList::Rect() {
  // Only the first use moves the content to its start; later calls must leave the position alone,
  // as it is the scroll offset.
  if (!m_Rect) {
    m_Rect = GetComponent<RectTransform>();
    m_Rect->SetAnchorMin(kTopLeft);
    m_Rect->SetAnchorMax(kTopLeft);
    m_Rect->SetPivot(kTopLeft);
    m_Rect->SetAnchoredPosition({0, 0});
  }
  return m_Rect;
}

// Returns (rows, columns) in both directions, with a partly filled line counted whole: 10 items in
// rows of 3 give (4, 3).
Vec2 VirtualList::getRectByNum(int num) const noexcept {
  const float n = static_cast<float>(num);
  if (direction == Direction::Vertical) return {static_cast<float>(ToIntValue(std::ceil(n / m_Page.y))), m_Page.y};
  return {m_Page.x, static_cast<float>(ToIntValue(std::ceil(n / m_Page.x)))};
}

void VirtualList::ResetBound(Vec2 bound) {
  const Vec2 cell = CellRect();
  // The bound is (rows, columns), so its y sets the width and its x the height.
  Rect()->SetSizeDelta({rightPadding + (leftPadding + bound.y * cell.x), bound.x * cell.y + bottomPadding + topPadding});
}

Vec2 VirtualList::getPosByIndex(int index) {
  const Vec2 grid = InstantiateSize();
  const Vec2 cell = CellRect();
  const float i = static_cast<float>(index);
  // Index 7 in rows of 3 with a 100 x 50 step is column 1, row 2: (100, -100) before padding.
  if (direction == Direction::Vertical)
    return {leftPadding + std::fmod(i, grid.y) * cell.x, -(cell.y * std::floor(i / grid.y)) - topPadding};
  // Horizontal cells ignore the margins: they only enlarge the content.
  return {std::floor(i / grid.x) * cell.x, -(std::fmod(i, grid.x) * cell.y)};
}

void VirtualList::updateItem(int index, const std::shared_ptr<RectTransform>& cell) {
  auto object = cell->ObjectPtr();
  if (!object) return;
  // The last line may reach past the data: with 10 items in rows of 3, indices 10 and 11 hide
  // their cells, fire nothing and leave the cells' old map entries.
  const bool shown = index < DataCount();
  object->SetActive(shown);
  if (!shown) return;
  m_kCurrentActiveIndex[object] = index;
  m_kActiveItem.Invoke(object, index);
}

void VirtualList::moveItemToIndex(int index, const std::shared_ptr<RectTransform>& cell) {
  cell->SetAnchoredPosition(getPosByIndex(index));
  updateItem(index, cell);
}

// With override the pool is rebuilt in child order, undoing earlier rotations; without it,
// children are only added after those already pooled.
void VirtualList::ResetInstantiateItem(bool override) {
  if (override) m_InstantiateItems.clear();
  for (int idx = static_cast<int>(m_InstantiateItems.size()); idx < InstantiateCount(); ++idx) {
    // Too few children is reported by the frame pass; fill what there is.
    if (idx >= static_cast<int>(Object().Children().size())) break;
    const auto child = Object().Children()[static_cast<std::size_t>(idx)];
    auto c = child->GetComponent<RectTransform>();
    if (!c) c = child->AddComponent<RectTransform>();
    child->SetActive(false);
    if (idx >= DataCount()) continue;  // stays hidden and out of the pool
    c->SetAnchorMin(kTopLeft);
    c->SetAnchorMax(kTopLeft);
    c->SetPivot(kTopLeft);
    c->SetAnchoredPosition(getPosByIndex(idx));
    m_InstantiateItems.push_back(std::move(c));
  }
}

void VirtualList::AfterInitData() {
  m_PrevPos = 0;
  m_CurrentIndex = 0;
  ResetBound(getRectByNum(DataCount()));
  ResetInstantiateItem(true);
  const int count = std::min(static_cast<int>(m_InstantiateItems.size()), DataCount());
  for (int i = 0; i < count; ++i) updateItem(i, m_InstantiateItems[static_cast<std::size_t>(i)]);
}

// The pool has to grow before the size check: with 4 cells pooled, a fifth item makes it 5, so
// cell 4 is bound here.
void VirtualList::AfterAddDataItem() {
  ResetBound(getRectByNum(DataCount()));
  ResetInstantiateItem(false);
  const int count = DataCount();
  if (count <= static_cast<int>(m_InstantiateItems.size()))
    updateItem(count - 1, m_InstantiateItems[static_cast<std::size_t>(count - 1)]);
}

void VirtualList::AfterRemoveDataItem() {
  ResetBound(getRectByNum(DataCount()));
  ResetInstantiateItem(false);
}

bool VirtualList::ForwardPass() {
  // With a step of 100, m_PrevPos 0 and the content scrolled by 250, -250 < -150 moves one line;
  // then -150 < -150 is false and the loop ends.
  while (DirectionPos() * scale() - m_PrevPos < -kForwardLines * CellScale()) {
    if (m_PrevPos <= -MaxPrevPos()) return false;
    m_PrevPos -= CellScale();
    auto& pool = m_InstantiateItems;
    const auto moved = static_cast<std::ptrdiff_t>(std::min<std::size_t>(static_cast<std::size_t>(PageScale()), pool.size()));
    std::rotate(pool.begin(), pool.begin() + moved, pool.end());
    const int n = static_cast<int>(pool.size());
    const int ci = m_CurrentIndex;
    for (int k = 0; k < moved; ++k)
      moveItemToIndex(k + n + ci * PageScale(), pool[static_cast<std::size_t>(n - moved + k)]);
    m_CurrentIndex = ci + 1;
  }
  return true;
}

void VirtualList::BackwardPass() {
  while (DirectionPos() * scale() - m_PrevPos > -kBackwardLines * CellScale()) {
    if (std::nearbyint(m_PrevPos) >= 0) return;  // halves to even: -0.5 counts as 0
    m_PrevPos += CellScale();
    // Lowered before binding, because the line moved to the front is the new first line;
    // ForwardPass binds with the old number and raises it afterwards.
    m_CurrentIndex -= 1;
    if (m_CurrentIndex < 0) return;
    auto& pool = m_InstantiateItems;
    const auto moved = static_cast<std::ptrdiff_t>(std::min<std::size_t>(static_cast<std::size_t>(PageScale()), pool.size()));
    std::rotate(pool.begin(), pool.end() - moved, pool.end());
    for (int k = 0; k < moved; ++k) moveItemToIndex(k + m_CurrentIndex * PageScale(), pool[static_cast<std::size_t>(k)]);
  }
}

void VirtualList::OnCreated() {
  // Rect() uses the component without a null check, so it must exist from here on.
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
  m_ScrollRect = Object().GetComponentInParent<ScrollRect>();
  if (!m_ScrollRect) return;
  m_ScrollRect->SetHorizontal(direction == Direction::Horizontal);
  m_ScrollRect->SetVertical(direction == Direction::Vertical);
}

void VirtualList::OnUpdate() {
  const int required = InstantiateCount();
  if (static_cast<int>(Object().Children().size()) != required) {
    Log::Error(Log::Format("{0}childCount 必须为 m_Page.x * m_Page.y = {1}", {Object().Name(), Log::ToText(required)}));
    return;
  }
  if (isFirst) {
    isFirst = false;
    return;
  }
  // When ForwardPass stops at the data's end, the view is still more than 1.5 steps ahead, so
  // BackwardPass would have nothing to move.
  if (ForwardPass()) BackwardPass();
}

void VirtualList::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  const SettingsReader read(settings, ctx, *this);
  read.Read("leftPadding", leftPadding);
  read.Read("rightPadding", rightPadding);
  read.Read("topPadding", topPadding);
  read.Read("bottomPadding", bottomPadding);
  read.Read("m_Page", m_Page);
  read.ReadEnum("direction", direction, {{"Horizontal", Direction::Horizontal}, {"Vertical", Direction::Vertical}});
  read.Read("cellGapX", cellGapX);
  read.Read("cellGapY", cellGapY);
}
