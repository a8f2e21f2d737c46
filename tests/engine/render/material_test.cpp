// Shaders by name, materials' properties and main texture, and how a graphic
// picks its material and texture.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"
#include "engine/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

// These tests follow a drawing's look from shader name to graphic: Shader::Find gives a shared
// shader or null, a Material wraps a shader with its own property values, and an Image resolves
// which material and texture to draw with. Unset choices fall back to shared defaults at the
// moment they are asked for. Setters mark the image dirty and Rebuild clears the mark, so the
// dirty checks rebuild first.
TEST(Shader, FindsTheRegisteredShadersAndNothingElse) {
  ASSERT_NE(Shader::Find("UI/Default"), nullptr);
  auto gray = Shader::Find("UI/Gray");
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->Kind(), ShaderKind::Gray);
  EXPECT_EQ(Shader::Find("UI/Gray"), gray) << "one shared shader per name";
  EXPECT_EQ(Shader::Find("UI/Grey"), nullptr);
}

TEST(Material, StartsFromTheShaderDefaultsAndKeepsWhatIsSet) {
  Material m(Shader::Find("UI/Gray"));
  EXPECT_EQ(m.GetColor("_ColorDot"), Shader::kDefaultColorDot);
  m.SetColor("_ColorDot", {1, 0, 0, 1});
  EXPECT_EQ(m.GetColor("_ColorDot"), (ColorF{1, 0, 0, 1}));
  EXPECT_FALSE(m.HasProperty("_Other"));
  m.SetColor("_Other", {0, 1, 0, 1});
  EXPECT_EQ(m.GetColor("_Other"), (ColorF{0, 1, 0, 1}));
}

TEST(Material, FromNoShaderDrawsWithTheDefaultShader) {
  // The name is not registered, so Find returns null and the constructor puts the default shader
  // in its place.
  Material m(Shader::Find("No/Such"));
  EXPECT_EQ(m.GetShader(), Shader::Default());
}

class GraphicMaterial : public ::testing::Test {
 protected:
  // Declared before the object so that it is constructed first and destroyed last.
  Engine engine;
  std::shared_ptr<SceneObject> object = SceneObject::Create("G");
};

TEST_F(GraphicMaterial, NoneMeansTheDefaultMaterialAndTheWhiteTexture) {
  auto image = object->AddComponent<Image>();
  // The getter reports what was set, null here, while MaterialForRendering resolves null to the
  // default.
  EXPECT_EQ(image->GetMaterial(), nullptr);
  EXPECT_EQ(image->MaterialForRendering(), Material::Default());
  EXPECT_EQ(image->MainTexture(), Texture2D::WhiteTexture());
}

TEST_F(GraphicMaterial, SettingAnotherMaterialMarksTheMaterialDirtyAndTheSameDoesNot) {
  auto image = object->AddComponent<Image>();
  auto grey = std::make_shared<Material>(Shader::Find("UI/Gray"));
  image->Rebuild();
  image->SetMaterial(grey);
  EXPECT_TRUE(image->IsMaterialDirty());
  EXPECT_EQ(image->MaterialForRendering(), grey);
  image->Rebuild();
  // Setting the same pointer again right after a rebuild must leave the flag clear, or each
  // repeated assignment would cost another rebuild.
  image->SetMaterial(grey);
  EXPECT_FALSE(image->IsMaterialDirty());
  image->SetMaterial(nullptr);
  EXPECT_EQ(image->MaterialForRendering(), Material::Default());
}

TEST_F(GraphicMaterial, MainTextureComesFromTheSpriteThenTheMaterial) {
  auto image = object->AddComponent<Image>();
  auto materialTexture = std::make_shared<Texture2D>("m", 2, 2);
  auto material = std::make_shared<Material>(Shader::Default());
  material->SetMainTexture(materialTexture);
  image->SetMaterial(material);
  // With no sprite the material's texture is used; once a sprite is set below, its texture wins
  // although the material still has one.
  EXPECT_EQ(image->MainTexture(), materialTexture);
  auto spriteTexture = std::make_shared<Texture2D>("s", 2, 2);
  auto sprite = std::make_shared<Sprite>();
  sprite->Texture = spriteTexture;
  image->SetSprite(sprite);
  EXPECT_EQ(image->MainTexture(), spriteTexture);
}
