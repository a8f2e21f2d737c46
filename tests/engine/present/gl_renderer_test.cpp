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

// Draws small canvases with GlRenderer and compares the frames with the software renderer's, or
// reads the counts of draw calls and uploads that the last draw left in Stats. The fixture makes
// the engine, a 240 x 140 screen and a canvas; a test adds elements, makes a renderer on the
// shared headless context, calls Draw or Render and then checks. Stats describe one frame, so they
// must be read before the next draw. This reader gives the bytes of a file in the render test
// data.
std::vector<std::uint8_t> ReadData(const std::string& name) {
  std::ifstream in(fs::path(SHELL_TEST_DATA_DIR) / "render" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A headless context or a loud failure: setup installs Mesa's EGL, so a
// machine without one is broken, not excused. Under qemu-user llvmpipe's
// code generator cannot run, so there (and only there) the tests skip.
std::shared_ptr<EglHeadlessContext> HeadlessContext(std::string& why) {
  // Shared by the tests of this program, so the context is made once. A failure is remembered by
  // its message and not tried again; later callers get null and the same reason.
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
// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in: here they must leave the test itself. It declares whyNoGl and the named context, so it
// can be used once in a scope.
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
  // The pixel positions in the tests below rest on this size: an element at {0, 0} has its centre
  // at pixel (120, 70).
  Gl() {
    Screen::SetSize(240, 140);
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
  }
  // Without a parent the element goes straight under the canvas. Elements made later are drawn
  // over earlier siblings, so the order of calls in a test is its drawing order.
  std::shared_ptr<SceneObject> Element(const char* name, Vec2 size, Vec2 position = {}, std::shared_ptr<SceneObject> parent = nullptr) {
    auto object = SceneObject::Create(name, parent ? parent : canvasObject);
    auto rt = object->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(position);
    return object;
  }
  // Tests that count batches or uploads call this once and keep the sheet, so that their icons
  // have one texture in common.
  std::shared_ptr<SpriteSheet> Icons() {
    const auto regions = ReadData("icons.json");
    return SpriteSheet::FromBytes("icons", ReadData("icons.png"), std::string(regions.begin(), regions.end()));
  }

  // Declared first so that it is made before the canvas and outlives the canvas pointers, members
  // being destroyed in reverse order.
  Engine engine;
  std::shared_ptr<SceneObject> canvasObject;
  std::shared_ptr<Canvas> canvas;
};

// The golden scenes of the software renderer's suite, and the cases that
// stress what the GPU does differently (scaling, fractional positions).
struct Scene {
  // Serves as the end of the test's name and as the label of the comparison.
  const char* Name;
  std::function<void(Gl&)> Build;
};

// Adds a parameter to the Gl fixture, so each scene starts from the same empty canvas and screen.
class GlParity : public Gl, public ::testing::WithParamInterface<Scene> {};

TEST_P(GlParity, DrawsWhatTheSoftwareRendererDraws) {
  SHELL_REQUIRE_GL(context);
  GetParam().Build(*this);
  GlRenderer gl(context);
  // Both renderers draw the one scene without a change in between; the software frame is the
  // reference.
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
       // Latin and Chinese text, a colour tag and a check mark in one wrapped string, so that line
       // breaks, glyph lookup and vertex colours are compared together.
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
       // One material for both images; only the second is also tinted and made partly transparent,
       // which shows how the grey shader combines with the graphic's own colour.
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
       // The cell reaches past two sides of its parent: across it spans 0 to 100 while the
       // viewport ends at 60, and upwards 0 to 60 while the viewport ends at 40. A 60 x 40 part is
       // left.
       t.Element("Cell", {100, 60}, {50, 30}, parent)->AddComponent<Image>()->SetSprite(t.Icons()->Find("tile"));
       parent->AddComponent<ClipRect>();
     }},
    {"line",
     [](Gl& t) {
       auto line = t.Element("Line", {10, 10})->AddComponent<LineRenderer>();
       // A zigzag with three segments, so the joints at sharp turns are compared as well as the
       // growing width and the blend between the end colours.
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
       // Larger than the 240 x 140 screen even before the scale factor of 2, while the small
       // sprite grows from 20 to 40 pixels a side.
       t.Element("Wide", {400, 400})->AddComponent<Image>()->SetColor({0, 1, 0, 1});
       t.Element("Small", {20, 20})->AddComponent<Image>()->SetSprite(t.Icons()->Find("smile"));
     }},
    {"sprites_scaled_at_fractions",
     [](Gl& t) {
       auto sheet = t.Icons();
       // The edges fall between pixels: the left one is at 120 - 60.3 - 50.25 = 9.45 and the right
       // one at 109.95. The renderers must agree on which pixels are covered and on how the sprite
       // is sampled.
       t.Element("Big", {100.5f, 90.25f}, {-60.3f, 5.7f})->AddComponent<Image>()->SetSprite(sheet->Find("smile"));
       auto half = t.Element("Half", {33, 31}, {40.5f, -20.5f})->AddComponent<Image>();
       half->SetSprite(sheet->Find("tile"));
       half->SetColor({1, 1, 1, 0.5f});
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, GlParity, ::testing::ValuesIn(kScenes),
                         [](const auto& scene) { return std::string(scene.param.Name); });

TEST_F(Gl, GraphicsOfOneMaterialTextureAndClipShareADrawCallUnlessAnotherLiesBetweenThem) {
  SHELL_REQUIRE_GL(context);
  auto sheet = Icons();
  // The centres are 25 apart and the icons 20 wide, which leaves gaps of 5. Two sprites alternate,
  // but both lie in one sheet, so the texture stays the same.
  for (int i = 0; i < 5; ++i)
    Element("Icon", {20, 20}, {-100.0f + 25 * static_cast<float>(i), 40})->AddComponent<Image>()->SetSprite(sheet->Find(i % 2 ? "smile" : "tile"));
  GlRenderer gl(context);
  gl.Draw();
  EXPECT_EQ(gl.Stats().DrawCalls, 1) << "one sheet, one material, no clip";
  // Each plain sprite is a quad of four vertices and two triangles, so five make 20 vertices and
  // 30 indices.
  EXPECT_EQ(gl.Stats().Vertices, 5u * 4u);
  EXPECT_EQ(gl.Stats().Indices, 5u * 6u);

  // A plain panel apart from the icons, then an icon again: the icon joins the
  // first batch, since nothing drawn between covers it.
  Element("Panel", {30, 10}, {0, -10})->AddComponent<Image>();
  // Spans 50 to 70 across, clear of the panel's -15 to 15, so drawing it before the panel changes
  // nothing.
  Element("Apart", {20, 20}, {60, -10})->AddComponent<Image>()->SetSprite(sheet->Find("tile"));
  gl.Draw();
  EXPECT_EQ(gl.Stats().DrawCalls, 2);

  // An icon over a panel over an icon stays in that order: three batches.
  auto under = Element("Under", {20, 20}, {-60, -40});
  // Across, Under spans -70 to -50, Cover -60 to -40 and Over -50 to -30. Under joins the icons
  // and Cover the panel's batch, which is drawn after them; Over covers part of Cover, so it
  // cannot go back to the icons and opens the third.
  under->AddComponent<Image>()->SetSprite(sheet->Find("smile"));
  Element("Cover", {20, 20}, {10, 0}, under)->AddComponent<Image>()->SetColor({1, 0, 0, 0.5f});
  Element("Over", {20, 20}, {20, 0}, under)->AddComponent<Image>()->SetSprite(sheet->Find("tile"));
  gl.Draw();
  EXPECT_EQ(gl.Stats().DrawCalls, 3);

  // Another shader, another clip: their own batches; two in one clip share one.
  auto grey = std::make_shared<Material>(Shader::Find("UI/Gray"));
  Element("Grey", {20, 20}, {90, -40})->AddComponent<Image>()->SetMaterial(grey);
  auto clipped = Element("Clipped", {60, 30}, {0, -55});
  clipped->AddComponent<ClipRect>();
  // Both children are within the clip's 60 x 30 and apart from each other. With the grey image's
  // batch this adds two to the three above.
  Element("Inside", {20, 20}, {-15, 0}, clipped)->AddComponent<Image>();
  Element("Inside2", {20, 20}, {15, 0}, clipped)->AddComponent<Image>();
  const Texture2D& frame = gl.Render();
  EXPECT_EQ(gl.Stats().DrawCalls, 5);
#if defined(__aarch64__)
  // llvmpipe's aarch64 code (run under qemu-user here) rounds the blend of a
  // few icon edge pixels one level further than its x86-64 code: worst 5.
  constexpr int kBlendRounding = 5;
#else
  // The largest difference in a channel that the comparison below accepts; the share of pixels
  // allowed beyond it is 0.
  constexpr int kBlendRounding = 4;
#endif
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), frame, "batches",
                             {.MeanChannel = 0.05, .FarChannel = kBlendRounding, .FarShare = 0}))
      << "reordering what does not overlap moves no pixel by more than blending rounds";
}

TEST_F(Gl, AGraphicInTheGapBetweenABatchsGraphicsJoinsAnEarlierBatch) {
  SHELL_REQUIRE_GL(context);
  auto sheet = Icons();
  // Covers the whole screen, so it lies under both icons and its batch has to stay first.
  Element("Background", {240, 140})->AddComponent<Image>()->SetColor({0.2f, 0.3f, 0.4f, 1});
  // Two icons far apart: one batch whose graphics leave the middle free.
  Element("Left", {20, 20}, {-90, 0})->AddComponent<Image>()->SetSprite(sheet->Find("smile"));
  Element("Right", {20, 20}, {90, 0})->AddComponent<Image>()->SetSprite(sheet->Find("tile"));
  Element("Middle", {60, 30}, {0, 0})->AddComponent<Image>()->SetColor({1, 0, 0, 0.5f});
  GlRenderer gl(context);
  // The middle panel spans -30 to 30, between icons that end at -80 and begin at 80. One box
  // around the icons' batch would cover it and force a third batch, so overlap has to be tested
  // against the single graphics.
  const Texture2D& frame = gl.Render();
  EXPECT_EQ(gl.Stats().DrawCalls, 2) << "the middle panel overlaps neither icon: it joins the background's batch";
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), frame, "batch_gap"));

  // Spans 70 to 100 across and 0 to 10 upwards, which crosses the right icon's 80 to 100 and -10
  // to 10. It may not move ahead of the icons into the background's batch, though its state
  // matches.
  Element("OverRight", {30, 10}, {85, 5})->AddComponent<Image>()->SetColor({0, 1, 0, 0.5f});
  const Texture2D& over = gl.Render();
  EXPECT_EQ(gl.Stats().DrawCalls, 3) << "a panel over an icon stays over it";
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), over, "batch_gap_over"));
}

TEST_F(Gl, TexturesAreUploadedOnceAndThenOnlyWhereTheyChanged) {
  SHELL_REQUIRE_GL(context);
  auto sheet = Icons();
  auto image = Element("Icon", {64, 64})->AddComponent<Image>();
  image->SetSprite(sheet->Find("smile"));
  GlRenderer gl(context);
  gl.Draw();
  const auto texture = image->MainTexture();
  // Four bytes a pixel: a 64 x 32 sheet makes 8192.
  const auto whole = static_cast<std::size_t>(texture->Width()) * static_cast<std::size_t>(texture->Height()) * 4;
  EXPECT_EQ(gl.Stats().TextureUploads, 1);
  EXPECT_EQ(gl.Stats().TextureBytesUploaded, whole);
  // The counts start again with each draw, so a second frame with no change reports 0 and not the
  // earlier 1.
  gl.Draw();
  EXPECT_EQ(gl.Stats().TextureUploads, 0) << "nothing changed";
  EXPECT_EQ(gl.Stats().TextureBytesUploaded, 0u);

  // A change of a few pixels copies their rectangle, and the GPU shows it.
  const Rgba8 red{255, 0, 0, 255};
  // The rectangle given here is what counts as changed, so writes must stay inside it. The pixels
  // are still indexed from the texture's first one with its full width as the row length: at a
  // width of 64 the second row starts at 64, not at 3.
  auto pixels = texture->MutablePixels({0, 0, 3, 2});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) pixels[static_cast<std::size_t>(y * texture->Width() + x)] = red;
  const Texture2D& frame = gl.Render();
  EXPECT_EQ(gl.Stats().TextureUploads, 1);
  // Three by two pixels of four bytes are 24 bytes, not the whole sheet.
  EXPECT_EQ(gl.Stats().TextureBytesUploaded, 3u * 2u * 4u);
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), frame, "texture_changed_in_part"));

  // A texture that grew is copied whole.
  texture->Resize(texture->Width() * 2, texture->Height());
  gl.Draw();
  // Twice the width at the same height is twice the bytes.
  EXPECT_EQ(gl.Stats().TextureBytesUploaded, 2 * whole);
}

TEST_F(Gl, ATextureMadeWhereADroppedOneWasIsUploadedAfresh) {
  SHELL_REQUIRE_GL(context);
  auto image = Element("Swatch", {40, 40})->AddComponent<Image>();
  GlRenderer gl(context);
  for (const Rgba8 colour : {Rgba8{255, 0, 0, 255}, Rgba8{0, 255, 0, 255}, Rgba8{0, 0, 255, 255}}) {
    // The old texture goes first, so that the allocator may hand its address to the new one.
    image->SetSprite(nullptr);
    // A renderer that knew textures by address alone could take this one for the last and show the
    // old colour.
    auto sprite = std::make_shared<Sprite>();
    sprite->Texture = std::make_shared<Texture2D>("swatch", 4, 4, colour);
    sprite->Rect = {0, 0, 4, 4};
    image->SetSprite(sprite);
    const Texture2D& frame = gl.Render();
    // The swatch covers 100 to 140 across and 50 to 90 down, so this pixel is well inside it; one
    // colour throughout means that sampling cannot alter the value.
    EXPECT_EQ(frame.GetPixel(120, 70), colour);
    EXPECT_EQ(gl.Stats().TextureUploads, 1);
  }
}

TEST_F(Gl, AGlyphAtlasThatGrowsIsCopiedAndAWarmFrameUploadsNothing) {
  SHELL_REQUIRE_GL(context);
  auto font = FreeTypeFont::Load("Growing", FreeTypeFont::SystemFaces());
  auto text = Element("Text", {230, 130})->AddComponent<Text>();
  text->SetFont(font);
  text->SetFontSize(40);
  text->SetTextUtf8("abc");
  GlRenderer gl(context);
  gl.Draw();
  // Kept as a number, because the font's texture changes size later and could not be asked for its
  // old one.
  const auto firstSize = font->Texture()->Width() * font->Texture()->Height();
  std::u16string many;
  // 120 different characters in a row of code points, so none of them is served by a glyph already
  // in the atlas. At about 40 x 40 pixels each they take some 192000 pixels.
  for (char16_t c = u'一'; c < u'一' + 120; ++c) many += c;  // more than the first atlas holds
  text->SetText(many);
  const Texture2D& grown = gl.Render();
  EXPECT_GT(font->Texture()->Width() * font->Texture()->Height(), firstSize) << "the atlas grew";
  EXPECT_GE(gl.Stats().TextureUploads, 1);
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), grown, "atlas_grown"));
  // The same text again needs no new glyph, so not one byte may be copied.
  gl.Draw();
  EXPECT_EQ(gl.Stats().TextureBytesUploaded, 0u) << "warm";
  // None of x, y and z was drawn before. The count must lie above 0 and below an eighth of the
  // atlas's bytes, which a copy of the whole atlas would exceed.
  text->SetText(many + u"xyz");  // three new glyphs: their rectangles only
  gl.Draw();
  EXPECT_GT(gl.Stats().TextureBytesUploaded, 0u);
  EXPECT_LT(gl.Stats().TextureBytesUploaded, static_cast<std::size_t>(font->Texture()->Width()) * font->Texture()->Height() * 4 / 8);
}

TEST_F(Gl, AShaderThatDoesNotCompileIsLoggedAndItsGraphicsDrawWithTheDefault) {
  SHELL_REQUIRE_GL(context);
  auto sheet = Icons();
  auto image = Element("Icon", {64, 64})->AddComponent<Image>();
  image->SetSprite(sheet->Find("smile"));
  image->SetMaterial(std::make_shared<Material>(Shader::Find("UI/Gray")));
  // Starts before the renderer is made, since the shaders are compiled in its constructor and the
  // message comes from there.
  LogCapture log;
  GlRenderer::Options broken;
  broken.FragmentSources["UI/Gray"] = "#version 300 es\nvoid main() { undeclared = 1; }\n";
  GlRenderer gl(context, broken);
  EXPECT_TRUE(log.ContainsSubstring("GlRenderer: the shader \"UI/Gray\" does not compile; its graphics are drawn with \"UI/Default\""));
  EXPECT_TRUE(log.ContainsSubstring("undeclared")) << "the driver's log names the fault";
  // Drawn while the grey material is still set, so the GPU has to fall back by itself. Only then
  // is the material taken off, to let the software renderer draw the default look as the
  // reference; the other order would test nothing.
  const Texture2D& frame = gl.Render();
  image->SetMaterial(nullptr);
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), frame, "gray_failed_drawn_default"));

  GlRenderer::Options noDefault;
  // The default shader is what the others fall back to, so with no default the constructor throws
  // instead of logging.
  noDefault.FragmentSources["UI/Default"] = "not a shader";
  try {
    GlRenderer failing(context, noDefault);
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "a renderer without its default shader was made";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the shader \"UI/Default\" does not compile"), std::string::npos) << e.what();
  }
}

TEST_F(Gl, ATextureBeyondTheDevicesLargestIsRefusedWithTheCheckerInItsPlace) {
  SHELL_REQUIRE_GL(context);
  // Only the width of 96 passes the limit of 64 set below; the height of 16 would fit. One side
  // too large is enough for refusal.
  auto big = std::make_shared<Texture2D>("poster", 96, 16, Rgba8{0, 255, 0, 255});
  auto sprite = std::make_shared<Sprite>();
  sprite->Texture = big;
  sprite->Rect = {0, 0, 96, 16};
  auto image = Element("Poster", {96, 32})->AddComponent<Image>();
  image->SetSprite(sprite);
  Element("Fine", {20, 20}, {80, 40})->AddComponent<Image>()->SetSprite(Icons()->Find("tile"));
  GlRenderer::Options small;
  small.MaxTextureSize = 64;  // the icons' sheet is 64 x 32
  GlRenderer gl(context, small);
  LogCapture log;
  const Texture2D& frame = gl.Render();
  EXPECT_TRUE(log.ContainsSubstring("GlRenderer: texture 'poster' is 96 x 16, larger than this device's 64 x 64"))
      << ::testing::PrintToString(log.Texts());
  // A quarter in each way: the middle of a checker cell, one colour or the other.
  for (auto [x, y] : {std::pair{96, 62}, std::pair{96, 77}})
    EXPECT_TRUE(frame.GetPixel(x, y) == Texture2D::kPlaceholderColor || frame.GetPixel(x, y) == Texture2D::kPlaceholderAltColor)
        << x << "," << y;
  // The two cells must differ, or a plain fill in one placeholder colour would pass.
  EXPECT_NE(frame.GetPixel(96, 62), frame.GetPixel(96, 77));
  // The poster is refused again in this frame, but the log must still hold a single line.
  gl.Render();
  EXPECT_EQ(log.Lines().size(), 1u) << "said once";
  // Canvas y goes up and pixel rows go down, so an element at {80, 40} has its centre at (200,
  // 30).
  EXPECT_NE(frame.GetPixel(120 + 80, 70 - 40), SoftwareRenderer::kClearColor) << "the others still draw";
}

TEST_F(Gl, ALostContextMadeAgainDrawsTheSameFrameAfterAResize) {
  SHELL_REQUIRE_GL(context);
  Element("Icon", {64, 64})->AddComponent<Image>()->SetSprite(Icons()->Find("smile"));
  // A context of its own, because it is about to be lost and the shared one must stay usable for
  // the other tests.
  auto own = EglHeadlessContext::Create();
  GlRenderer gl(own);
  gl.Draw();
  // Taken before the loss; the number has to rise when the context is made again, which tells a
  // renderer that its GL objects are gone.
  const auto generation = own->Generation();
  own->Recreate();
  // The screen changes size between the two frames as well, so the new frame must be 200 wide and
  // not the 240 of the first.
  Screen::SetSize(200, 120);
  const Texture2D& frame = gl.Render();
  EXPECT_GT(own->Generation(), generation);
  // The texture itself did not change; it is copied again only because the new context holds none
  // of the old one's textures.
  EXPECT_EQ(gl.Stats().TextureUploads, 1) << "the texture is copied to the new context";
  EXPECT_EQ(frame.Width(), 200);
  EXPECT_TRUE(RenderersAgree(SoftwareRenderer::Current().Render(), frame, "context_recreated"));
}

}  // namespace
