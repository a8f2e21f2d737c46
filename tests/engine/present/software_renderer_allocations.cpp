// SoftwareRenderer::Render of a scene whose meshes are clean allocates
// nothing once warm: counted with a replaced global operator new, which is
// why this test is an executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/present/software_renderer.h"
#include "engine/render/free_type_font.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/line_renderer.h"
#include "engine/render/material.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/text.h"

namespace {
std::atomic<long long> g_Allocations{0};
}  // namespace

// GCC cannot see that this operator new is malloc, and warns at every free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++g_Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::vector<std::uint8_t> ReadData(const std::string& name) {
  std::string path(SHELL_TEST_DATA_DIR);
  path.append("/render/").append(name);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SoftwareRendererAllocations, NonePerFrameOnceWarm) {
  Engine engine;
  Screen::SetSize(320, 200);
  auto canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>();
  auto element = [&](const char* name, Vec2 size, Vec2 at, std::shared_ptr<SceneObject> parent) {
    auto o = SceneObject::Create(name, parent ? parent : canvasObject);
    auto rt = o->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(at);
    return o;
  };
  const auto regions = ReadData("icons.json");
  auto sheet = SpriteSheet::FromBytes("icons", ReadData("icons.png"), std::string(regions.begin(), regions.end()));
  // A clipped panel holding a text, a scaled sprite and a grey one, and a line.
  auto panel = element("Panel", {300, 180}, {}, nullptr);
  panel->AddComponent<Image>()->SetColor({0.2f, 0.2f, 0.3f, 0.8f});
  panel->AddComponent<ClipRect>();
  auto text = element("Text", {280, 60}, {0, 40}, panel)->AddComponent<Text>();
  text->SetFont(FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces()));
  text->SetFontSize(18);
  text->SetTextUtf8("网络连接失败, <color=#ffb040>please check</color> the network");
  element("Sprite", {96, 96}, {-80, -40}, panel)->AddComponent<Image>()->SetSprite(sheet->Find("smile"));
  auto grey = element("Grey", {64, 64}, {40, -40}, panel)->AddComponent<Image>();
  grey->SetSprite(sheet->Find("tile"));
  grey->SetMaterial(std::make_shared<Material>(Shader::Find("UI/Gray")));
  auto line = element("Line", {10, 10}, {100, -60}, panel)->AddComponent<LineRenderer>();
  line->SetPositions({{0, 0, 0}, {30, 20, 0}, {60, -10, 0}});
  line->SetWidth(4);

  auto& renderer = SoftwareRenderer::Current();
  for (int i = 0; i < 3; ++i) renderer.Render();  // meshes, atlas and the kept buffers settle
  const long long before = g_Allocations.load();
  for (int i = 0; i < 5; ++i) renderer.Render();
  EXPECT_EQ(g_Allocations.load() - before, 0) << "allocations in 5 frames of clean meshes";
  // The count is live: a frame that must rebuild a mesh allocates.
  text->SetTextUtf8("another text, laid out again");
  const long long rebuilt = g_Allocations.load();
  renderer.Render();
  EXPECT_GT(g_Allocations.load() - rebuilt, 0);
}

}  // namespace
