// Image: one quad over its rectangle with the sprite's uv; a sprite named
// in a scene file comes from its sheet as the file is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

#include "ui_scene.h"

namespace {

namespace fs = std::filesystem;

// Reuses the shared UI fixture under a suite name of its own.
class UiImage : public UiGraphic {};

TEST_F(UiImage, ImageIsOneQuadOverItsRectangle) {
  auto image = Element("Image", {100, 50}, {0, 0})->AddComponent<Image>();
  // Channels are clamped and then rounded: 0.5 * 255 = 127.5 goes up to 128, 0.502 * 255 is about
  // 128.01, and -0.2 becomes 0.
  image->SetColor({0.5f, 0.502f, -0.2f, 1});
  auto sprite = std::make_shared<Sprite>();
  sprite->Name = "icon";
  // Given as x, y, width and height, so the far corner is 0.25 + 0.25 = 0.5 and 0.5 + 0.5 = 1.
  sprite->Uv = {0.25f, 0.5f, 0.25f, 0.5f};
  image->SetSprite(sprite);
  engine.Tick(0.1);

  const VertexStream& mesh = image->Mesh();
  ASSERT_EQ(mesh.VertexCount(), 4u);
  const Vec2 positions[] = {{0, 0}, {0, 50}, {100, 50}, {100, 0}};  // LL UL UR LR
  const Vec2 uvs[] = {{0.25f, 0.5f}, {0.25f, 1}, {0.5f, 1}, {0.5f, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh.GetVertex(i).position.xy(), positions[i]) << i;
    EXPECT_EQ((Vec2{mesh.GetVertex(i).uv0.x, mesh.GetVertex(i).uv0.y}), uvs[i]) << i;
    EXPECT_EQ(mesh.GetVertex(i).color, (Rgba8{128, 128, 0, 255})) << "0.5 and 0.502 give 128, -0.2 gives 0";
  }
  // Two triangles that share the diagonal from the lower left to the upper right vertex, 0 and 2.
  EXPECT_EQ(mesh.Indices(), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));

  image->SetSprite(sprite);
  EXPECT_FALSE(image->IsVerticesDirty()) << "the same sprite again changes nothing";
}

TEST_F(UiImage, NamedInASceneGetsItsSpriteFromTheSheetAsTheSceneIsRead) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("render-scene-" + std::to_string(::getpid()));
  fs::create_directories(dir / "UI");
  for (const char* f : {"icons.png", "icons.json"})
    fs::copy_file(fs::path(SHELL_TEST_DATA_DIR) / "render" / f, dir / "UI" / f, fs::copy_options::overwrite_existing);
  // Must come before the load, since the sprite's path is resolved under this folder while the
  // scene is read.
  engine.Res().SetFolder(dir.string());
  // The path names the sheet, UI/icons, and then the sprite in it, smile.
  auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "C", "components": [{"type": "Canvas"}],
      "children": [{"name": "Icon", "components": [{"type": "RectTransform", "settings": {"sizeDelta": [32, 32]}},
                                                   {"type": "Image", "settings": {"sprite": "UI/icons/smile"}}]}]}]})"),
                                              "test scene");
  ASSERT_FALSE(roots.empty());
  auto image = roots[0]->FindChild("Icon")->GetComponent<Image>();
  ASSERT_TRUE(image);
  // Removed before the sprite checks, as a failing ASSERT returns at once and would leave the
  // folder behind. The checks then work only from what is already loaded.
  fs::remove_all(dir);
  ASSERT_TRUE(image->GetSprite()) << "resolved as the scene was read, before any frame";
  ASSERT_TRUE(image->GetSprite()->Texture);
  // A texture pointer alone does not prove that the image was read, because a placeholder is a
  // texture too.
  EXPECT_FALSE(image->GetSprite()->Texture->IsPlaceholder());
  EXPECT_EQ(image->GetSprite()->Name, "smile");
}

}  // namespace
