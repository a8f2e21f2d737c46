// The grey switch: materials of a branch's shown images and texts, the
// shared material and its weights, and a grey branch beside its original.
#include "widgets/custom_ui_grey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "../engine/present/golden.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/render/free_type_font.h"
#include "engine/render/material.h"
#include "engine/present/software_renderer.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace {

// Reads the whole file unformatted; binary mode keeps line-end bytes as they are, which a PNG
// needs. A file that cannot be opened gives an empty vector and no error here.
std::vector<std::uint8_t> ReadData(const std::string& name) {
  std::ifstream in(std::filesystem::path(SHELL_TEST_DATA_DIR) / "render" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A card: a background image, an icon, a label and a hidden badge.
class Grey : public ::testing::Test {
 protected:
  Grey() {
    Screen::SetSize(260, 140);
    canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
  }
  // Handles to the parts of one card, so that a test can check the material of each part directly.
  struct Card {
    std::shared_ptr<SceneObject> Root;
    std::shared_ptr<Image> Back, Icon, Badge;
    std::shared_ptr<Text> Label;
  };
  // Without a sheet the icon is a plain coloured square, and without a font the label stays empty.
  // That is enough for the material tests; only the golden picture passes both.
  Card MakeCard(Vec2 at, std::shared_ptr<SpriteSheet> sheet = nullptr, std::shared_ptr<const Font> font = nullptr) {
    Card card;
    card.Root = Element("Card", {110, 110}, at, canvas);
    card.Back = card.Root->AddComponent<Image>();
    card.Back->SetColor({0.2f, 0.45f, 0.85f, 1});
    auto icon = Element("Icon", {64, 64}, {0, 10}, card.Root);
    card.Icon = icon->AddComponent<Image>();
    if (sheet) card.Icon->SetSprite(sheet->Sprites().front());
    else card.Icon->SetColor({0.95f, 0.3f, 0.25f, 1});
    card.Label = Element("Label", {100, 20}, {0, -38}, card.Root)->AddComponent<Text>();
    if (font) {
      card.Label->SetFont(font);
      card.Label->SetFontSize(16);
      card.Label->SetAlignment(TextAnchor::MiddleCenter);
      card.Label->SetColor({1, 0.85f, 0.2f, 1});
      card.Label->SetTextUtf8("Lv 3 锁定");
    }
    auto badge = Element("Badge", {24, 24}, {40, 40}, card.Root);
    card.Badge = badge->AddComponent<Image>();
    card.Badge->SetColor({0.2f, 0.9f, 0.3f, 1});
    // Hidden after it is set up, so that each card has an inactive image inside the branch that
    // turns grey.
    badge->SetActive(false);
    return card;
  }
  static std::shared_ptr<SceneObject> Element(const char* name, Vec2 size, Vec2 at, const std::shared_ptr<SceneObject>& parent) {
    auto object = SceneObject::Create(name, parent);
    auto rect = object->AddComponent<RectTransform>();
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(at);
    return object;
  }
  // ColorDot is static and would outlive the test that changes it. Restoring the default keeps
  // later tests and the golden picture independent of the order in which they run.
  void TearDown() override { CustomUIGrey::ColorDot = CustomUIGrey::kDefaultColorDot; }

  Engine engine;
  std::shared_ptr<SceneObject> canvas;
};

TEST_F(Grey, GreysShownImagesAndTextsAndBack) {
  Card card = MakeCard({0, 0});
  auto grey = card.Root->AddComponent<CustomUIGrey>();
  EXPECT_FALSE(grey->isGray());
  grey->SetIsGray(true);
  EXPECT_TRUE(grey->isGray());
  // The later checks compare with this pointer, so they demand the same material object and not
  // just one of the same name.
  const auto material = card.Back->GetMaterial();
  ASSERT_TRUE(material);
  EXPECT_EQ(material->Name(), "UI/Gray");
  EXPECT_EQ(card.Icon->GetMaterial(), material) << "one shared material";
  EXPECT_EQ(card.Label->GetMaterial(), material);
  EXPECT_EQ(card.Badge->GetMaterial(), nullptr) << "inactive: untouched";
  // Switching to grey is a single pass over the parts shown at that moment. Activating the badge
  // afterwards does not repeat the pass.
  card.Badge->Object().SetActive(true);
  EXPECT_EQ(card.Badge->GetMaterial(), nullptr) << "shown later: keeps its own material";
  grey->SetIsGray(false);
  // Null means that no material is set on the image, which is how the card was built.
  EXPECT_EQ(card.Back->GetMaterial(), nullptr);
  EXPECT_EQ(card.Label->GetMaterial(), nullptr);
}

TEST_F(Grey, SettingTheSameStateAgainDoesNothing) {
  Card card = MakeCard({0, 0});
  auto grey = card.Root->AddComponent<CustomUIGrey>();
  grey->SetIsGray(true);
  auto mine = std::make_shared<Material>(Shader::Default());
  // Putting in a different material makes a second pass visible: if SetIsGray(true) did its work
  // again, this one would be replaced.
  card.Icon->SetMaterial(mine);
  grey->SetIsGray(true);
  EXPECT_EQ(card.Icon->GetMaterial(), mine) << "switched once only";
  grey->SetIsGray(false);
  grey->SetIsGray(false);
  // Going back clears the material and does not bring back one that was set while the branch was
  // grey: `mine` is gone as well.
  EXPECT_EQ(card.Icon->GetMaterial(), nullptr);
}

TEST_F(Grey, TheWeightsReachTheSharedMaterialOnTheNextUse) {
  Card first = MakeCard({-60, 0}), second = MakeCard({60, 0});
  auto a = first.Root->AddComponent<CustomUIGrey>();
  auto b = second.Root->AddComponent<CustomUIGrey>();
  a->SetIsGray(true);
  const auto material = first.Back->GetMaterial();
  EXPECT_EQ(material->GetColor("_ColorDot"), CustomUIGrey::kDefaultColorDot);
  // Only the static value changes here. It is copied into the material when a component next turns
  // grey, so the first check below still finds the default.
  CustomUIGrey::ColorDot = {1, 0, 0, 1};
  EXPECT_EQ(material->GetColor("_ColorDot"), CustomUIGrey::kDefaultColorDot) << "not until something turns grey";
  // Turning the second card grey updates the one material both cards use, so the first card gets
  // the new weights too, without any call on it.
  b->SetIsGray(true);
  EXPECT_EQ(second.Back->GetMaterial(), material);
  EXPECT_EQ(material->GetColor("_ColorDot"), (ColorF{1, 0, 0, 1}));
}

TEST_F(Grey, RegisteredForSceneFiles) {
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Card", "components": [
      {"type": "Image", "settings": {}}, {"type": "CustomUIGrey", "settings": {}}]}]})"),
                                                    "inline");
  auto grey = roots.front()->GetComponent<CustomUIGrey>();
  ASSERT_TRUE(grey);
  grey->SetIsGray(true);
  // The image stands on the same object as the switch, so the pass has to include the object
  // itself and not just its children.
  EXPECT_TRUE(roots.front()->GetComponent<Image>()->GetMaterial());
}

// Left the coloured card (blue back, sprite icon, yellow label), right the
// same card grey.
TEST_F(Grey, GoldenGreyBranchBesideItsOriginal) {
  const auto regions = ReadData("icons.json");
  // The sheet takes its region description as text, so the bytes of the JSON file are copied into
  // a string.
  auto sheet = SpriteSheet::FromBytes("icons", ReadData("icons.png"), std::string(regions.begin(), regions.end()));
  auto font = FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces());
  // The coloured card's handles are not kept, as nothing on it is changed. It shares sheet and
  // font with the grey one, which leaves the material as the difference between the two.
  MakeCard({-65, 0}, sheet, font);
  Card grey = MakeCard({65, 0}, sheet, font);
  grey.Root->AddComponent<CustomUIGrey>()->SetIsGray(true);
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  // The grey card's centre is (195, 70), and the sample lies 50 px to the left of it and 45 px off
  // vertically. That is inside the 110 px card, which reaches 55 px each way, and outside the 64
  // px icon, so it shows the background.
  const Rgba8 back = frame.GetPixel(130 + 65 - 50, 70 - 45);
  // The background colour has three different channels (0.2, 0.45, 0.85), so equal ones can only
  // come from the grey material. This check states the point even without the stored picture.
  EXPECT_EQ(back.r, back.g) << "grey";
  EXPECT_EQ(back.g, back.b);
  EXPECT_TRUE(MatchesGolden(frame, "widgets_grey_branch"));
}

}  // namespace
