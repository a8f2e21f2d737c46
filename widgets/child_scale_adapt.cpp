/*
 * Sizes an element from its first child: OnStart caches both transforms and refreshes once, and
 * each update then copies the pivot down and the size up again.
 */
#include "widgets/child_scale_adapt.h"

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/rect_transform.h"

SHELL_REGISTER_COMPONENT(ChildScaleAdapt);

void ChildScaleAdapt::OnStart() {
  if (Object().Children().empty()) return;
  m_kSelfTrans = GetComponent<RectTransform>();
  m_kChildTrans = Object().Children().front()->GetComponent<RectTransform>();
  TryRefresh();
}

void ChildScaleAdapt::TryRefresh() {
  if (!m_kChildTrans || !m_kSelfTrans) return;
  m_kChildTrans->SetPivot(m_kSelfTrans->Pivot());
  // Copied before the first resize, so both axes use the child's size from before this element
  // changed, even if the child stretches with it.
  const RectF child = m_kChildTrans->Rect();
  m_kSelfTrans->SetSizeOnAxis(0, child.width + DeltaSize.x);
  m_kSelfTrans->SetSizeOnAxis(1, child.height + DeltaSize.y);
}

void ChildScaleAdapt::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader(settings, ctx, *this).Read("DeltaSize", DeltaSize);
}
