/*
 * Insets both sides of the element by one amount, scaled from screen pixels to the design height.
 * The settings are read once, when OnStart has found the RectTransform and calls RefreshParams.
 */
#include "widgets/safe_area_adapter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/settings_reader.h"
#include "engine/ui/rect_transform.h"

SHELL_REGISTER_COMPONENT(SafeAreaAdapter);

void SafeAreaAdapter::OnStart() {
  rectTrans = GetComponent<RectTransform>();
  if (!rectTrans)
    throw std::logic_error("SafeAreaAdapter on \"" + Object().Path() + "\" needs a RectTransform on the same object");
  RefreshParams();
}

void SafeAreaAdapter::RefreshParams() {
  const float k = kDesignHeight / static_cast<float>(Screen::Height());
  float inset = m_kScale * k;
  if (IsAutoAdapte) {
    const RectF safe = Screen::SafeArea();
    const float left = std::fabs(safe.x);
    // On a 3000 by 1500 screen with a safe area from x = 100 to 2940, left is 100, right is 60 and
    // k is 0.5, so the inset is 50.
    const float right = std::fabs(safe.x + safe.width - static_cast<float>(Screen::Width()));
    inset = std::max(left, right) * k;
  }
  rectTrans->SetOffsetMin({inset, 0});
  rectTrans->SetOffsetMax({-inset, 0});
}

void SafeAreaAdapter::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  SettingsReader read(settings, ctx, *this);
  read.Read("IsAutoAdapte", IsAutoAdapte);
  read.Read("m_kScale", m_kScale);
}
