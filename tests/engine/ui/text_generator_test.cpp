// The text generator with the fixed-metrics font: glyph quads (one per
// UTF-16 code unit, UL UR LR LL), rich-text tags, wrapping, alignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/fixed_metrics_font.h"
#include "engine/ui/text_generator.h"

namespace {

// Size 10: ASCII advance 5, full width 10, line height 10. Pivot at the
// upper-left corner, so the rectangle runs x 0..w, y -h..0.
TextGenerationSettings Settings(Vec2 extents = {100, 40}) {
  TextGenerationSettings s;
  s.TextFont = Font::Default();
  s.FontSize = 10;
  s.GenerationExtents = extents;
  // Pivot y = 1 puts the origin at the top edge, so text runs down into negative y.
  s.Pivot = {0, 1};
  return s;
}

// Four vertices per glyph: glyph 1, corner 2 is vertex 6. Nothing checks the index here, so
// callers first assert the glyph count or know it from the text.
Vec2 Corner(const TextGenerator& g, int glyph, int corner) { return g.Vertices()[glyph * 4 + corner].position.xy(); }

// The indices count UTF-16 units of the text, and a line's first entry is the unit it opens with.
std::vector<int> LineStarts(const TextGenerator& g) {
  std::vector<int> starts;
  for (const TextLine& line : g.Lines()) starts.push_back(line.StartCharIndex);
  return starts;
}

TEST(UiTextGenerator, EmitsOneQuadPerCodeUnitInUpperLeftClockwiseOrder) {
  TextGenerator g;
  ASSERT_TRUE(g.Populate(u"ab", Settings()));
  ASSERT_EQ(g.VertexCount(), 8);
  EXPECT_EQ(Corner(g, 0, 0), (Vec2{0, 0}));     // upper-left
  EXPECT_EQ(Corner(g, 0, 1), (Vec2{5, 0}));     // upper-right
  EXPECT_EQ(Corner(g, 0, 2), (Vec2{5, -10}));   // lower-right
  EXPECT_EQ(Corner(g, 0, 3), (Vec2{0, -10}));   // lower-left
  EXPECT_EQ(Corner(g, 1, 0), (Vec2{5, 0}));
  EXPECT_EQ(Corner(g, 1, 2), (Vec2{10, -10}));
  EXPECT_EQ(g.CharacterCountVisible(), 2);
}

TEST(UiTextGenerator, CountsSpacesLineFeedsAndSurrogateHalvesAsGlyphs) {
  struct Case {
    std::u16string Text;
    int Glyphs;
  };
  const Case cases[] = {
      {u"a b", 3},
      {u"a\nb", 3},
      {u"\u4f60\u597d", 2},   // two CJK code units
      {u"\U0001F600", 2},     // one code point, two code units
      {u"", 0},
  };
  for (const Case& c : cases) {
    TextGenerator g;
    ASSERT_TRUE(g.Populate(c.Text, Settings()));
    EXPECT_EQ(g.CharacterCountVisible(), c.Glyphs) << "glyphs of a " << c.Text.size() << "-unit text";
    EXPECT_EQ(g.VertexCount(), 4 * c.Glyphs);
  }
}

TEST(UiTextGenerator, ColorTagsMakeNoQuadsAndColourTheirGlyphs) {
  TextGenerator g;
  // Colours nest: the first closing tag brings back the red that blue had covered, so 'd' is red,
  // and the second returns to the settings' white for 'e'.
  ASSERT_TRUE(g.Populate(u"a<color=#ff0000>b<color=blue>c</color>d</color>e", Settings()));
  ASSERT_EQ(g.CharacterCountVisible(), 5);
  const Rgba8 white{255, 255, 255, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  const Rgba8 expected[] = {white, red, blue, red, white};
  for (int i = 0; i < 5; ++i)
    for (int corner = 0; corner < 4; ++corner) EXPECT_EQ(g.Vertices()[i * 4 + corner].color, expected[i]) << "glyph " << i;
  EXPECT_EQ(Corner(g, 1, 0), (Vec2{5, 0})) << "tags take no room";
}

TEST(UiTextGenerator, QuadTagIsOneInvisiblePlaceholderAndOtherTagsAreText) {
  TextGenerator g;
  ASSERT_TRUE(g.Populate(u"x<quad name=smile size=20 width=1 />y", Settings()));
  ASSERT_EQ(g.CharacterCountVisible(), 3);
  // The baseline side is y = -10, where the letters end too, so a 20-unit square reaches up to y =
  // 10, above the rectangle's top. It starts at x = 5 after 'x' and pushes 'y' to 25.
  EXPECT_EQ(Corner(g, 1, 0), (Vec2{5, 10})) << "a 20-unit square standing on the baseline";
  EXPECT_EQ(Corner(g, 1, 2), (Vec2{25, -10}));
  // Vertex 4 is the placeholder's first corner; zero alpha makes it invisible while it still takes
  // room.
  EXPECT_EQ(g.Vertices()[4].color.a, 0);
  EXPECT_EQ(Corner(g, 2, 0), (Vec2{25, 0}));

  struct Case {
    std::u16string Text;
    int Glyphs;
  };
  // Each count equals the string's length, since every character of an unrecognised tag becomes a
  // glyph: "<b>x</b>" gives 8.
  const Case plain[] = {
      {u"<b>x</b>", 8},
      {u"<quad name=a>", 13},           // does not close with "/>"
      {u"<quadx/>", 8},
      {u"<color=red", 10},              // never closed
  };
  for (const Case& c : plain) {
    TextGenerator t;
    ASSERT_TRUE(t.Populate(c.Text, Settings()));
    EXPECT_EQ(t.CharacterCountVisible(), c.Glyphs);
  }
  auto noRich = Settings();
  noRich.RichText = false;
  TextGenerator t;
  // 11 characters of opening tag, one letter and 8 of closing tag make 20.
  ASSERT_TRUE(t.Populate(u"<color=red>a</color>", noRich));
  EXPECT_EQ(t.CharacterCountVisible(), 20) << "without rich text every tag is text";
}

TEST(UiTextGenerator, WrapsAtTheRectangleWidth) {
  struct Case {
    const char* What;
    std::u16string Text;
    float Width;
    std::vector<int> Starts;
  };
  // At 5 units per letter, "abc def" needs 35 and does not fit in 30, so "def" opens a line at
  // index 4, while six letters fill 30 exactly and stay. Two full-width glyphs take 20 of 25 and a
  // third would need 30. After a final line feed the last start equals the text's length.
  const Case cases[] = {
      {"after the last space; the space ends its line", u"abc def ghi", 30, {0, 4, 8}},
      {"a word wider than the line breaks inside", u"abcdefgh", 30, {0, 6}},
      {"between full-width glyphs", u"\u4f60\u597d\u4e16\u754c", 25, {0, 2}},
      {"a line feed ends its line and belongs to it", u"ab\ncd", 100, {0, 3}},
      {"a final line feed leaves an empty last line", u"ab\n", 100, {0, 3}},
      {"a glyph that exactly fits stays", u"abcdef", 30, {0}},
      {"a surrogate pair moves to the next line whole", u"a\U0001F600", 12, {0, 1}},
  };
  for (const Case& c : cases) {
    TextGenerator g;
    ASSERT_TRUE(g.Populate(c.Text, Settings({c.Width, 100})));
    EXPECT_EQ(LineStarts(g), c.Starts) << c.What;
  }

  TextGenerator g;
  ASSERT_TRUE(g.Populate(u"abc def", Settings({30, 100})));
  EXPECT_EQ(Corner(g, 4, 0), (Vec2{0, -10})) << "'d' opens the second line";
  EXPECT_EQ(Corner(g, 3, 0), (Vec2{15, 0})) << "the space stays at the end of the first";

  // The text is 55 units long in a width of 30, so one line start shows that overflow mode turns
  // wrapping off.
  auto overflow = Settings({30, 100});
  overflow.HorizontalOverflow = HorizontalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate(u"abc def ghi", overflow));
  EXPECT_EQ(LineStarts(g), (std::vector<int>{0}));
}

TEST(UiTextGenerator, PlacesLinesByLineSpacingAndAlignment) {
  auto spaced = Settings();
  spaced.LineSpacing = 1.5f;
  TextGenerator g;
  // The line feed is glyph 1, so 'b' is glyph 2; its line starts 10 * 1.5 = 15 below the first.
  ASSERT_TRUE(g.Populate(u"a\nb", spaced));
  EXPECT_EQ(Corner(g, 2, 0), (Vec2{0, -15}));

  // Extents 100 x 40 with a centred pivot: x -50..50, y -20..20. "ab " is
  // 10 wide once its trailing space is left out.
  struct Case {
    TextAnchor Anchor;
    Vec2 UpperLeft;
  };
  // Each corner follows from a 10 x 10 block in that rectangle. Lower right: x = 50 - 10 = 40 and
  // top y = -20 + 10 = -10. Middle centre: half the block on each side of the origin, so (-5, 5).
  const Case cases[] = {
      {TextAnchor::UpperLeft, {-50, 20}},   {TextAnchor::MiddleCenter, {-5, 5}},
      {TextAnchor::LowerRight, {40, -10}},  {TextAnchor::UpperRight, {40, 20}},
      {TextAnchor::LowerCenter, {-5, -10}},
  };
  for (const Case& c : cases) {
    auto s = Settings();
    s.Pivot = {0.5f, 0.5f};
    s.Alignment = c.Anchor;
    ASSERT_TRUE(g.Populate(u"ab ", s));
    EXPECT_EQ(Corner(g, 0, 0), c.UpperLeft) << "anchor " << static_cast<int>(c.Anchor);
  }
}

TEST(UiTextGenerator, ScaleFactorScalesEveryPosition) {
  auto s = Settings({50, 40});
  s.ScaleFactor = 2;
  TextGenerator g;
  ASSERT_TRUE(g.Populate(u"ab", s));
  // Unscaled, the lower-right corner of 'b' is (10, -10); the factor 2 doubles both coordinates.
  EXPECT_EQ(Corner(g, 1, 2), (Vec2{20, -20}));
}

TEST(UiTextGenerator, PreferredSizes) {
  const auto s = Settings({30, 100});
  // "cdef" is 4 * 5 = 20; its two trailing spaces would make it 30.
  EXPECT_FLOAT_EQ(TextGenerator::PreferredWidth(u"ab\ncdef  ", s), 20) << "widest line, trailing spaces left out";
  EXPECT_FLOAT_EQ(TextGenerator::PreferredWidth(u"\u4f60a", s), 15);
  EXPECT_FLOAT_EQ(TextGenerator::PreferredHeight(u"abc def ghi", s), 30) << "three wrapped lines";
  // Empty text still has the height of one line, although it makes no glyphs.
  EXPECT_FLOAT_EQ(TextGenerator::PreferredHeight(u"", s), 10);
}

TEST(UiTextGenerator, FailsWithoutAFontAndNamesTheElement) {
  auto s = Settings();
  s.TextFont = nullptr;
  TextGenerator g;
  // Populate reports the missing font by returning false and leaves no vertices, while
  // PopulateWithErrors throws with the element's path and the cause in its message.
  EXPECT_FALSE(g.Populate(u"ab", s));
  EXPECT_EQ(g.VertexCount(), 0);
  try {
    g.PopulateWithErrors(u"ab", s, "App/Canvas/Label");
    // FAIL records the failure and returns from the test, so the catch below does not swallow it.
    FAIL() << "expected an error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("App/Canvas/Label"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no font"), std::string::npos) << e.what();
  }
}

TEST(UiTextGenerator, ParsesColourValues) {
  struct Case {
    std::u16string Value;
    std::optional<ColorF> Expected;
  };
  // Hex values need six or eight digits in either case, the last pair of eight being alpha: 80 is
  // 128 of 255. Colour names must be lower case, and a value that cannot be read gives nullopt,
  // not a default colour.
  const Case cases[] = {
      {u"#ff0000", ColorF{1, 0, 0, 1}},
      {u"#00FF0080", ColorF{0, 1, 0, 128 / 255.0f}},
      {u"red", ColorF{1, 0, 0, 1}},
      {u"white", ColorF{1, 1, 1, 1}},
      {u"#ff00", std::nullopt},
      {u"#gg0000", std::nullopt},
      {u"Red", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TextGenerator::ParseColor(c.Value), c.Expected);
}

}  // namespace
