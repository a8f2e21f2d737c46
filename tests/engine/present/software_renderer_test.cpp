// The software renderer over real scenes: goldens for a wrapped Chinese and
// ASCII text with a colour tag, an image with a sprite, a grey material and
// a clipped child; drawing order; the canvas scale factor; screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/render/png_codec.h"
#include "engine/present/software_renderer.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/display.h"
#include "engine/ui/image.h"
#include "engine/ui/line_renderer.h"
#include "engine/ui/text.h"
#include "golden.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error, so a missing picture shows up
// only where the bytes are used.
std::vector<std::uint8_t> ReadData(const std::string& name) {
  std::ifstream in(fs::path(SHELL_TEST_DATA_DIR) / "render" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Render : public ::testing::Test {
 protected:
  // The pixel positions in the tests follow from this size: the middle of the 240 x 140 screen is
  // (120, 70), and an element at offset (50, 0) is centred on x 170.
  Render() {
    Screen::SetSize(240, 140);
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
  }
  // The position is an offset from the parent's middle, y up. Without a parent the element goes
  // directly under the fixture's canvas, and later elements are drawn over earlier ones.
  std::shared_ptr<SceneObject> Element(const char* name, Vec2 size, Vec2 position = {},
                                       std::shared_ptr<SceneObject> parent = nullptr) {
    auto object = SceneObject::Create(name, parent ? parent : canvasObject);
    auto rt = object->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(position);
    return object;
  }
  // Each call reads and decodes the sheet again, so sprites from two calls do not come from the
  // same sheet object.
  std::shared_ptr<SpriteSheet> Icons() {
    const auto regions = ReadData("icons.json");
    return SpriteSheet::FromBytes("icons", ReadData("icons.png"), std::string(regions.begin(), regions.end()));
  }
  // The frame pixel at screen point (x, y), y up.
  Rgba8 At(const Texture2D& frame, int x, int y) { return frame.GetPixel(x, frame.Height() - 1 - y); }

  // Declared first, so it is constructed before the scene objects and destroyed after the
  // fixture's handles to them are released.
  Engine engine;
  std::shared_ptr<SceneObject> canvasObject;
  std::shared_ptr<Canvas> canvas;
};

TEST_F(Render, WrappedCentredChineseAndAsciiTextWithAColourTag) {
  auto font = FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces());
  // Stops here when Load gives some other kind of font, since the golden would then fail for a
  // reason that is hard to see in the picture.
  ASSERT_NE(dynamic_cast<const FreeTypeFont*>(font.get()), nullptr) << "the Debian fonts are installed by setup";
  auto box = Element("Box", {220, 120})->AddComponent<Image>();
  box->SetColor({0.15f, 0.2f, 0.3f, 1});
  auto text = Element("Text", {200, 110}, {}, box->ObjectPtr())->AddComponent<Text>();
  text->SetFont(font);
  text->SetFontSize(18);
  text->SetAlignment(TextAnchor::MiddleCenter);
  text->SetTextUtf8("网络连接失败, <color=#ffb040>please check</color> the network 然后重试 (retry) ✓");
  // The renderer's own frame is passed, not a copy: MatchesGolden compares its address with
  // Frame(0) and runs the GPU check only when they are the same.
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "text_wrapped_centred"));
}

TEST_F(Render, ImageWithASpriteAndTheSameInGrey) {
  auto sheet = Icons();
  auto color = Element("Colour", {64, 64}, {-50, 0})->AddComponent<Image>();
  color->SetSprite(sheet->Find("smile"));
  auto tile = Element("Tile", {64, 64}, {50, 0})->AddComponent<Image>();
  tile->SetSprite(sheet->Find("tile"));
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "image_sprite"));

  auto grey = std::make_shared<Material>(Shader::Find("UI/Gray"));
  grey->SetColor("_ColorDot", Shader::kDefaultColorDot);
  // Both images share one material, and they were already drawn in colour once, so this also
  // checks that a change of material shows in the next frame.
  color->SetMaterial(grey);
  tile->SetMaterial(grey);
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_TRUE(MatchesGolden(frame, "image_sprite_grey"));
  // The middle of the tile, 50 right of the centre. Equal channels prove it grey independently of
  // the golden, which could have been written wrongly.
  const Rgba8 p = At(frame, 120 + 50, 70);
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.g, p.b);
}

TEST_F(Render, ClippedChildStaysInsideItsParentsRectangle) {
  auto parent = Element("Viewport", {120, 80});
  parent->AddComponent<Image>()->SetColor({0.2f, 0.2f, 0.25f, 1});
  auto child = Element("Cell", {100, 60}, {50, 30}, parent)->AddComponent<Image>();
  child->SetSprite(Icons()->Find("tile"));
  // Added after the child exists, so the clip must also reach children that are already there.
  parent->AddComponent<ClipRect>();
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_TRUE(MatchesGolden(frame, "clipped_child"));
  // Measured from the centre, the cell covers x 0 to 100 and y 0 to 60, and the viewport reaches
  // only 60 and 40. The point (70, 50) is inside the cell but outside the viewport.
  EXPECT_EQ(At(frame, 120 + 70, 70 + 50), SoftwareRenderer::kClearColor) << "the cell outside the viewport is cut";
}

TEST_F(Render, ALineWithAColourAndWidthRunAndMitredJoins) {
  auto line = Element("Line", {10, 10})->AddComponent<LineRenderer>();
  line->SetPositions({{-100, -40, 0}, {-40, 40, 0}, {20, -30, 0}, {100, 30, 0}});
  // Width and colour run from these start values to the end values over the line, so the joins lie
  // at differing widths.
  line->SetStartWidth(3);
  line->SetEndWidth(12);
  line->SetStartColor({1, 0.3f, 0.2f, 1});
  line->SetEndColor({0.2f, 0.6f, 1, 0.6f});
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_TRUE(MatchesGolden(frame, "line"));
  // The first point (-100, -40) is pixel (20, 30). One step right and up from it is only 0.2
  // pixels off the segment's axis, within the half width of 1.5.
  EXPECT_NE(At(frame, 120 - 100 + 1, 70 - 40 + 1), SoftwareRenderer::kClearColor) << "the first point is drawn";
  // At x 0 the second segment is near y -7, so the point 40 above the centre is far from every
  // segment.
  EXPECT_EQ(At(frame, 120, 70 + 40), SoftwareRenderer::kClearColor);
}

TEST_F(Render, ALineIsClippedByItsClipRectLikeEveryGraphic) {
  auto viewport = Element("Viewport", {100, 60});
  viewport->AddComponent<ClipRect>();
  auto line = Element("Line", {10, 10}, {}, viewport)->AddComponent<LineRenderer>();
  // The line runs from x 10 to 230 on the screen while the viewport covers 70 to 170, so both of
  // its ends must be cut.
  line->SetPositions({{-110, 0, 0}, {110, 0, 0}});
  line->SetWidth(6);
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_EQ(At(frame, 120, 70), (Rgba8{255, 255, 255, 255}));
  // Pixel 169 is just inside the right edge at 170 and 171 just outside; the samples keep a
  // pixel's distance from the edge itself, where rounding could decide.
  EXPECT_EQ(At(frame, 120 + 49, 70), (Rgba8{255, 255, 255, 255})) << "inside the viewport";
  EXPECT_EQ(At(frame, 120 + 51, 70), SoftwareRenderer::kClearColor) << "past the viewport's right edge";
  EXPECT_EQ(At(frame, 120 - 51, 70), SoftwareRenderer::kClearColor) << "past its left edge";
  EXPECT_FALSE(line->Raycast({120, 70})) << "a line takes no pointer";
}

TEST_F(Render, EachDisplayGetsItsOwnCanvasesAndCameras) {
  Display::SetRenderingSize(1, 80, 50);
  Element("OnScreen", {20, 20})->AddComponent<Image>()->SetColor({1, 0, 0, 1});
  auto secondObject = SceneObject::Create("Second");
  auto second = secondObject->AddComponent<Canvas>();
  second->SetTargetDisplay(1);
  auto onSecond = SceneObject::Create("OnSecond", secondObject);
  onSecond->AddComponent<RectTransform>()->SetSizeDelta({10, 10});
  onSecond->AddComponent<Image>()->SetColor({0, 1, 0, 1});
  // A camera canvas follows its camera's display, not its own.
  auto camera = SceneObject::Create("SecondCamera")->AddComponent<Camera>();
  camera->SetTargetDisplay(1);
  // The rectangle is in shares of the display: half of 80 pixels gives x 0 to 40 over the full
  // height.
  camera->SetRect({0, 0, 0.5f, 1});
  auto viewObject = SceneObject::Create("CameraView");
  auto view = viewObject->AddComponent<Canvas>();
  view->SetRenderMode(RenderMode::ScreenSpaceCamera);
  view->SetWorldCamera(camera);
  auto fill = SceneObject::Create("Fill", viewObject);
  // Far larger than the 80 x 50 display, so only the camera's viewport limits the blue area.
  fill->AddComponent<RectTransform>()->SetSizeDelta({400, 400});
  fill->AddComponent<Image>()->SetColor({0, 0, 1, 1});

  const Texture2D& screen = SoftwareRenderer::Current().Render();
  EXPECT_EQ(At(screen, 120, 70), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(At(screen, 5, 5), SoftwareRenderer::kClearColor) << "the other display's canvases stay off the screen";
  const Texture2D& other = SoftwareRenderer::Current().Render(1);
  ASSERT_EQ(other.Width(), 80);
  ASSERT_EQ(other.Height(), 50);
  // The green square covers x 35 to 45 and y 20 to 30. The pixel at x 40 lies just past the
  // camera's half, so it says nothing about which canvas is on top.
  EXPECT_EQ(At(other, 40, 25), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(At(other, 5, 5), (Rgba8{0, 0, 255, 255})) << "the camera's left half of display 1";
  EXPECT_EQ(At(other, 75, 5), SoftwareRenderer::kClearColor);
  // Frame only returns what was drawn before; drawing display 1 must not have replaced or resized
  // it.
  EXPECT_EQ(SoftwareRenderer::Current().Frame(0).Width(), 240) << "display 0's frame is kept";
  EXPECT_EQ(SoftwareRenderer::Current().Render(2).Width(), 0) << "a display that is not connected";
  // An unconnected display within the limit gives an empty picture, whereas an index at the limit
  // is an error.
  EXPECT_THROW(SoftwareRenderer::Current().Render(Display::kMaxDisplays), std::out_of_range);
}

TEST_F(Render, TextsLaidOutBeforeTheAtlasGrewAreRedoneInTheSameFrame) {
  auto font = FreeTypeFont::Load("Fresh", FreeTypeFont::SystemFaces());
  auto first = Element("First", {200, 60})->AddComponent<Text>();
  first->SetFont(font);
  first->SetFontSize(12);
  // This small text comes first in the scene, so its texture coordinates can be set before the
  // second text needs more room in the shared atlas.
  first->SetTextUtf8("abc");
  auto second = Element("Second", {200, 60})->AddComponent<Text>();
  second->SetFont(font);
  second->SetFontSize(40);
  std::u16string many;
  // At about 40 x 40 pixels each, 120 different glyphs need some 192,000 atlas pixels.
  for (char16_t c = u'一'; c < u'一' + 120; ++c) many += c;  // more than the first atlas holds
  second->SetText(many);
  SoftwareRenderer::Current().Render();
  // A text left dirty here would be drawn with coordinates for the old atlas size, as the frame
  // has already been rendered.
  EXPECT_FALSE(first->IsVerticesDirty());
  // Its quads point where its glyphs are now: the atlas pixel under "a"'s quad is a glyph's.
  const auto& v = first->Mesh().Vertices();
  const auto atlas = font->Texture();
  const float u = (v[0].uv0.x + v[1].uv0.x) / 2, vv = (v[0].uv0.y + v[2].uv0.y) / 2;
  int hits = 0;
  // A 5 x 5 block is searched, not one pixel, because the middle of a letter can be an empty hole.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int x = static_cast<int>(u * static_cast<float>(atlas->Width())) + dx;
      // Texture coordinates run upwards and the atlas rows downwards, hence 1 - vv: at v 0.75 an
      // atlas 256 high gives row 64. The bounds check below covers glyphs near the atlas border.
      const int y = static_cast<int>((1 - vv) * static_cast<float>(atlas->Height())) + dy;
      if (x >= 0 && y >= 0 && x < atlas->Width() && y < atlas->Height() && atlas->GetPixel(x, y).a > 0) ++hits;
    }
  EXPECT_GT(hits, 0);
}

TEST_F(Render, DrawsCanvasesBySortingOrderAndChildrenOverParents) {
  auto under = Element("Under", {40, 40})->AddComponent<Image>();
  under->SetColor({1, 0, 0, 1});
  Element("Over", {20, 20}, {}, under->ObjectPtr())->AddComponent<Image>()->SetColor({0, 1, 0, 1});

  auto topObject = SceneObject::Create("Top");
  auto top = topObject->AddComponent<Canvas>();
  auto cover = SceneObject::Create("Cover", topObject);
  cover->AddComponent<RectTransform>()->SetSizeDelta({10, 10});
  cover->AddComponent<Image>()->SetColor({0, 0, 1, 1});
  top->SetSortingOrder(-1);  // created later, drawn first

  const Texture2D& frame = SoftwareRenderer::Current().Render();
  // All three squares cover the centre, so its colour shows which was drawn last: green, as the
  // child comes after its parent and the blue canvas before both.
  EXPECT_EQ(At(frame, 120, 70), (Rgba8{0, 255, 0, 255})) << "the later canvas is under the earlier one";
  // Fifteen pixels out is past the green square's 10 and the blue one's 5 but within the red one's
  // 20.
  EXPECT_EQ(At(frame, 120 + 15, 70), (Rgba8{255, 0, 0, 255}));
  top->SetSortingOrder(1);
  // Only the order has changed since the last frame, so the canvases must be sorted anew for each
  // drawing.
  EXPECT_EQ(At(SoftwareRenderer::Current().Render(), 120, 70), (Rgba8{0, 0, 255, 255}));
}

TEST_F(Render, ACameraCanvasIsDrawnThroughItsCameraInsideItsViewport) {
  auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
  // A quarter of 140 is 35 and half of it is 70, so the viewport covers y 35 to 105; the samples
  // at 36, 33 and 106 lie close to those edges.
  camera->SetRect({0, 0.25f, 1, 0.5f});  // 240 x 70 pixels from y 35
  canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  auto image = Element("Wide", {400, 400})->AddComponent<Image>();  // larger than the viewport
  image->SetColor({0, 1, 0, 1});
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_EQ(At(frame, 120, 70), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(At(frame, 5, 36), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(At(frame, 5, 33), SoftwareRenderer::kClearColor) << "below the viewport";
  EXPECT_EQ(At(frame, 5, 106), SoftwareRenderer::kClearColor) << "above the viewport";

  // Added after Wide under the same canvas, so it is drawn over the green.
  auto small = Element("Small", {20, 20})->AddComponent<Image>();
  small->SetColor({1, 0, 0, 1});
  canvas->SetScaleFactor(2);
  const Texture2D& scaled = SoftwareRenderer::Current().Render();
  // At scale 2 the 20 units become 40 pixels, x 100 to 140: 139 is inside and 141 outside.
  EXPECT_EQ(At(scaled, 120 + 19, 70), (Rgba8{255, 0, 0, 255})) << "20 units at scale 2, through the camera";
  EXPECT_EQ(At(scaled, 120 + 21, 70), (Rgba8{0, 255, 0, 255}));
}

TEST_F(Render, TheScaleFactorScalesWhatIsDrawn) {
  // Set before the element is made and the first frame drawn, so no earlier mesh at scale 1 is
  // involved.
  canvas->SetScaleFactor(2);
  auto image = Element("Square", {20, 20})->AddComponent<Image>();
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_EQ(At(frame, 120 + 19, 70), (Rgba8{255, 255, 255, 255})) << "20 units are 40 pixels";
  EXPECT_EQ(At(frame, 120 + 21, 70), SoftwareRenderer::kClearColor);
}

TEST_F(Render, FollowsTheScreenSizeAndWritesScreenshots) {
  Element("Square", {20, 20})->AddComponent<Image>();
  // The canvas was made at 240 x 140. Screenshot is called with no tick or Render before it, so it
  // must bring the frame to the new size itself.
  Screen::SetSize(100, 60);
  // The process id keeps test processes that run at the same time from writing the same file.
  const fs::path path = fs::temp_directory_path() / ("render-shot-" + std::to_string(::getpid()) + ".png");
  SoftwareRenderer::Current().Screenshot(path.string());
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the checks, so a failing assertion leaves no file behind. The bytes are already
  // in memory, and Decode gets the path only as a name.
  fs::remove(path);
  auto shot = PngCodec::Decode(bytes, path.string());
  ASSERT_EQ(shot->Width(), 100);
  ASSERT_EQ(shot->Height(), 60);
  EXPECT_EQ(At(*shot, 50, 30), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(At(*shot, 5, 5), SoftwareRenderer::kClearColor);
  // A picture that cannot be written must be reported to the caller by an exception, not passed
  // over.
  EXPECT_THROW(SoftwareRenderer::Current().Screenshot("/nonexistent-dir/shot.png"), std::runtime_error);
}

}  // namespace
