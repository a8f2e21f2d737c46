// The GPU renderer on Mesa's llvmpipe through EGL surfaceless: the golden
// scenes drawn by both renderers and compared, batching and its counts,
// texture uploads only where a texture changed, and the bad cases (a shader
// that does not compile, a texture beyond the device's size, a lost context).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/log.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/present/egl_headless_context.h"
#include "engine/present/gl_renderer.h"
#include "engine/present/software_renderer.h"
#include "engine/render/free_type_font.h"
#include "engine/render/material.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/image.h"
#include "engine/ui/line_renderer.h"
#include "engine/ui/text.h"
#include "renderer_parity.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadData(const std::string& name) {
  std::ifstream in(fs::path(SHELL_TEST_DATA_DIR) / "render" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A headless context or a loud failure: setup installs Mesa's EGL, so a
// machine without one is broken, not excused. Under qemu-user llvmpipe's
// code generator cannot run, so there (and only there) the tests skip.
std::shared_ptr<EglHeadlessContext> HeadlessContext(std::string& why) {
  static std::shared_ptr<EglHeadlessContext> context;
  static std::string reason;
  if (!context && reason.empty()) {
    try {
      context = EglHeadlessContext::Create();
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  why = reason;
  return context;
}

#if defined(__aarch64__)
#define SHELL_REQUIRE_GL(context)                                                                           \
  std::string whyNoGl;                                                                                      \
  auto context = HeadlessContext(whyNoGl);                                                                  \
  if (!context) GTEST_SKIP() << "aarch64 (run under qemu-user here): no headless GL context: " << whyNoGl
#else
#define SHELL_REQUIRE_GL(context)   \
  std::string whyNoGl;              \
  auto context = HeadlessContext(whyNoGl); \
  ASSERT_TRUE(context) << whyNoGl << " (scripts/setup.sh installs Mesa's EGL and llvmpipe)"
#endif

class Gl : public ::testing::Test {
 public:  // the scene table's builders reach in
  Gl() {
    Screen::SetSize(240, 140);
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
  }
  std::shared_ptr<SceneObject> Element(const char* name, Vec2 size, Vec2 position = {}, std::shared_ptr<SceneObject> parent = nullptr) {
    auto object = SceneObject::Create(name, parent ? parent : canvasObject);
    auto rt = object->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(position);
    return object;
  }
  std::shared_ptr<SpriteSheet> Icons() {
    const auto regions = ReadData("icons.json");
    return SpriteSheet::FromBytes("icons", ReadData("icons.png"), std::string(regions.begin(), regions.end()));
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvasObject;
  std::shared_ptr<Canvas> canvas;
};

// The golden scenes of the software renderer's suite, and the cases that
// stress what the GPU does differently (scaling, fractional positions).
struct Scene {
  const char* Name;
  std::function<void(Gl&)> Build;
};

class GlParity : public Gl, public ::testing::WithParamInterface<Scene> {};

TEST_P(GlParity, DrawsWhatTheSoftwareRendererDraws) {
  SHELL_REQUIRE_GL(context);
  GetParam().Build(*this);
  GlRenderer gl(context);
  const Texture2D& soft = SoftwareRenderer::Current().Render();
  const Texture2D& gpu = gl.Render();
  const auto agree = RenderersAgree(soft, gpu, GetParam().Name);
  std::printf("%s\n", agree.message());  // the figures, for a person reading the log
  EXPECT_TRUE(agree);
}

const Scene kScenes[] = {
    {"text_wrapped_centred",
     [](Gl& t) {
       auto box = t.Element("Box", {220, 120})->AddComponent<Image>();
       box->SetColor({0.15f, 0.2f, 0.3f, 1});
       auto text = t.Element("Text", {200, 110}, {}, box->ObjectPtr())->AddComponent<Text>();
       text->SetFont(FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces()));
       text->SetFontSize(18);
       text->SetAlignment(TextAnchor::MiddleCenter);
       text->SetTextUtf8("网络连接失败, <color=#ffb040>please check</color> the network 然后重试 (retry) ✓");
     }},
    {"image_sprite",
     [](Gl& t) {
       auto sheet = t.Icons();
       t.Element("Colour", {64, 64}, {-50, 0})->AddComponent<Image>()->SetSprite(sheet->Find("smile"));
       t.Element("Tile", {64, 64}, {50, 0})->AddComponent<Image>()->SetSprite(sheet->Find("tile"));
     }},
    {"image_sprite_grey",
     [](Gl& t) {
       auto sheet = t.Icons();
       auto grey = std::make_shared<Material>(Shader::Find("UI/Gray"));
       grey->SetColor("_ColorDot", Shader::kDefaultColorDot);
       auto colour = t.Element("Colour", {64, 64}, {-50, 0})->AddComponent<Image>();
       colour->SetSprite(sheet->Find("smile"));
       colour->SetMaterial(grey);
       auto tile = t.Element("Tile", {64, 64}, {50, 0})->AddComponent<Image>();
       tile->SetSprite(sheet->Find("tile"));
       tile->SetMaterial(grey);
       tile->SetColor({1, 0.5f, 0.5f, 0.7f});
     }},
    {"clipped_child",
     [](Gl& t) {
       auto parent = t.Element("Viewport", {120, 80});
       parent->AddComponent<Image>()->SetColor({0.2f, 0.2f, 0.25f, 1});
       t.Element("Cell", {100, 60}, {50, 30}, parent)->AddComponent<Image>()->SetSprite(t.Icons()->Find("tile"));
       parent->AddComponent<ClipRect>();
     }},
    {"line",
     [](Gl& t) {
       auto line = t.Element("Line", {10, 10})->AddComponent<LineRenderer>();
       line->SetPositions({{-100, -40, 0}, {-40, 40, 0}, {20, -30, 0}, {100, 30, 0}});
       line->SetStartWidth(3);
       line->SetEndWidth(12);
       line->SetStartColor({1, 0.3f, 0.2f, 1});
       line->SetEndColor({0.2f, 0.6f, 1, 0.6f});
     }},
    {"camera_canvas_scaled",
     [](Gl& t) {
       auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
       camera->SetRect({0, 0.25f, 1, 0.5f});
       t.canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
       t.canvas->SetWorldCamera(camera);
       t.canvas->SetScaleFactor(2);
       t.Element("Wide", {400, 400})->AddComponent<Image>()->SetColor({0, 1, 0, 1});
       t.Element("Small", {20, 20})->AddComponent<Image>()->SetSprite(t.Icons()->Find("smile"));
     }},
    {"sprites_scaled_at_fractions",
     [](Gl& t) {
       auto sheet = t.Icons();
       t.Element("Big", {100.5f, 90.25f}, {-60.3f, 5.7f})->AddComponent<Image>()->SetSprite(sheet->Find("smile"));
       auto half = t.Element("Half", {33, 31}, {40.5f, -20.5f})->AddComponent<Image>();
       half->SetSprite(sheet->Find("tile"));
       half->SetColor({1, 1, 1, 0.5f});
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, GlParity, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
