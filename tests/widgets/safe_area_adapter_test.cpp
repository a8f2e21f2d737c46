// The safe-area adapter: insets for notched screens in both orientations
// and the fixed inset, and a panel on a notched screen rendered.
#include "widgets/safe_area_adapter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <nlohmann/json.hpp>

#include "../engine/present/golden.h"
#include "engine/engine.h"
#include "engine/present/software_renderer.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "widgets/safe_area_adapter_event.h"

namespace {

struct InsetCase {
  const char* Name;
  int Width, Height;
  RectF SafeArea;
  bool Auto;
  float Scale;
  float Inset;
  friend void PrintTo(const InsetCase& c, std::ostream* os) { *os << c.Name; }
};

class SafeAreaInsets : public ::testing::TestWithParam<InsetCase> {
 protected:
  Engine engine;
};

TEST_P(SafeAreaInsets, BothSidesGetTheLargerBorder) {
  const InsetCase& c = GetParam();
  Screen::SetSize(c.Width, c.Height);
  Screen::SetSafeArea(c.SafeArea);
  auto canvas = SceneObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto panel = SceneObject::Create("Panel", canvas);
  auto rect = panel->AddComponent<RectTransform>();
  rect->SetAnchorMin({0, 0});
  rect->SetAnchorMax({1, 1});
  rect->SetSizeDelta({0, 0});
  auto adapter = panel->AddComponent<SafeAreaAdapter>();
  adapter->IsAutoAdapte = c.Auto;
  adapter->m_kScale = c.Scale;
  engine.Tick(1.0 / 30);
  EXPECT_EQ(adapter->rectTrans, rect);
  EXPECT_NEAR(rect->OffsetMin().x, c.Inset, 1e-3f);
  EXPECT_NEAR(rect->OffsetMax().x, -c.Inset, 1e-3f);
  EXPECT_EQ(rect->OffsetMin().y, 0) << "top and bottom borders are not used";
  EXPECT_EQ(rect->OffsetMax().y, 0);
}

constexpr float k1080 = 750.0f / 1080;

INSTANTIATE_TEST_SUITE_P(
    Table, SafeAreaInsets,
    ::testing::Values(InsetCase{"NotchOnTheLeft", 2340, 1080, {80, 0, 2260, 1080}, true, 0, 80 * k1080},
                      InsetCase{"NotchOnTheRight", 2340, 1080, {0, 0, 2260, 1080}, true, 0, 80 * k1080},
                      InsetCase{"LargerOfTwoBorders", 2340, 1080, {60, 0, 2240, 1080}, true, 0, 60 * k1080},
                      // Portrait, notch at the top: nothing to the sides.
                      InsetCase{"PortraitNotchOnTop", 1080, 2340, {0, 0, 1080, 2260}, true, 0, 0},
                      InsetCase{"NoNotch", 1334, 750, {0, 0, 1334, 750}, true, 0, 0},
                      InsetCase{"FixedInset", 2340, 1080, {80, 0, 2260, 1080}, false, 30, 30 * k1080}),
    [](const ::testing::TestParamInfo<InsetCase>& row) { return std::string(row.param.Name); });

TEST(SafeAreaAdapterScene, SettingsAndTheEventName) {
  EXPECT_STREQ(SafeAreaAdapter_Event::ChangeSetting, "ChangeSetting");
  Engine engine;
  Screen::SetSize(2340, 1080);
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "C", "components": [
      {"type": "Canvas", "settings": {}}], "children": [{"name": "P", "components": [
      {"type": "RectTransform", "settings": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
      {"type": "SafeAreaAdapter", "settings": {"IsAutoAdapte": false, "m_kScale": 54}}]}]}]})"),
                                                    "inline");
  engine.Tick(1.0 / 30);
  EXPECT_NEAR(roots.front()->FindChild("P")->GetComponent<RectTransform>()->OffsetMin().x, 37.5f, 1e-3f);
}

// A 468 x 216 phone (2340 x 1080 / 5) in landscape with its notch on the
// left (the dark block, 16 pixels); the canvas matches the 750-unit design
// height. The green panel stretched over the canvas is inset 16 pixels on
// both sides (its vertical offsets are 0), with a yellow button at each of
// its upper corners; the grey bar behind it shows the whole width.
TEST(SafeAreaAdapterGolden, PanelClearsTheNotch) {
  Engine engine;
  Screen::SetSize(468, 216);
  Screen::SetSafeArea({16, 0, 452, 216});
  auto canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>();
  auto scaler = canvasObject->AddComponent<CanvasScaler>();
  scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->SetReferenceResolution({1334, 750});
  scaler->SetMatchWidthOrHeight(1);
  const auto stretched = [&](const char* name, ColorF color, float top, float bottom) {
    auto object = SceneObject::Create(name, canvasObject);
    auto rect = object->AddComponent<RectTransform>();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetOffsetMin({0, bottom});
    rect->SetOffsetMax({0, -top});
    object->AddComponent<Image>()->SetColor(color);
    return object;
  };
  stretched("Bar", {0.45f, 0.47f, 0.52f, 1}, 300, 300);
  auto panel = stretched("Panel", {0.25f, 0.75f, 0.45f, 0.8f}, 0, 0);
  panel->AddComponent<SafeAreaAdapter>();
  // Buttons at the panel's left and right edges: they clear the notch.
  for (float side : {0.0f, 1.0f}) {
    auto button = SceneObject::Create(side == 0 ? "Back" : "Menu", panel);
    auto rect = button->AddComponent<RectTransform>();
    rect->SetAnchorMin({side, 1});
    rect->SetAnchorMax({side, 1});
    rect->SetPivot({side, 1});
    rect->SetSizeDelta({110, 110});
    rect->SetAnchoredPosition({0, -20});
    button->AddComponent<Image>()->SetColor({0.95f, 0.85f, 0.3f, 1});
  }
  auto notch = SceneObject::Create("Notch", canvasObject);
  auto notchRect = notch->AddComponent<RectTransform>();
  notchRect->SetAnchorMin({0, 0.5f});
  notchRect->SetAnchorMax({0, 0.5f});
  notchRect->SetPivot({0, 0.5f});
  notchRect->SetSizeDelta({16 * 750.0f / 216, 260});
  notch->AddComponent<Image>()->SetColor({0.02f, 0.02f, 0.03f, 1});
  engine.Tick(1.0 / 30);
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  // Just inside the panel on both sides, and the bar just outside it.
  const auto at = [&](int x, int y) { return frame.GetPixel(x, frame.Height() - 1 - y); };
  EXPECT_EQ(at(17, 40), at(450, 40)) << "the panel on both sides";
  EXPECT_GT(at(17, 40).g, 120);
  EXPECT_LT(at(14, 108).g, 20) << "the notch";
  EXPECT_LT(at(453, 108).g, 150) << "the bar beside the panel";
  EXPECT_GT(at(17, 200).r, 200) << "the left button clears the notch";
  EXPECT_LT(at(15, 200).r, 200);
  EXPECT_TRUE(MatchesGolden(frame, "widgets_safe_area_panel"));
}

}  // namespace
