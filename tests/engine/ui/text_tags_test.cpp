// TextTagReader: the tags the text generator reads, their lengths and
// values, the quads they make (checked against the generator itself), and
// reads at positions out of order.
#include <gtest/gtest.h>

#include <string>

#include "core/utf.h"
#include "engine/ui/text_generator.h"
#include "engine/ui/text_tags.h"

namespace {

TEST(TextTagReader, ReadsTheGeneratorsTags) {
  struct Case {
    std::u16string Text;
    TextTagKind Kind;
    std::size_t Length;
    std::u16string Value;
  };
  const Case cases[] = {
      {u"<color=red>x", TextTagKind::ColorOpen, 11, u"red"},
      {u"<color=\"#ff0000\">", TextTagKind::ColorOpen, 17, u"\"#ff0000\""},
      {u"<color=>", TextTagKind::ColorOpen, 8, u""},
      {u"<color=red", TextTagKind::None, 0, u""},  // no ">": ordinary characters
      {u"</color>", TextTagKind::ColorClose, 8, u""},
      {u"</color", TextTagKind::None, 0, u""},
      {u"<quad size=9/>", TextTagKind::Quad, 14, u" size=9"},
      {u"<quad/>", TextTagKind::Quad, 7, u""},
      {u"<quad name=a>b />", TextTagKind::None, 0, u""},  // its ">" does not close "/>"
      {u"<quadx/>", TextTagKind::None, 0, u""},
      {u"<b>", TextTagKind::None, 0, u""},
      {u"x<color=red>", TextTagKind::None, 0, u""},  // no tag starts at 0
  };
  for (const Case& c : cases) {
    TextTagReader tags(c.Text);
    const TextTag tag = tags.At(0);
    EXPECT_EQ(tag.Kind, c.Kind) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(tag.Length, c.Length) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(tag.Value, c.Value) << Utf16ToUtf8(c.Text);
  }
}

TEST(TextTagReader, CountsTheQuadsTheGeneratorMakes) {
  const std::u16string texts[] = {
      u"plain",
      u"a<color=red>b</color>c",
      u"<color=<quad size=1/>>x",
      u"<quad/><quad size=3 width=2/>",
      u"<color=red",
      u"<<color=>><</color>",
      u"\U0001F600 <quad name=a>b />",
      u"",
  };
  TextGenerator generator;
  TextGenerationSettings settings;
  settings.TextFont = Font::Default();
  settings.GenerationExtents = {1000, 100};
  for (const std::u16string& t : texts) {
    ASSERT_TRUE(generator.Populate(t, settings));
    EXPECT_EQ(4 * TextTagReader::CountQuads(t), generator.Vertices().size()) << Utf16ToUtf8(t);
  }
}

// The reader remembers the next ">": reading back or far ahead still finds
// the tags as a fresh reader does.
TEST(TextTagReader, ReadsOutOfOrderAsAFreshReader) {
  const std::u16string text = u"<color=a<color=b>x<quad/>y<color=c";
  TextTagReader tags(text);
  for (const std::size_t at : {std::size_t{8}, std::size_t{0}, std::size_t{18}, std::size_t{26}, std::size_t{8}}) {
    const TextTag got = tags.At(at);
    const TextTag want = TextTagReader(text).At(at);
    EXPECT_EQ(got.Kind, want.Kind) << at;
    EXPECT_EQ(got.Length, want.Length) << at;
  }
  EXPECT_EQ(TextTagReader(text).At(0).Length, 17u) << "up to the first \">\", over the second \"<color=\"";
  EXPECT_EQ(TextTagReader(text).At(26).Kind, TextTagKind::None) << "no \">\" after the last one";
}

}  // namespace
