#include "widgets/variable_height_list.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

SHELL_REGISTER_COMPONENT(VariableHeightList);

namespace {

constexpr Vec2 kTopLeft{0, 1};
constexpr Vec2 kTopRight{1, 1};

// A measured height as the list keeps it: finite and not negative, so that
// a bad measurement can neither hide the items below it nor poison the sums.
float SaneHeight(float height) noexcept { return std::isfinite(height) && height > 0 ? height : 0.0f; }

}  // namespace

void VariableHeightList::SetItemCount(int count) {
  if (count < 0) throw std::invalid_argument("VariableHeightList.SetItemCount: a negative count");
  m_Heights.Assign(static_cast<std::size_t>(count), SaneHeight(estimatedHeight) + spacing);
  m_Measured.assign(static_cast<std::size_t>(count), 0);
  for (auto& shown : m_Shown) {
    if (auto object = shown.Cell->ObjectPtr()) object->SetActive(false);
    m_Pool.push_back(shown.Cell);
  }
  m_Shown.clear();
  m_NewBelow = 0;
  m_Stuck = true;
  m_ScrollToBottom = true;
  ResizeContent();
}

void VariableHeightList::AppendItems(int count) {
  if (count < 0) throw std::invalid_argument("VariableHeightList.AppendItems: a negative count");
  if (count == 0) return;
  for (int k = 0; k < count; ++k) {
    m_Heights.Append(SaneHeight(estimatedHeight) + spacing);
    m_Measured.push_back(0);
  }
  ResizeContent();
  if (m_Stuck) {
    m_ScrollToBottom = true;
  } else {
    m_NewBelow += count;
    OnNewItemsBelow.Invoke(m_NewBelow);
  }
}

void VariableHeightList::InvalidateHeights() { std::fill(m_Measured.begin(), m_Measured.end(), 0); }

void VariableHeightList::InvalidateItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  m_Measured[static_cast<std::size_t>(index)] = 0;
  // Its content changed: the cell showing it is bound again next frame.
  auto it = std::find_if(m_Shown.begin(), m_Shown.end(), [&](const Shown& s) { return s.Index == index; });
  if (it == m_Shown.end()) return;
  if (auto object = it->Cell->ObjectPtr()) object->SetActive(false);
  m_Pool.push_back(it->Cell);
  m_Shown.erase(it);
}

void VariableHeightList::ScrollToIndex(int index) {
  if (ItemCount() == 0) return;
  index = std::clamp(index, 0, ItemCount() - 1);
  m_ScrollToBottom = false;
  SetOffset(std::min(ItemTop(index), MaxOffset()));
  m_Stuck = Offset() >= MaxOffset() - kBottomSlack;
}

void VariableHeightList::ScrollToBottom() {
  m_ScrollToBottom = true;
  m_Stuck = true;
  m_NewBelow = 0;
  SetOffset(MaxOffset());
}

float VariableHeightList::ItemTop(int index) const {
  return topPadding + static_cast<float>(m_Heights.Start(static_cast<std::size_t>(index)));
}

float VariableHeightList::ItemHeight(int index) const {
  return m_Heights.Length(static_cast<std::size_t>(index)) - spacing;
}

float VariableHeightList::ContentHeight() const noexcept {
  const double items = m_Heights.Total() - (m_Heights.Count() > 0 ? spacing : 0.0f);
  return topPadding + static_cast<float>(items) + bottomPadding;
}

int VariableHeightList::IndexAt(float y) const noexcept {
  return static_cast<int>(m_Heights.IndexAt(static_cast<double>(y) - topPadding));
}

std::vector<int> VariableHeightList::ShownIndices() const {
  std::vector<int> indices;
  indices.reserve(m_Shown.size());
  for (const auto& shown : m_Shown) indices.push_back(shown.Index);
  std::sort(indices.begin(), indices.end());
  return indices;
}

const std::shared_ptr<RectTransform>& VariableHeightList::Rect() {
  if (!m_Rect) {
    m_Rect = GetComponent<RectTransform>();
    m_Rect->SetAnchorMin(kTopLeft);
    m_Rect->SetAnchorMax(kTopRight);
    m_Rect->SetPivot(kTopLeft);
    m_Rect->SetSizeDelta({0, m_Rect->SizeDelta().y});  // exactly the viewport's width
  }
  return m_Rect;
}

float VariableHeightList::ViewHeight() const {
  const auto parent = Object().Parent();
  if (!parent) return 0;
  const auto rect = parent->GetComponent<RectTransform>();
  return rect ? rect->Rect().height : 0.0f;
}

float VariableHeightList::Width() { return Rect()->Rect().width; }

float VariableHeightList::MaxOffset() const { return std::max(0.0f, ContentHeight() - ViewHeight()); }

float VariableHeightList::Offset() { return Rect()->AnchoredPosition().y; }

void VariableHeightList::SetOffset(float offset) {
  const Vec2 position = Rect()->AnchoredPosition();
  Rect()->SetAnchoredPosition({position.x, offset});
  m_LastOffset = offset;
}

void VariableHeightList::ResizeContent() {
  const Vec2 size = Rect()->SizeDelta();
  Rect()->SetSizeDelta({size.x, ContentHeight()});
}

bool VariableHeightList::Measure(int index, float width) {
  auto& measured = m_Measured[static_cast<std::size_t>(index)];
  if (measured) return false;
  measured = 1;
  if (!MeasureItem) return false;
  ++m_MeasureCalls;
  const float height = SaneHeight(MeasureItem(index, width)) + spacing;
  if (height == m_Heights.Length(static_cast<std::size_t>(index))) return false;
  m_Heights.Set(static_cast<std::size_t>(index), height);
  return true;
}

bool VariableHeightList::MeasureDown(int first, float bottom) {
  bool changed = false;
  const float width = Width();
  // One tree query, then the lengths themselves: a frame's work is the
  // items in view, whatever the count.
  double top = ItemTop(first);
  for (int i = first; i < ItemCount() && top < bottom; ++i) {
    changed |= Measure(i, width);
    top += m_Heights.Length(static_cast<std::size_t>(i));
  }
  return changed;
}

std::shared_ptr<RectTransform> VariableHeightList::TakeCell() {
  if (!m_PoolTaken) {
    m_PoolTaken = true;
    for (const auto& child : Object().Children()) {
      auto rect = child->GetComponent<RectTransform>();
      if (!rect) rect = child->AddComponent<RectTransform>();
      child->SetActive(false);
      m_Pool.push_back(std::move(rect));
    }
  }
  if (m_Pool.empty()) {
    if (!CreateCell) return nullptr;
    auto cell = CreateCell();
    if (!cell) return nullptr;
    return cell;
  }
  auto cell = std::move(m_Pool.back());
  m_Pool.pop_back();
  return cell;
}

void VariableHeightList::Place(const Shown& shown, float top) {
  const auto& cell = shown.Cell;
  cell->SetAnchorMin(kTopLeft);
  cell->SetAnchorMax(kTopRight);
  cell->SetPivot(kTopLeft);
  cell->SetAnchoredPosition({0, -top});
  const Vec2 size = cell->SizeDelta();
  cell->SetSizeDelta({size.x, ItemHeight(shown.Index)});
}

void VariableHeightList::OnCreated() {
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
  m_ScrollRect = Object().GetComponentInParent<ScrollRect>();
  if (m_ScrollRect) {
    m_ScrollRect->SetHorizontal(false);
    m_ScrollRect->SetVertical(true);
  }
}

void VariableHeightList::OnUpdate() {
  const int count = ItemCount();
  const float width = Width();
  // A new width: every item is measured again, and the cells shown bound
  // again, so that what they show is laid out at the new width.
  const bool rebind = m_LastWidth >= 0 && width != m_LastWidth;
  if (rebind) InvalidateHeights();
  m_LastWidth = width;
  const float view = ViewHeight();

  // The scroll view (the user) moved the content since the list last placed
  // it: the view is stuck to the bottom exactly when it was left there.
  float offset = Offset();
  if (offset != m_LastOffset && !m_ScrollToBottom) {
    m_Stuck = offset >= MaxOffset() - kBottomSlack;
    if (m_Stuck && m_NewBelow != 0) {
      m_NewBelow = 0;
      OnNewItemsBelow.Invoke(0);
    }
  }

  if (count > 0) {
    if (m_Stuck || m_ScrollToBottom) {
      // Measure upwards from the last item until the view is covered, then
      // sit at the bottom of what that makes.
      float covered = 0;
      for (int i = count - 1; i >= 0 && covered < view; --i) {
        Measure(i, width);
        covered += ItemHeight(i) + spacing;
      }
      ResizeContent();
      offset = MaxOffset();
      m_ScrollToBottom = false;
      m_Stuck = true;
    } else {
      // Keep the item at the view's top where it is while items in view are
      // measured (they can only move what lies below it).
      const int anchor = IndexAt(offset);
      const float intoAnchor = offset - ItemTop(anchor);
      if (MeasureDown(anchor, offset + view)) ResizeContent();
      offset = std::clamp(ItemTop(anchor) + intoAnchor, 0.0f, MaxOffset());
    }
  } else {
    ResizeContent();
    offset = 0;
  }
  if (offset != Offset()) SetOffset(offset);
  m_LastOffset = Offset();

  // Cells out of view go back to the pool; items come into view get one.
  const float top = offset;
  const float bottom = offset + view;
  const int first = count > 0 ? IndexAt(top) : 0;
  const double firstTop = count > 0 ? ItemTop(first) : 0.0;
  int last = first - 1;
  for (double next = firstTop; last + 1 < count && next < bottom;)
    next += m_Heights.Length(static_cast<std::size_t>(++last));
  std::erase_if(m_Shown, [&](const Shown& shown) {
    if (shown.Index >= first && shown.Index <= last) return false;
    if (auto object = shown.Cell->ObjectPtr()) object->SetActive(false);
    m_Pool.push_back(shown.Cell);
    return true;
  });
  double itemTop = firstTop;
  for (int i = first; i <= last; itemTop += m_Heights.Length(static_cast<std::size_t>(i)), ++i) {
    auto it = std::find_if(m_Shown.begin(), m_Shown.end(), [&](const Shown& s) { return s.Index == i; });
    if (it != m_Shown.end()) {
      Place(*it, static_cast<float>(itemTop));
      if (rebind)
        if (auto object = it->Cell->ObjectPtr()) OnBindItem.Invoke(object, i);
      continue;
    }
    auto cell = TakeCell();
    if (!cell) break;  // no cell to show it with: the rest of the view stays empty
    Shown shown{i, std::move(cell)};
    Place(shown, static_cast<float>(itemTop));
    if (auto object = shown.Cell->ObjectPtr()) {
      object->SetActive(true);
      OnBindItem.Invoke(object, i);
    }
    m_Shown.push_back(std::move(shown));
  }
}

void VariableHeightList::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  const SettingsReader read(settings, ctx, *this);
  read.Read("estimatedHeight", estimatedHeight);
  read.Read("spacing", spacing);
  read.Read("topPadding", topPadding);
  read.Read("bottomPadding", bottomPadding);
}
