#pragma once
// ChildScaleAdapt: makes an element as large as its first child plus a
// margin, every frame: a bubble that follows its text, a frame around a
// picture the module swaps.
//
//   auto bubble = panel->AddComponent<ChildScaleAdapt>();   // panel's first child: the text
//   bubble->DeltaSize = {24, 16};                           // the margin
//   // each frame: the child's pivot = the panel's, panel size = child size + (24, 16)
//
// The child is taken at start, only when the element has one; it is kept
// afterwards (a later first child is not followed). Without a child nothing
// happens. Settings: "DeltaSize" [x, y]. Main thread only.
//
// Cost: two rectangle setters on its element per frame, which return early when
// nothing changed.

#include <memory>

#include "core/types.h"
#include "engine/component.h"

class RectTransform;

class ChildScaleAdapt : public Component {
 public:
  Vec2 DeltaSize{0, 0};
  std::shared_ptr<RectTransform> m_kSelfTrans;
  std::shared_ptr<RectTransform> m_kChildTrans;

 protected:
  void OnStart() override;
  void OnUpdate() override { TryRefresh(); }
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  void TryRefresh();
};
