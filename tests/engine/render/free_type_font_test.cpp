// The FreeType font: face loading and its failures, the Latin-to-CJK
// fallback, kerning, the code-unit quad model outside the basic plane, and
// the atlas growing and telling its texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/scene_object.h"
#include "engine/ui/text.h"
#include "engine/ui/text_generator.h"

namespace {

// These tests load real font files from the machine and check glyph metrics, generated text quads
// and atlas notifications against them. The helper loads the system faces and casts the result
// down, so a Load that fell back to another kind of font comes out as null; its EXPECT only
// records that, which is why callers assert the pointer before using it. Log checks need a
// LogCapture created before the call that logs. The atlas is filled by asking the font for glyphs,
// and a text hears of its growth through the font's rebuilt event.
std::shared_ptr<const FreeTypeFont> SystemFont() {
  auto font = std::dynamic_pointer_cast<const FreeTypeFont>(FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces()));
  EXPECT_NE(font, nullptr) << "fonts-dejavu-core and fonts-wqy-microhei are installed by setup";
  return font;
}

TEST(FreeTypeFont, MissingAndUnreadableFilesAreLoggedAndFallBackToTheDefaultFont) {
  const auto garbage = std::filesystem::temp_directory_path() / "not-a-font.ttf";
  std::ofstream(garbage) << "this is not a font";
  LogCapture log;
  // Both entries fail in different ways, one path missing and one file present but not a font, so
  // no face is left and Load returns the shared default font, not null.
  auto none = FreeTypeFont::Load("Broken", {{"/no/such/font.ttf"}, {garbage.string()}});
  std::filesystem::remove(garbage);
  EXPECT_EQ(none, Font::Default());
  EXPECT_TRUE(log.ContainsSubstring("/no/such/font.ttf"));
  EXPECT_TRUE(log.ContainsSubstring(garbage.string()));

  // A failed face is skipped, not fatal: of the two entries only the system face counts, hence a
  // FaceCount of 1.
  auto partial = FreeTypeFont::Load("Partial", {{"/no/such/font.ttf"}, FreeTypeFont::SystemFaces()[0]});
  auto* ft = dynamic_cast<const FreeTypeFont*>(partial.get());
  ASSERT_NE(ft, nullptr) << "one good face is enough";
  EXPECT_EQ(ft->FaceCount(), 1u);
}

TEST(FreeTypeFont, ChineseComesFromTheFallbackFaceAndMissingGlyphsAreEmptyQuads) {
  auto font = SystemFont();
  ASSERT_TRUE(font);
  const GlyphMetrics a = font->Glyph(u'A', 20), han = font->Glyph(u'网', 20);
  EXPECT_GT(a.Advance, 5);
  EXPECT_LT(a.Advance, 20);
  EXPECT_GT(han.MaxX - han.MinX, 10) << "the CJK face draws it";
  EXPECT_GT(han.Uv.width, 0);
  EXPECT_GT(font->LineHeight(20), 20);
  EXPECT_GT(font->Ascent(20), 10);

  LogCapture log;
  // A glyph no face has still moves the pen, here by 10 at size 20, but has an empty uv.
  const GlyphMetrics missing = font->Glyph(u'\uE000', 20);  // private use: no face has it
  EXPECT_EQ(missing.Uv.width, 0);
  EXPECT_EQ(missing.Advance, 10);
  EXPECT_TRUE(log.ContainsSubstring("U+E000"));
  const GlyphMetrics huge = font->Glyph(u'A', 100000);  // a size from a scene file
  EXPECT_EQ(huge.Uv.width, 0);
  EXPECT_TRUE(log.ContainsSubstring("size 100000"));
}

TEST(FreeTypeFont, KerningTightensPairsOfTheSameFace) {
  auto font = SystemFont();
  ASSERT_TRUE(font);
  EXPECT_LT(font->Kerning(u'A', u'V', 40), 0);
  EXPECT_EQ(font->Kerning(u'A', u'网', 40), 0) << "different faces";
  TextGenerationSettings s;
  s.TextFont = font;
  s.FontSize = 40;
  s.HorizontalOverflow = HorizontalWrapMode::Overflow;
  // Kerning is applied between neighbours, so the pair measured together is narrower than its
  // letters measured apart.
  EXPECT_LT(TextGenerator::PreferredWidth(u"AV", s), TextGenerator::PreferredWidth(u"A", s) + TextGenerator::PreferredWidth(u"V", s));
}

TEST(FreeTypeFont, ACharacterOutsideTheBasicPlaneIsDrawnByItsFirstUnit) {
  auto font = SystemFont();
  ASSERT_TRUE(font);
  TextGenerator g;
  TextGenerationSettings s;
  s.TextFont = font;
  s.FontSize = 20;
  s.GenerationExtents = {400, 40};
  const std::u16string text = u"a\U0001F600b";  // a smiling face, which DejaVu has
  ASSERT_TRUE(g.Populate(text, s));
  ASSERT_EQ(g.CharacterCountVisible(), 4) << "one quad per code unit";
  const auto& v = g.Vertices();
  // Vertices come four to a quad, so 4 * q + k is corner k of quad q. Corners 0 and 1 are the left
  // and right ends of the top edge, and their difference is the quad's width.
  EXPECT_GT(v[4 * 1 + 1].position.x - v[4 * 1 + 0].position.x, 5) << "the high unit's quad has the glyph";
  EXPECT_EQ(v[4 * 2 + 1].position.x, v[4 * 2 + 0].position.x) << "the low unit's quad is empty";
  EXPECT_GT(v[4 * 3].position.x, v[4 * 1 + 1].position.x - 1) << "b follows the pair";
}

TEST(FreeTypeFont, AGrowingAtlasMakesItsTextsLayOutAgain) {
  Engine engine;
  auto font = SystemFont();
  ASSERT_TRUE(font);
  auto text = SceneObject::Create("T")->AddComponent<Text>();
  text->SetFont(font);
  text->SetTextUtf8("A");
  // Rebuilding lays the text out and clears its dirty flag, so a flag seen later must come from
  // the atlas.
  text->Rebuild();
  ASSERT_FALSE(text->IsVerticesDirty());
  const std::size_t before = font->AtlasBytes();
  int rebuilt = 0;
  const auto id = font->TextureRebuilt().AddListener([&] { ++rebuilt; });
  // Enough large CJK glyphs to fill the first atlas.
  for (char16_t c = u'一'; c < u'一' + 200; ++c) (void)font->Glyph(c, 48);
  font->TextureRebuilt().RemoveListener(id);
  EXPECT_GT(rebuilt, 0);
  EXPECT_GT(font->AtlasBytes(), before);
  EXPECT_EQ(font->PeakAtlasBytes(), font->AtlasBytes());
  EXPECT_TRUE(text->IsVerticesDirty()) << "the uv of its quad moved";

  // Raise the flag first, then rebuild to clear the dirty state left by the growth above. Size 64
  // asks for new glyphs although the characters overlap the earlier range.
  text->SetDisableFontTextureRebuiltCallback(true);
  text->Rebuild();
  for (char16_t c = u'丁'; c < u'丁' + 400; ++c) (void)font->Glyph(c, 64);
  EXPECT_FALSE(text->IsVerticesDirty()) << "raised flag: the notification is ignored";
}

}  // namespace
