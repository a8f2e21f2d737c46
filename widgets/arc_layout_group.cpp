/*
 * Places children in a row or column and shifts them along x by a squared angle taken from their
 * world height. OnDrag repeats the full layout in a fixed order: the horizontal input step comes
 * first because it collects the children the other three work on.
 */
#include "widgets/arc_layout_group.h"

#include <cmath>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(ArcLayoutGroup);

void ArcLayoutGroup::OnDrag(Vec2 /*kPos*/) {
  CalculateLayoutInputHorizontal();
  CalculateLayoutInputVertical();
  SetLayoutHorizontal();
  SetLayoutVertical();
}

void ArcLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();  // collects the children
  CalcAlongAxis(0, m_Vertical);
}

float ArcLayoutGroup::Zero() {
  if (m_Zero == 0) {
    const Vec3 world = Object().WorldPosition();
    m_Zero = m_Vertical ? world.y : world.x;
  }
  return m_Zero;
}

float ArcLayoutGroup::CellBend(const RectTransform& child, int axis) {
  if (axis != 0) return 0;
  const float zero = Zero();
  if (zero == 0) return 0;  // no reference yet: straight (see the header)
  const float y = child.Object().WorldPosition().y;
  // With zero 100 and y 200 the angle is atan(1), about 0.785; an m_ArcValue of 100 then bends by
  // about 61.7.
  const float angle = std::atan(y / zero - 1);
  return angle * angle * m_ArcValue;
}

void ArcLayoutGroup::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  LayoutGroup::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  read.Read("m_Vertical", m_Vertical);
  read.Read("m_ArcValue", m_ArcValue);
}
