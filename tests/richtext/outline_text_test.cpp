// OutLineText: the plain, outlined and pixel-snapped builds, the shadow
// routine, the vertical layout (with and without the outline), settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/screen.h"
#include "engine/ui/image.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/render/fixed_metrics_font.h"
#include "richtext/outline_text.h"
#include "tests/engine/present/golden.h"

namespace {

// Checks the vertices an outlined text element produces, using a font whose glyph sizes are plain
// numbers so that positions can be worked out by hand. The fixture hangs one element under a
// canvas; tests set its properties, call Build and compare quad centres and colours with tables.
// OpenOutLineText makes the mesh-filling step public, so one test can hand it a stream that
// already has content. GrowingFont covers texture coordinates that change in the middle of a
// build, and the picture fixture at the end compares software-rendered frames with stored images.
class OpenOutLineText : public OutLineText {
 public:
  using OutLineText::OnPopulateMesh;
};

// Vertices 0 and 2 are opposite corners, so their average is the middle of the quad: corners
// (-100, 50) and (-90, 30) give (-95, 40). This holds for axis-aligned quads whichever corner
// comes first.
Vec2 Center(const VertexStream& mesh, std::size_t quad) {
  const Vec3 a = mesh.GetVertex(4 * quad).position, c = mesh.GetVertex(4 * quad + 2).position;
  return {(a.x + c.x) / 2, (a.y + c.y) / 2};
}

// A canvas at scale 1 over a 1280 x 720 screen; a 200 x 100 text at its
// centre, fixed-metrics font size 20: ASCII glyphs are 10 x 20, the first
// line spans y 30..50 from x = -100.
class OutLineTextTest : public ::testing::Test {
 protected:
  OutLineTextTest() {
    canvasObject = SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
    text = SceneObject::Create("Title", canvasObject)->AddComponent<OpenOutLineText>();
    text->SetFontSize(20);
    text->GetRectTransform()->SetSizeDelta({200, 100});
  }
  // Rebuilds at once instead of waiting for a frame. The result refers to the element's own mesh,
  // not to a copy, so read what you need from it before calling Build again.
  const VertexStream& Build(std::u16string value) {
    text->SetText(std::move(value));
    text->Rebuild();
    return text->Mesh();
  }

  // Declared first and therefore destroyed last: the objects and components held below are
  // released while the engine still exists.
  Engine engine;
  std::shared_ptr<SceneObject> canvasObject;
  std::shared_ptr<Canvas> canvas;
  std::shared_ptr<OpenOutLineText> text;
};

TEST_F(OutLineTextTest, WithoutOutlineTheMeshIsTheGlyphQuadsInUnits) {
  canvas->SetScaleFactor(2);
  const VertexStream& mesh = Build(u"ab<color=red>c</color>");
  const auto& glyphs = text->CachedTextGenerator().Vertices();
  ASSERT_EQ(mesh.VertexCount(), 12u);
  ASSERT_EQ(mesh.IndexCount(), 18u);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    UiVertex expected = glyphs[i];
    expected.position = expected.position * 0.5f;
    EXPECT_EQ(mesh.GetVertex(i), expected) << i;
  }
  // Vertex 8 is the first corner of the third quad, the tagged "c".
  EXPECT_EQ(mesh.GetVertex(8).color, (Rgba8{255, 0, 0, 255})) << "colour tags show without the outline";
}

TEST_F(OutLineTextTest, OutlineMakesNineQuadsPerGlyphInTableOrder) {
  text->SetOutLine(true);
  text->SetOutLineOffset(2, 3);
  text->SetOutLineColor({0, 0, 1, 1});
  text->SetColor({1, 1, 1, 0.5f});
  const VertexStream& mesh = Build(u"a<color=red>b</color>");
  ASSERT_EQ(mesh.VertexCount(), 2u * 9 * 4);
  // Diagonal copies come first, then the ones along the axes. The order matters because later
  // quads are drawn over earlier ones; the glyph itself, at index 8 of its group, ends up on top.
  const Vec2 offsets[8] = {{2, 3}, {2, -3}, {-2, 3}, {-2, -3}, {2, 0}, {0, 3}, {-2, 0}, {0, -3}};
  for (std::size_t glyph = 0; glyph < 2; ++glyph) {
    const Vec2 own = Center(mesh, glyph * 9 + 8);
    EXPECT_EQ(own, (Vec2{-95 + 10.0f * static_cast<float>(glyph), 40})) << "the glyph itself is the ninth quad";
    for (std::size_t copy = 0; copy < 8; ++copy) {
      const std::size_t quad = glyph * 9 + copy;
      EXPECT_EQ(Center(mesh, quad) - own, offsets[copy]) << "glyph " << glyph << " copy " << copy;
      // The copies carry the outline colour at full alpha even though the element's own alpha is
      // 0.5.
      EXPECT_EQ(mesh.GetVertex(4 * quad).color, (Rgba8{0, 0, 255, 255}));
      EXPECT_EQ(mesh.GetVertex(4 * quad).uv1, (Vec4{}));
    }
    EXPECT_EQ(mesh.GetVertex(4 * (glyph * 9 + 8)).color, (Rgba8{255, 255, 255, 128}))
        << "the element's colour, colour tag or not";
  }
  // Index 54 opens the tenth quad, whose first vertex is 9 * 4 = 36. A wrong base here would make
  // the second glyph's triangles reuse the first glyph's corners.
  EXPECT_EQ(mesh.Indices()[6 * 9], 36u) << "quads are added with their own triangles";
}

TEST_F(OutLineTextTest, OutlineEdgeCases) {
  struct Case {
    const char* What;
    Vec2 Offset;
    ColorF Color;
    Rgba8 Shown;
  };
  // In the last row 2 clamps to 255, -1 to 0 and 1.5 to 255, while 0.5 * 255 = 127.5 lies exactly
  // between two bytes and goes to the even one, 128.
  const Case cases[] = {
      {"zero offsets still emit nine quads", {0, 0}, {0, 0, 0, 1}, {0, 0, 0, 255}},
      {"alpha 0 copies are emitted", {1, 1}, {1, 0, 0, 0}, {255, 0, 0, 0}},
      {"channels are clamped, halves go even", {1, 1}, {2, -1, 0.5f, 1.5f}, {255, 0, 128, 255}},
  };
  text->SetOutLine(true);
  text->SetColor({1, 1, 1, 0.2f});  // not multiplied into the copies
  for (const Case& c : cases) {
    text->SetOutLineOffset(c.Offset.x, c.Offset.y);
    text->SetOutLineColor(c.Color);
    const VertexStream& mesh = Build(u"x");
    ASSERT_EQ(mesh.VertexCount(), 36u) << c.What;
    EXPECT_EQ(mesh.GetVertex(0).color, c.Shown) << c.What;
  }
  // The comma operator sets the offsets before the build runs; the loop above left them at (1, 1).
  // With zero offsets the eight copies must coincide with the glyph.
  const VertexStream& zero = (text->SetOutLineOffset(0, 0), Build(u"x"));
  for (std::size_t q = 0; q < 8; ++q) EXPECT_EQ(Center(zero, q), Center(zero, 8)) << q;
}

TEST_F(OutLineTextTest, NegativeOffsetsGiveTheSamePositionsInAnotherOrder) {
  text->SetOutLine(true);
  // Returns the centres by value, so the second call's rebuild cannot alter the first result.
  auto positions = [&](float x, float y) {
    text->SetOutLineOffset(x, y);
    const VertexStream& mesh = Build(u"x");
    std::vector<std::pair<float, float>> p;
    for (std::size_t q = 0; q < 8; ++q) p.emplace_back(Center(mesh, q).x, Center(mesh, q).y);
    return p;
  };
  // The offset table contains the negative of each of its entries, so flipping both signs only
  // permutes the copies. The lists differ as built and agree once sorted.
  auto a = positions(2, 3), b = positions(-2, -3);
  EXPECT_NE(a, b);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

// Being moved by a quarter pixel puts the element off the grid. The build then takes the snapping
// path, which emits one quad per glyph, 2 * 4 = 8 vertices, although the outline is switched on.
TEST_F(OutLineTextTest, OffGridTextIsSnappedAndDrawnWithoutOutline) {
  canvas->SetPixelPerfect(true);
  text->GetRectTransform()->SetAnchoredPosition({0.25f, 0});
  text->SetOutLine(true);
  text->SetOutLineOffset(1, 1);
  const VertexStream& mesh = Build(u"ab");
  ASSERT_EQ(mesh.VertexCount(), 8u);
  // The left edge would be at -100; the mesh is shifted by -0.25 so that together with the
  // anchored 0.25 it lands on the whole pixel -100.
  EXPECT_EQ(mesh.GetVertex(0).position, (Vec3{-100.25f, 50, 0}));

  text->GetRectTransform()->SetAnchoredPosition({0, 0});
  text->SetVerticesDirty();  // a move is no change of the rectangle
  EXPECT_EQ(Build(u"ab").VertexCount(), 72u) << "on the grid the outline is back";
}

// The empty text goes first because it needs the font still in place. The stream is refilled
// before the second call, otherwise "untouched" and "cleared" would both read as zero vertices.
TEST_F(OutLineTextTest, NoFontLeavesTheStreamAndNoGlyphsClearIt) {
  VertexStream stream;
  stream.AddQuad({});
  text->SetText(u"");
  text->OnPopulateMesh(stream);
  EXPECT_EQ(stream.VertexCount(), 0u) << "no glyphs: cleared";
  stream.AddQuad({});
  text->SetText(u"abc");
  text->SetFont(nullptr);
  text->OnPopulateMesh(stream);
  EXPECT_EQ(stream.VertexCount(), 4u) << "no font: untouched";
}

// Rebuilds its atlas when it meets a glyph it has not drawn yet, as a real
// font does when its atlas is full: every uv handed out before moves (here
// each glyph's uv carries the atlas's generation).
class GrowingFont : public Font {
 public:
  const std::string& Name() const noexcept override { return m_Fixed.Name(); }
  float LineHeight(int size) const noexcept override { return m_Fixed.LineHeight(size); }
  float Ascent(int size) const noexcept override { return m_Fixed.Ascent(size); }
  // The event fires before the metrics are returned, so the caller is notified in the middle of
  // its own layout. Asking for "a" and then "b" on a new font moves the generation from 0 to 1,
  // and the uv already handed out for "a" is stale.
  GlyphMetrics Glyph(char16_t unit, int size) const override {
    if (m_Drawn.find(unit) == std::u16string::npos) {
      m_Drawn.push_back(unit);
      if (m_Drawn.size() > 1) {  // the first glyph fits, every later one grows the atlas
        ++m_Generation;
        TextureRebuilt().Invoke();
      }
    }
    GlyphMetrics g = m_Fixed.Glyph(unit, size);
    g.Uv = {static_cast<float>(m_Generation), static_cast<float>(unit), 0, 0};
    return g;
  }
  int Generation() const noexcept { return m_Generation; }

 private:
  FixedMetricsFont m_Fixed;
  // Mutable because Glyph is const in the base class, yet a request has to record the unit and may
  // advance the generation.
  mutable std::u16string m_Drawn;
  mutable int m_Generation = 0;
};

TEST_F(OutLineTextTest, AtlasGrowingDuringTheBuildLaysOutAgain) {
  auto font = std::make_shared<GrowingFont>();
  text->SetFont(font);
  for (const bool outline : {false, true}) {
    text->SetOutLine(outline);
    // The second round needs letters the font has not drawn yet; repeating "ab" would not grow the
    // atlas, and the outlined path would go untested.
    Build(outline ? u"cd" : u"ab");  // each build meets one new glyph after the first
    EXPECT_FALSE(text->IsVerticesDirty()) << "the build's own glyph requests do not dirty it again";
    // The flag that mutes the rebuild callback must be down again after the build, or the event
    // raised at the end of this test would be ignored.
    EXPECT_FALSE(text->DisableFontTextureRebuiltCallback());
    ASSERT_GT(text->Mesh().VertexCount(), 0u);
    for (const UiVertex& v : text->Mesh().Vertices())
      EXPECT_EQ(v.uv0.x, static_cast<float>(font->Generation())) << "every glyph points into the atlas as it is now";
  }
  text->GetFont()->TextureRebuilt().Invoke();
  EXPECT_TRUE(text->IsVerticesDirty()) << "a rebuild afterwards does";
}

// The routine writes a shifted, recoloured copy to the output and then puts the caller's quad
// back. Vertex 3 starts at (3, 6, 7), so the offset (1.5, -2) takes its copy to (4.5, 4, 7).
// Positions return to their old values, but the colour becomes the element's, not the one the quad
// came with.
TEST_F(OutLineTextTest, ShadowRoutineRestoresTheQuadInTheElementsColour) {
  text->SetColor({0, 1, 0, 1});
  std::array<UiVertex, 4> quad{};
  for (int i = 0; i < 4; ++i) quad[i].position = {float(i), float(2 * i), 7};
  const auto before = quad;
  VertexStream out;
  text->ApplyShadowZeroAlloc(quad, {1, 0, 0, 1}, 1.5f, -2, out);
  ASSERT_EQ(out.VertexCount(), 4u);
  EXPECT_EQ(out.GetVertex(3).position, (Vec3{4.5f, 4, 7}));
  EXPECT_EQ(out.GetVertex(3).color, (Rgba8{255, 0, 0, 255}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad[i].position, before[i].position);
    EXPECT_EQ(quad[i].color, (Rgba8{0, 255, 0, 255}));
  }
}

// The first cell is half a font size in from the top right corner: 200 / 2 - 10 = 90 and 100 / 2 -
// 10 = 40. Each following glyph sits one pitch of 20 lower.
TEST_F(OutLineTextTest, VerticalOneLineRunsDownTheRightEdge) {
  text->SetIsVirtical(true);
  const VertexStream& mesh = Build(u"abc");
  EXPECT_EQ(text->LineSpace(), 20);
  EXPECT_EQ(text->XOffset(), 90);
  EXPECT_EQ(text->YOffset(), 40);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(Center(mesh, k), (Vec2{90, 40 - 20.0f * static_cast<float>(k)})) << k;
  // Moved whole: a half-width glyph stays 10 wide and 20 high.
  EXPECT_EQ(mesh.GetVertex(1).position.x - mesh.GetVertex(0).position.x, 10);
  EXPECT_EQ(mesh.GetVertex(0).position.y - mesh.GetVertex(3).position.y, 20);
}

TEST_F(OutLineTextTest, VerticalGridValues) {
  struct Case {
    int FontSize;
    float LineSpacing;
    Vec2 Size;
    float Pitch, X, Y;
  };
  // Pitch is font size times line spacing, and each offset is half the rectangle's side minus the
  // integer half of the font size. For the last row: 7 * 2 = 14, -10 / 2 - 3 = -8 and 0 - 3 = -3,
  // so a negative width is computed like any other.
  const Case cases[] = {
      {25, 1, {200, 100}, 25, 88, 38},  // 25 div 2 is 12
      {20, 1.5f, {120, 300}, 30, 50, 140},
      {7, 2, {-10, 0}, 14, -8, -3},
  };
  text->SetIsVirtical(true);
  for (const Case& c : cases) {
    text->SetFontSize(c.FontSize);
    text->SetLineSpacing(c.LineSpacing);
    text->GetRectTransform()->SetSizeDelta(c.Size);
    Build(u"x");
    EXPECT_EQ(text->LineSpace(), c.Pitch);
    EXPECT_EQ(text->TextSpace(), c.Pitch);
    EXPECT_EQ(text->XOffset(), c.X) << c.FontSize;
    EXPECT_EQ(text->YOffset(), c.Y) << c.FontSize;
  }
}

// Line breaks still come from the horizontal generator: at width 40 it wraps after four 10-wide
// glyphs. Each line becomes a column, 20 further left than the one before, and its row restarts at
// the top.
TEST_F(OutLineTextTest, VerticalColumnsFollowTheGeneratedLines) {
  text->SetIsVirtical(true);
  text->GetRectTransform()->SetSizeDelta({40, 40});  // 4 ASCII glyphs per line; 2 rows of height
  // Lines: "ab\n", "cdef", "gh".
  const VertexStream& mesh = Build(u"ab\ncdefgh");
  ASSERT_EQ(mesh.VertexCount(), 9u * 4);
  const Vec2 expected[9] = {{10, 10}, {10, -10}, {10, -30},                 // the line feed moves too
                            {-10, 10}, {-10, -10}, {-10, -30}, {-10, -50},  // past the lower edge
                            {-30, 10}, {-30, -10}};
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(Center(mesh, k), expected[k]) << k;
}

// Quads are counted per UTF-16 code unit. The emoji is two units, so it uses the cells at y 40 and
// 20, and the "a" comes third at y 0.
TEST_F(OutLineTextTest, SurrogatePairTakesTwoCells) {
  text->SetIsVirtical(true);
  const VertexStream& mesh = Build(u"\U0001F600a");
  ASSERT_EQ(mesh.VertexCount(), 12u);
  EXPECT_EQ(Center(mesh, 0), (Vec2{90, 40}));
  EXPECT_EQ(Center(mesh, 1), (Vec2{90, 20})) << "the low half is a zero-width quad of its own";
  EXPECT_EQ(Center(mesh, 2), (Vec2{90, 0}));
}

// All nine quads of a glyph must move by the same amount. If each were centred on the cell
// separately, the copies would collapse onto the glyph and the outline would vanish.
TEST_F(OutLineTextTest, VerticalWithOutlineMovesTheNineQuadsTogether) {
  text->SetIsVirtical(true);
  text->SetOutLine(true);
  text->SetOutLineOffset(2, 1);
  const VertexStream& mesh = Build(u"ab");
  ASSERT_EQ(mesh.VertexCount(), 72u);
  const Vec2 offsets[8] = {{2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {2, 0}, {0, 1}, {-2, 0}, {0, -1}};
  for (std::size_t glyph = 0; glyph < 2; ++glyph) {
    const Vec2 cell{90, 40 - 20.0f * static_cast<float>(glyph)};
    EXPECT_EQ(Center(mesh, glyph * 9 + 8), cell) << glyph;
    for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(Center(mesh, glyph * 9 + c) - cell, offsets[c]) << glyph << " " << c;
  }
}

// Build still fills the mesh of a disabled element, but without the vertical step: the "b" stays
// at (-85, 40) instead of moving to the second cell at (90, 20).
TEST_F(OutLineTextTest, InactiveElementKeepsTheHorizontalLayout) {
  text->SetIsVirtical(true);
  text->SetEnabled(false);
  const VertexStream& mesh = Build(u"ab");
  EXPECT_EQ(Center(mesh, 1), (Vec2{-85, 40}));
}

// The second argument is the quad index; 1 is past the end of this one-quad mesh. With pitch 1 and
// offsets 0, row 1 gives y -1 and column 2 gives x -2. All four corners share one point, so that
// point is also the centre.
TEST_F(OutLineTextTest, ModifyTextBeyondTheMeshWritesNothing) {
  VertexStream mesh;
  UiVertex v;
  v.position = {4, 4, 2};
  mesh.AddQuad({v, v, v, v});
  text->modifyText(mesh, 1, 0, 0);
  EXPECT_EQ(mesh.GetVertex(0).position, (Vec3{4, 4, 2}));
  text->modifyText(mesh, 0, 1, 2);  // grid values are the construction defaults: 1, 1, 0, 0
  EXPECT_EQ(mesh.GetVertex(0).position, (Vec3{-2, -1, 0})) << "centre onto the cell, z to 0";
}

// A colour with two components must make the load throw instead of leaving a half-read value.
TEST_F(OutLineTextTest, SceneSettings) {
  auto roots = engine.GetScene().LoadFromJson(
      nlohmann::json::parse(R"({"objects": [{"name": "T", "components": [
        {"type": "OutLineText", "settings": {"text": "hi", "m_OutLine": true, "m_OutLineColor": [1, 0, 0, 1],
         "m_OutLineOffsetX": 1.5, "m_OutLineOffsetY": -2, "IsVirtical": true}}]}]})"),
      "outline.json");
  auto loaded = roots.at(0)->GetComponent<OutLineText>();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->OutLine());
  EXPECT_EQ(loaded->OutLineColor(), (ColorF{1, 0, 0, 1}));
  EXPECT_EQ(loaded->OutLineOffsetX(), 1.5f);
  EXPECT_EQ(loaded->OutLineOffsetY(), -2);
  EXPECT_TRUE(loaded->IsVirtical());
  EXPECT_EQ(OutLineText().OutLineColor(), OutLineText::kDefaultOutLineColor);
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "U", "components": [
        {"type": "OutLineText", "settings": {"m_OutLineColor": [1, 0]}}]}]})"), "bad.json"),
               std::runtime_error);
}

// Pictures with the FreeType font on a light panel, so that the black
// outline shows.
class OutLineTextPicture : public ::testing::Test {
 protected:
  // The panel is created before the text so that it is drawn beneath it.
  std::shared_ptr<OutLineText> Element(Vec2 screen, Vec2 size) {
    Screen::SetSize(static_cast<int>(screen.x), static_cast<int>(screen.y));
    auto canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>();
    auto panel = SceneObject::Create("Panel", canvasObject)->AddComponent<Image>();
    panel->GetRectTransform()->SetSizeDelta(screen);
    panel->SetColor({0.55f, 0.62f, 0.7f, 1});
    auto text = SceneObject::Create("Text", canvasObject)->AddComponent<OutLineText>();
    text->SetFont(FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces()));
    // Tells whether a real FreeType face was loaded and not some other kind of font, which would
    // alter the picture. EXPECT is used because the ASSERT macros only work in functions returning
    // void.
    EXPECT_NE(dynamic_cast<const FreeTypeFont*>(text->GetFont().get()), nullptr) << "the Debian fonts are installed by setup";
    text->GetRectTransform()->SetSizeDelta(size);
    return text;
  }
  Engine engine;
};

// With the outline on, glyphs take the element's colour, so the tagged "ok" is not red in the
// picture.
TEST_F(OutLineTextPicture, OutlinedText) {
  auto text = Element({240, 60}, {220, 40});
  text->SetFontSize(26);
  text->SetColor({1, 0.85f, 0.3f, 1});
  text->SetOutLine(true);
  text->SetOutLineOffset(2, 2);
  text->SetTextUtf8("Outline 描边 <color=red>ok</color>");
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "richtext_outline"));
}

// The line feed starts the second column, which stands to the left of the first.
TEST_F(OutLineTextPicture, VerticalTextWithOutline) {
  auto text = Element({120, 150}, {100, 130});
  text->SetFontSize(24);
  text->SetOutLine(true);
  text->SetOutLineOffset(1, 1);
  text->SetIsVirtical(true);
  text->SetTextUtf8("竖排文字\n第二列");
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "richtext_vertical"));
}

}  // namespace
