/*
 * Measures and places a group's children in a row or a column. The horizontal input step collects
 * the children that take part, and the later steps work from that list. CalcAlongAxis turns their
 * sizes into totals for one axis; SetChildrenAlongAxis reads those totals to share out the space,
 * so it must run afterwards on the same axis. Enabling, disabling or a resize from outside a
 * rebuild marks the group dirty.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/ui/canvas_updater.h"
#include "engine/ui/layout_rebuilder.h"
#include "engine/settings_reader.h"
#include "engine/ui/layout_utility.h"

int LayoutGroup::Axis(int axis) {
  if (axis != 0 && axis != 1) throw std::invalid_argument("LayoutGroup: axis must be 0 or 1, got " + std::to_string(axis));
  return axis;
}

// The vertical pass reuses the list built here. Clearing it first leaves it empty when the object
// is gone. Children that are inactive, have no RectTransform or ignore layout are left out, so
// they take neither space nor spacing.
void LayoutGroup::CalculateLayoutInputHorizontal() {
  m_RectChildren.clear();
  auto object = ObjectPtr();
  if (!object) return;
  for (const auto& child : object->Children()) {
    if (!child->ActiveInHierarchy()) continue;
    auto rect = child->GetComponent<RectTransform>();
    if (rect && !LayoutUtility::IgnoresLayout(*rect)) m_RectChildren.push_back(std::move(rect));
  }
}

float LayoutGroup::SizeOnAxis(int axis) const {
  auto rect = GetRectTransform();
  if (!rect) return 0;
  const RectF r = rect->Rect();
  return Axis(axis) == 0 ? r.width : r.height;
}

void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  // Axis() throws before anything is stored, which keeps the two unchecked indexes below in range.
  m_TotalMin[Axis(axis)] = totalMin;
  m_TotalPreferred[axis] = totalPreferred;
  m_TotalFlexible[axis] = totalFlexible;
}

// Reads the anchor's number as row * 3 + column: 5 is column 2, so 1.0 on x, and row 1, so 0.5 on
// y.
float LayoutGroup::GetAlignmentOnAxis(int axis) const {
  const int n = static_cast<int>(m_ChildAlignment);
  return Axis(axis) == 0 ? static_cast<float>(n % 3) * 0.5f : static_cast<float>(n / 3) * 0.5f;
}

float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  const float requiredSpace =
      requiredSpaceWithoutPadding + static_cast<float>(Axis(axis) == 0 ? m_Padding.Horizontal() : m_Padding.Vertical());
  // Negative when the content does not fit. Size 200, padding 10 + 10 and content 100 leave 80, so
  // centred content starts at 10 + 40 = 50; content of 220 leaves -40 and starts at -10.
  const float surplus = SizeOnAxis(axis) - requiredSpace;
  return static_cast<float>(axis == 0 ? m_Padding.Left : m_Padding.Top) + surplus * GetAlignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float scaleFactor) {
  const RectF r = child.Rect();
  const float size = Axis(axis) == 0 ? r.width : r.height;
  // With both anchors at the parent's top left corner and y pointing up, a position down the group
  // is negative: pos 10, height 40, pivot y 0.5 and scale 1 give -10 - 20 = -30.
  child.SetAnchorMin({0, 1});
  child.SetAnchorMax({0, 1});
  Vec2 anchored = child.AnchoredPosition();
  if (axis == 0) anchored.x = pos + size * child.Pivot().x * scaleFactor;
  else anchored.y = -pos - size * (1 - child.Pivot().y) * scaleFactor;
  child.SetAnchoredPosition(anchored);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size, float scaleFactor) {
  (void)Axis(axis);  // throws on a bad axis before anything changes
  child.SetAnchorMin({0, 1});
  child.SetAnchorMax({0, 1});
  // Must come before the call below, which reads the size back from Rect() to work out the pivot's
  // offset.
  child.SetSizeOnAxis(axis, size);
  SetChildAlongAxis(child, axis, pos, scaleFactor);
}

LayoutGroup::ChildSizes LayoutGroup::GetChildSizes(const RectTransform& child, int axis, bool controlSize,
                                                   bool forceExpand) const {
  ChildSizes s;
  if (controlSize) {
    s = {LayoutUtility::GetMinSize(child, axis), LayoutUtility::GetPreferredSize(child, axis),
         LayoutUtility::GetFlexibleSize(child, axis)};
  } else {
    const RectF r = child.Rect();
    // With equal minimum and preferred sizes, SetChildrenAlongAxis has no range to shrink this
    // child in.
    s.Min = s.Preferred = Axis(axis) == 0 ? r.width : r.height;
  }
  // A flexible size above 1 is kept, so such a child still gets the larger share.
  if (forceExpand) s.Flexible = std::max(s.Flexible, 1.0f);
  return s;
}

namespace {

float ScaleOn(const RectTransform& child, int axis) {
  const Vec3 s = child.Object().LocalScale();
  return axis == 0 ? s.x : s.y;
}

}  // namespace

LayoutGroup::AxisSettings LayoutGroup::SettingsOn(int axis) const {
  if (Axis(axis) == 0)
    return {static_cast<float>(m_Padding.Horizontal()), m_ChildControlWidth, m_ChildScaleWidth, m_ChildForceExpandWidth};
  return {static_cast<float>(m_Padding.Vertical()), m_ChildControlHeight, m_ChildScaleHeight, m_ChildForceExpandHeight};
}

void LayoutGroup::PlaceInCell(RectTransform& child, int axis, float pos, float cellSize, float scaleFactor, bool controlSize) {
  if (controlSize) {
    SetChildAlongAxis(child, axis, pos, cellSize, scaleFactor);
    return;
  }
  // The child keeps its own size, and alignment splits what the cell has left: a child of 40 in a
  // cell of 100, centred, is offset by 30.
  const RectF r = child.Rect();
  const float offsetInCell = (cellSize - (axis == 0 ? r.width : r.height)) * GetAlignmentOnAxis(axis);
  SetChildAlongAxis(child, axis, pos + (offsetInCell + CellBend(child, axis)), scaleFactor);
}

void LayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  const auto [pad, controlSize, useScale, forceExpand] = SettingsOn(axis);
  // True when the axis runs across the stacking: x for a column, y for a row. There the largest
  // child decides the totals; along the stacking they add up.
  const bool alongOther = isVertical != (axis == 1);

  float totalMin = pad, totalPreferred = pad, totalFlexible = 0;
  for (const auto& child : m_RectChildren) {
    ChildSizes s = GetChildSizes(*child, axis, controlSize, forceExpand);
    if (useScale) {
      const float k = ScaleOn(*child, axis);
      s = {s.Min * k, s.Preferred * k, s.Flexible * k};
    }
    if (alongOther) {
      totalMin = std::max(s.Min + pad, totalMin);
      totalPreferred = std::max(s.Preferred + pad, totalPreferred);
      totalFlexible = std::max(s.Flexible, totalFlexible);
    } else {
      totalMin += s.Min + m_Spacing;
      totalPreferred += s.Preferred + m_Spacing;
      totalFlexible += s.Flexible;
    }
  }
  // The loop added a gap after the last child too: three children with spacing 5 have 10 between
  // them, not 15. An empty group added none, so its totals stay at the padding.
  if (!alongOther && !m_RectChildren.empty()) {
    totalMin -= m_Spacing;
    totalPreferred -= m_Spacing;
  }
  totalPreferred = std::max(totalMin, totalPreferred);
  SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void LayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  const float size = SizeOnAxis(axis);
  const auto [pad, controlSize, useScale, forceExpand] = SettingsOn(axis);
  const bool alongOther = isVertical != (axis == 1);

  if (alongOther) {
    const float inner = size - pad;
    for (const auto& child : m_RectChildren) {
      const ChildSizes s = GetChildSizes(*child, axis, controlSize, forceExpand);
      const float k = useScale ? ScaleOn(*child, axis) : 1;
      // A flexible child fills the inner size, another stops at its preferred one, and neither
      // goes below its minimum, even if it overflows. With inner 180, a preferred 120 gives 120, a
      // flexible child 180, a minimum of 200 gives 200.
      const float required = std::max(s.Min, std::min(inner, s.Flexible > 0 ? size : s.Preferred));
      PlaceInCell(*child, axis, GetStartOffset(axis, required * k), required, k, controlSize);
    }
    return;
  }

  float pos = static_cast<float>(axis == 0 ? m_Padding.Left : m_Padding.Top);
  float multiplier = 0;
  // Space beyond the preferred total either shifts the whole block by the alignment, when no child
  // is flexible, or is shared out: 300 for a preferred 200 and a flexible total of 2 gives 50 per
  // unit.
  const float surplus = size - GetTotalPreferredSize(axis);
  if (surplus > 0) {
    if (GetTotalFlexibleSize(axis) == 0) pos = GetStartOffset(axis, GetTotalPreferredSize(axis) - pad);
    else if (GetTotalFlexibleSize(axis) > 0) multiplier = surplus / GetTotalFlexibleSize(axis);
  }
  float t = 0;
  // How far children grow from minimum to preferred: totals of 100 and 200 in a size of 150 give
  // 0.5. Below the minimum total it stays 0 and the children overflow. The test avoids a division
  // by zero.
  if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
    t = std::clamp((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)), 0.0f, 1.0f);

  for (const auto& child : m_RectChildren) {
    const ChildSizes s = GetChildSizes(*child, axis, controlSize, forceExpand);
    const float k = useScale ? ScaleOn(*child, axis) : 1;
    const float childSize = s.Min + (s.Preferred - s.Min) * t + s.Flexible * multiplier;
    PlaceInCell(*child, axis, pos, childSize, k, controlSize);
    pos += childSize * k + m_Spacing;
  }
}

void LayoutGroup::OnRectChanged() {
  // Placement during a rebuild changes rects as well; marking the group then would ask for another
  // rebuild each time.
  if (!LayoutRebuilder::IsRebuilding()) SetLayoutDirty();
}

void LayoutGroup::MarkForRebuild() {
  SetLayoutDirty();
  if (auto object = ObjectPtr()) LayoutRebuilder::MarkLayoutForRebuild(*object);
}

void LayoutGroup::OnCreated() {
  CanvasUpdater::Install();
  // Without a RectTransform, SizeOnAxis would report 0.
  if (!GetComponent<RectTransform>()) Object().AddComponent<RectTransform>();
}

void LayoutGroup::OnEnable() { MarkForRebuild(); }

void LayoutGroup::OnDisable() { MarkForRebuild(); }

void LayoutGroup::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  // Read into a temporary, so that m_Padding stays as it is when the setting is absent.
  if (std::vector<int> padding; read.Read("padding", padding)) {
    if (padding.size() != 4) read.Fail("padding", "must be [left, right, top, bottom], got " + std::to_string(padding.size()) + " numbers");
    m_Padding = {padding[0], padding[1], padding[2], padding[3]};
  }
  read.Read("spacing", m_Spacing);
  read.ReadEnum("childAlignment", m_ChildAlignment,
                {{"UpperLeft", TextAnchor::UpperLeft}, {"UpperCenter", TextAnchor::UpperCenter},
                 {"UpperRight", TextAnchor::UpperRight}, {"MiddleLeft", TextAnchor::MiddleLeft},
                 {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
                 {"LowerLeft", TextAnchor::LowerLeft}, {"LowerCenter", TextAnchor::LowerCenter},
                 {"LowerRight", TextAnchor::LowerRight}});
  read.Read("childControlWidth", m_ChildControlWidth);
  read.Read("childControlHeight", m_ChildControlHeight);
  read.Read("childForceExpandWidth", m_ChildForceExpandWidth);
  read.Read("childForceExpandHeight", m_ChildForceExpandHeight);
  read.Read("childScaleWidth", m_ChildScaleWidth);
  read.Read("childScaleHeight", m_ChildScaleHeight);
}
