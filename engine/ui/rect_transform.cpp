/*
 * Derives an element's rectangle from its anchors, pivot, size delta and parent rectangle, and
 * maps screen points to and from it. The position is stored only as the object's local position;
 * anchored position and offsets are computed from it on demand. Setters record the old rectangle,
 * write the field, advance a shared counter that outdates cached rectangles, correct the position
 * if needed, and then pass the change down to children.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/component_registry.h"
#include "engine/frame_loop.h"
#include "engine/ui/layout_rebuilder.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/camera.h"

SHELL_REGISTER_COMPONENT(RectTransform);

namespace {

Vec2 Mul(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
Vec2 Lerp(Vec2 a, Vec2 b, Vec2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }

// One counter serves all elements because a rectangle depends on its ancestors' fields as well as
// its own. A change anywhere makes each cached rectangle recompute at its next read.
std::uint64_t g_RectFieldsVersion = 1;  // main thread only, like the elements

void SetLocalXY(SceneObject& object, Vec2 xy) {
  Vec3 p = object.LocalPosition();
  object.SetLocalPosition({xy.x, xy.y, p.z});
}

}  // namespace

// The result is relative to the pivot, which sits at the origin. Parent 200 x 100, anchors (0, 0)
// to (1, 1), size delta (-20, -10) and pivot (0.5, 0.5) give size 180 x 90 with its corner at
// (-90, -45).
RectF RectTransform::RectIn(RectF parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 sizeDelta) {
  Vec2 size = Mul(parent.Size(), anchorMax - anchorMin) + sizeDelta;
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

// The pivot picks a place between the two anchors. With a parent spanning x from -100 to 100,
// anchors 0.25 and 0.75 and pivot 0, the point is x = -50; with pivot 0.5 it is 0.
Vec2 RectTransform::AnchorPoint(RectF parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot) {
  return parent.Min() + Mul(parent.Size(), Lerp(anchorMin, anchorMax, pivot));
}

std::shared_ptr<RectTransform> RectTransform::ParentRectTransform() const {
  auto parent = Object().Parent();
  return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

// Without a parent element an empty rectangle stands in, so the anchors add nothing to the size
// and the size delta alone sets it.
RectF RectTransform::ParentRect() const {
  auto parent = ParentRectTransform();
  return parent ? parent->Rect() : RectF{};
}

void RectTransform::RectFieldsChanged() noexcept { ++g_RectFieldsVersion; }

// The cache holds only while both the field counter and the scene structure version match, since
// reparenting changes the result without touching a field. A miss asks the parent, which may
// recompute in turn up the chain.
RectF RectTransform::Rect() const {
  const std::uint64_t structure = SceneObject::StructureVersion();
  if (m_RectFields == g_RectFieldsVersion && m_RectStructure == structure) return m_Rect;
  m_Rect = RectIn(ParentRect(), m_AnchorMin, m_AnchorMax, m_Pivot, m_SizeDelta);
  m_RectFields = g_RectFieldsVersion;
  m_RectStructure = structure;
  return m_Rect;
}

Vec2 RectTransform::AnchoredPosition() const {
  return Object().LocalPosition().xy() - AnchorPoint(ParentRect(), m_AnchorMin, m_AnchorMax, m_Pivot);
}

// With anchored x 10, size delta 100 and pivot 0.5, the offsets are -40 here and 60 in OffsetMax.
Vec2 RectTransform::OffsetMin() const { return AnchoredPosition() - Mul(m_SizeDelta, m_Pivot); }

Vec2 RectTransform::OffsetMax() const { return AnchoredPosition() + Mul(m_SizeDelta, Vec2{1, 1} - m_Pivot); }

void RectTransform::SetAnchoredPosition(Vec2 value) {
  SetLocalXY(Object(), AnchorPoint(ParentRect(), m_AnchorMin, m_AnchorMax, m_Pivot) + value);
}

void RectTransform::SetAnchorMin(Vec2 value) { SetKeepingAnchoredPosition(m_AnchorMin, value); }

void RectTransform::SetAnchorMax(Vec2 value) { SetKeepingAnchoredPosition(m_AnchorMax, value); }

void RectTransform::SetPivot(Vec2 value) { SetKeepingAnchoredPosition(m_Pivot, value); }

void RectTransform::SetKeepingAnchoredPosition(Vec2& field, Vec2 value) {
  if (value == field) return;
  // Must be read before the field is written, because the anchor point depends on that field.
  // Restoring it afterwards moves the object with its new anchor point.
  const Vec2 anchored = AnchoredPosition();
  const RectF before = Rect();
  field = value;
  // Must come before RectChanged, which would otherwise get the cached old rectangle and see no
  // change.
  RectFieldsChanged();
  SetAnchoredPosition(anchored);
  RectChanged(before);
}

void RectTransform::SetSizeDelta(Vec2 value) {
  if (value == m_SizeDelta) return;
  const RectF before = Rect();
  m_SizeDelta = value;
  RectFieldsChanged();
  RectChanged(before);
}

// Moves one edge and keeps the opposite one. From offsets -40 and 60 with pivot 0.5, setting -30
// gives d = 10: the size delta drops from 100 to 90 and anchored x goes from 10 to 15, so
// OffsetMax is still 60.
void RectTransform::SetOffsetMin(Vec2 value) {
  const Vec2 d = value - OffsetMin();
  if (d == Vec2{}) return;
  const Vec2 anchored = AnchoredPosition();
  const RectF before = Rect();
  m_SizeDelta = m_SizeDelta - d;
  RectFieldsChanged();
  SetAnchoredPosition(anchored + Mul(d, Vec2{1, 1} - m_Pivot));
  RectChanged(before);
}

void RectTransform::SetOffsetMax(Vec2 value) {
  const Vec2 d = value - OffsetMax();
  if (d == Vec2{}) return;
  const Vec2 anchored = AnchoredPosition();
  const RectF before = Rect();
  m_SizeDelta = m_SizeDelta + d;
  RectFieldsChanged();
  // The pivot's share of the growth keeps the lower edge still: raising OffsetMax from 60 to 80
  // with pivot 0.5 moves anchored x by 10.
  SetAnchoredPosition(anchored + Mul(d, m_Pivot));
  RectChanged(before);
}

void RectTransform::SetSizeOnAxis(int axis, float size) {
  if (axis != 0 && axis != 1) throw std::invalid_argument("RectTransform::SetSizeOnAxis: axis must be 0 or 1, got " + std::to_string(axis));
  const Vec2 parentSize = ParentRect().Size();
  Vec2 delta = m_SizeDelta;
  // Removes the part the anchors already supply: for size 150 in a parent 200 wide with anchors
  // 0.25 and 0.75, the delta is 50. The pivot stays in place.
  if (axis == 0) delta.x = size - parentSize.x * (m_AnchorMax.x - m_AnchorMin.x);
  else delta.y = size - parentSize.y * (m_AnchorMax.y - m_AnchorMin.y);
  SetSizeDelta(delta);
}

std::array<Vec3, 4> RectTransform::WorldCorners() const {
  const RectF r = Rect();
  const SceneObject& o = Object();
  return {o.LocalToWorld({r.xMin(), r.yMin(), 0}), o.LocalToWorld({r.xMin(), r.yMax(), 0}),
          o.LocalToWorld({r.xMax(), r.yMax(), 0}), o.LocalToWorld({r.xMax(), r.yMin(), 0})};
}

// Runs after the fields and position are final, so receivers read the new state. Layout is marked
// only here, for the element that was set, not for descendants reached through PassOnRectChange.
void RectTransform::RectChanged(RectF before) {
  const RectF now = Rect();
  if (now == before) return;
  PassOnRectChange(before, now);
  LayoutRebuilder::MarkLayoutForRebuild(Object());  // its size feeds its own and its parent's layout
}

void RectTransform::PassOnRectChange(RectF before, RectF now) {
  NotifyReceivers();
  for (const auto& child : Object().Children())
    if (auto rt = child->GetComponent<RectTransform>()) rt->ParentRectChanged(before, now);
}

// Shifts the object by as much as its anchor point moved, which preserves its anchored position.
// If the parent's right edge goes from 100 to 150, a child anchored there moves by 50. Both of its
// own rectangles are computed from the arguments because the cache no longer has the old one, and
// the descent stops where they are equal.
void RectTransform::ParentRectChanged(RectF before, RectF now) {
  const Vec2 from = AnchorPoint(before, m_AnchorMin, m_AnchorMax, m_Pivot);
  const Vec2 to = AnchorPoint(now, m_AnchorMin, m_AnchorMax, m_Pivot);
  if (from != to) SetLocalXY(Object(), Object().LocalPosition().xy() + (to - from));
  const RectF mineBefore = RectIn(before, m_AnchorMin, m_AnchorMax, m_Pivot, m_SizeDelta);
  const RectF mineNow = RectIn(now, m_AnchorMin, m_AnchorMax, m_Pivot, m_SizeDelta);
  if (mineBefore != mineNow) PassOnRectChange(mineBefore, mineNow);
}

void RectTransform::NotifyReceivers() {
  for (const auto& component : Object().Components())
    if (auto* receiver = dynamic_cast<RectChangeReceiver*>(component.get()))
      FrameLoop::Contain([receiver] { receiver->OnRectChanged(); });  // one receiver's failure stops neither the others nor the setter
}

// Existing children had no parent element until now and measured against an empty rectangle, so
// they are adjusted as if the parent had grown from that.
void RectTransform::OnCreated() {
  const RectF now = Rect();
  for (const auto& child : Object().Children())
    if (auto rt = child->GetComponent<RectTransform>()) rt->ParentRectChanged(RectF{}, now);
}

void RectTransform::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  struct Changed {  // also when a setting fails after others were read
    ~Changed() { RectFieldsChanged(); }
  } changed;
  SettingsReader read(settings, ctx, *this);
  read.Read("anchorMin", m_AnchorMin);
  read.Read("anchorMax", m_AnchorMax);
  read.Read("pivot", m_Pivot);
  read.Read("sizeDelta", m_SizeDelta);
  RectFieldsChanged();
  // Read last because it is turned into a local position using the anchors and pivot read above.
  // When the setting is absent, the local position stays as it is.
  if (Vec2 anchored; read.Read("anchoredPosition", anchored)) SetAnchoredPosition(anchored);
}

// On failure returns false and leaves localPoint untouched. Without a camera, screen pixels are
// used directly as world x and y.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint, Vec2& localPoint, const Camera* camera) {
  auto object = rect.ObjectPtr();
  if (!object || !rect.IsAlive()) return false;
  Vec3 start{screenPoint.x, screenPoint.y, 0};
  if (camera && !camera->ScreenToWorldPoint(screenPoint, start)) return false;
  // The screen ray runs along +z; where it meets the element's plane (local
  // z = 0) is the point, which also holds for a tilted element.
  const Vec3 origin = object->WorldToLocal(start);
  const Vec3 ahead = object->WorldToLocal(start + Vec3{0, 0, 1});
  const Vec3 dir = ahead - origin;
  const Vec3 scale = object->LossyScale();
  // An element with zero x or y scale is squashed to a line or point, so no single local point
  // matches a screen point.
  if (scale.x == 0 || scale.y == 0) return false;
  Vec2 p = origin.xy();  // a flat (zero z scale) element: its plane is the screen's
  if (std::abs(dir.z) > 1e-12f) {
    // Solves origin.z + t * dir.z = 0: with origin.z 4 and dir.z 2, t is -2. A negative t is
    // accepted, so the plane may lie on either side of the start.
    const float t = -origin.z / dir.z;
    p = {origin.x + dir.x * t, origin.y + dir.y * t};
  }
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  localPoint = p;
  return true;
}

// The result encloses all four corners, so for a rotated element it is larger than the element
// itself. One corner the camera cannot project makes the whole result empty.
std::optional<RectF> ScreenBounds(const RectTransform& rect, const Camera* camera) {
  Vec2 lo{}, hi{};
  bool first = true;
  for (const Vec3& corner : rect.WorldCorners()) {
    Vec2 p{corner.x, corner.y};
    if (camera && !camera->WorldToScreenPoint(corner, p)) return std::nullopt;
    // The first corner seeds both limits; starting from the zero vectors would stretch the box to
    // include the screen origin.
    lo = first ? p : Vec2{std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = first ? p : Vec2{std::max(hi.x, p.x), std::max(hi.y, p.y)};
    first = false;
  }
  return RectF::MinMax(lo, hi);
}

bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint, const Camera* camera) {
  Vec2 local;
  return ScreenPointToLocalPointInRectangle(rect, screenPoint, local, camera) && rect.Rect().Contains(local);
}
