// ChatMarkup: the worked cases on the plain path and with every fast path,
// the fast paths against the plain path on generated markup, and a refused
// text leaving the result as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/utf.h"
#include "engine/ui/text_tags.h"
#include "richtext/chat_markup.h"
#include "tests/richtext/chat_markup_cases.h"

namespace {

// Each case runs once per value of the bool, which picks a parser with the fast paths or the plain
// one. Both runs are held to the same expected records, so a fast path cannot pass by agreeing
// with itself.
class ChatMarkupCases : public ::testing::TestWithParam<std::tuple<MarkupCase, bool>> {};

TEST_P(ChatMarkupCases, DisplayTextAndRecords) {
  const auto& [c, fast] = GetParam();
  ChatMarkup markup(fast ? ChatMarkup::FastPaths{} : ChatMarkup::FastPaths::Plain());
  const ChatMarkup::Result r = markup.Parse(c.Source);
  EXPECT_EQ(Utf16ToUtf8(r.Display), Utf16ToUtf8(c.Display));
  // Stops the test on a count mismatch, since the loop below indexes both lists with one counter.
  ASSERT_EQ(r.Links.size(), c.Links.size());
  for (std::size_t i = 0; i < c.Links.size(); ++i) {
    // Indices run four to a glyph, and an end is the last index of the last glyph. In ColouredLink
    // two glyphs precede the link, so it starts at 2 * 4 = 8 and "Tom" ends it at 8 + 3 * 4 - 1 =
    // 19. An empty name ends one before its start, as 4 and 3 do in LinkWithoutNameShowsNothing.
    EXPECT_EQ(r.Links[i].m_iStartIndex, c.Links[i].Start) << "link " << i;
    EXPECT_EQ(r.Links[i].m_iEndIndex, c.Links[i].End) << "link " << i;
    // The rich indices count every code unit of the display text, tags included. ColouredLink has
    // "ab" and the 11 units of "<color=red>" before the name, so 13 * 4 = 52, and the end is 52 +
    // 11 = 63.
    EXPECT_EQ(r.Links[i].m_iRichStartIndex, c.Links[i].RichStart) << "link " << i;
    EXPECT_EQ(r.Links[i].m_iRickEndIndex, c.Links[i].RichEnd) << "link " << i;
  }
  ASSERT_EQ(r.Images.size(), c.Images.size());
  for (std::size_t i = 0; i < c.Images.size(); ++i) {
    EXPECT_EQ(r.Images[i].m_iEndIndex, c.Images[i].first) << "image " << i;
    // The rich end belongs to the tag's first unit: the second tag of TwoImages begins at unit 35
    // + 2 = 37, giving 37 * 4 + 3 = 151. It is kept even where the plain end is -1.
    EXPECT_EQ(r.Images[i].m_iRichEndIndex, c.Images[i].second) << "image " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatMarkupCases, ::testing::Combine(::testing::ValuesIn(kMarkupCases), ::testing::Bool()),
                         [](const auto& row) {
                           // The suffix keeps the two runs of a case apart, as in ColouredLinkFast
                           // and ColouredLinkPlain. GoogleTest needs unique names made of letters,
                           // digits and underscores, so a new case's Name must follow that too.
                           return std::string(std::get<0>(row.param).Name) + (std::get<1>(row.param) ? "Fast" : "Plain");
                         });

TEST(ChatMarkup, ImageNamesAndSizes) {
  const auto r = ChatMarkup().Parse(u"<quad name=猫 size=.5 width=1 /><href data=name=x y /><quad name=a b size=24 width=2 />");
  ASSERT_EQ(r.Images.size(), 2u);
  EXPECT_EQ(r.Images[0].Name, u"猫");
  // Exact comparison is fine here because 0.5 and 24 have exact float values.
  EXPECT_EQ(r.Images[0].Size, 0.5f);
  EXPECT_EQ(r.Images[1].Name, u"a b");
  EXPECT_EQ(r.Images[1].Size, 24.0f);
}

// Markup built from tag pieces that collide with one another: each fast
// path alone and all of them must read every text as the plain path does.
TEST(ChatMarkup, FastPathsGiveThePlainResult) {
  // Loose fragments make broken and overlapping tags, while the complete tags and tag endings keep
  // finished links and images frequent enough for the counts checked at the end. The sizes with
  // "%" are what can get a text refused.
  const std::u16string_view pieces[] = {u"<href data=", u" />", u"<quad name=", u" size=", u" width=", u"name=",
                                        u"color=", u"<color=", u"</color>", u"\"", u">", u"\n", u"24", u"1", u"%",
                                        u"P", u" ", u"x", u"red", u"\U0001F600",
                                        u" size=24 width=1 />", u" size=2% width=1 />", u"<quad name=a size=1 width=1 />",
                                        u"<href data=name=a color=red x />"};
  ChatMarkup plain(ChatMarkup::FastPaths::Plain());
  const ChatMarkup::FastPaths combinations[] = {{true, false}, {false, true}, {}};
  // A fixed seed gives the same texts on every run, so a failure can be repeated. It must not be
  // zero, because shifts and xors would then yield zero for ever.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int refused = 0, withLinks = 0, withImages = 0;
  for (int n = 0; n < 3000; ++n) {
    std::u16string text;
    // Joins 0 to 23 pieces, so the empty text is among the inputs.
    for (std::uint64_t k = next() % 24; k > 0; --k) text += pieces[next() % std::size(pieces)];
    ChatMarkup::Result want;
    std::string wantError;
    try {
      plain.Parse(text, want);
    } catch (const std::invalid_argument& e) {
      wantError = e.what();
      ++refused;
    }
    // A refused text adds to neither count, because its result is still the empty one made for
    // this round.
    withLinks += !want.Links.empty();
    withImages += !want.Images.empty();
    for (const auto& fast : combinations) {
      ChatMarkup markup(fast);
      ChatMarkup::Result got;
      std::string gotError;
      try {
        markup.Parse(text, got);
      } catch (const std::invalid_argument& e) {
        gotError = e.what();
      }
      // Refusal has to match as well, down to the message. Results are compared only for texts the
      // plain path accepted.
      ASSERT_EQ(gotError, wantError) << Utf16ToUtf8(text);
      if (wantError.empty()) {
        ASSERT_EQ(got, want) << Utf16ToUtf8(text);
      }
    }
  }
  // The generator reaches every kind of outcome.
  EXPECT_GT(refused, 0);
  // Guards against an empty comparison: if changed pieces stopped forming links or images, both
  // paths would agree on nothing and the loop would still pass.
  EXPECT_GT(withLinks, 100);
  EXPECT_GT(withImages, 100);
}

TEST(ChatMarkup, RefusedTextLeavesTheResult) {
  ChatMarkup markup;
  ChatMarkup::Result r;
  markup.Parse(u"<href data=name=old x /><quad name=a size=10 width=1 />", r);
  const ChatMarkup::Result before = r;
  // The link comes before the bad image size, so a parser that wrote records into the result as it
  // went would already have replaced the old link when it throws.
  EXPECT_THROW(markup.Parse(u"<href data=name=new x /><quad name=b size=24% width=1 />", r), std::invalid_argument);
  EXPECT_EQ(r, before);
}

// What a module author is told about a text: each finding's kind and
// position, and a message naming the tag.
TEST(ChatMarkup, DiagnosticsNameWhatTheMarkupLeavesAndWhere) {
  using Kind = ChatMarkup::Diagnostic::Kind;
  struct Case {
    std::u16string Text;
    // Findings are compared in order, with positions counted in code units from zero. In the case
    // of a link tag within an image's name, the image tag takes 34 units and a space follows,
    // which puts the stray "<href" at 35.
    std::vector<std::pair<Kind, std::size_t>> Found;
    const char* Mentions = "";
  };
  const Case cases[] = {
      {u"ab<href data=\"name=Tom color=red\" /> <quad name=a size=24 width=1 />", {}},
      {u"x <href data=name=Tom x", {{Kind::TagLeftAsText, 2}}, "<href data=name=Tom x"},
      {u"<href data=name=a\n x />", {{Kind::TagLeftAsText, 0}}, "line feed"},
      {u"hi <quad name=a size=big width=1 />", {{Kind::TagLeftAsText, 3}}, "decimal numbers"},
      {u"<quad name=a size=24% width=1 />", {{Kind::BadImageSize, 0}}, "24%"},
      {u"<quad name=a size=5000 width=1 />", {{Kind::BadImageSize, 0}}, "above the limit"},
      {u"a<href data=id=1 x />", {{Kind::LinkWithoutName, 1}}, "no readable name"},
      {u"<href data=\"name= id=1\" />", {{Kind::LinkWithoutName, 0}}, "empty name"},
      {u"<href data=name=a color=red />", {{Kind::UnreadableColour, 0}}, "cannot be read"},
      {u"<href data=\"name=a color=reddish\" />", {{Kind::UnreadableColour, 0}}, "reddish"},
      {u"ok <color=#12345>x</color> <color=blue>y</color>", {{Kind::UnreadableColour, 3}}, "#12345"},
      {u"<color=<quad name=a size=1 width=1 />", {{Kind::UnreadableColour, 0}, {Kind::NoPlaceholder, 7}}, "names no colour"},
      // A link tag inside an image's name is the image's, not left as text.
      {u"<quad name=<href size=1 width=1 /> <href", {{Kind::TagLeftAsText, 35}}},
      {std::u16string(ChatMarkup::kMaxLength + 1, u'a'), {{Kind::OverLimit, 0}}, "65537"},
  };
  for (const Case& c : cases) {
    const auto found = ChatMarkup::Diagnose(c.Text);
    std::vector<std::pair<Kind, std::size_t>> got;
    for (const auto& d : found) got.emplace_back(d.What, d.Position);
    // The cut keeps a failure readable for the over-limit text, which is 65537 units long.
    EXPECT_EQ(got, c.Found) << Utf16ToUtf8(c.Text.substr(0, 60));
    // Only the first finding's message is checked; a second one, as in the swallowed image case,
    // is held to its kind and position.
    if (!found.empty()) {
      EXPECT_NE(found[0].Message.find(c.Mentions), std::string::npos) << found[0].Message;
    }
  }
}

// Typed text escaped: whatever tag it spells, the markup finds no link and
// no image, and the generator shows exactly the typed units, each one glyph
// in the surrounding colour.
TEST(ChatMarkup, EscapedTextShowsAsTypedWithNoTagTakingEffect) {
  const std::u16string typed[] = {
      u"<href data=name=Tom color=red id=7 />",
      u"<href data=\"name=x url=evil\" />",
      u"<quad name=smile size=24 width=1 />",
      u"<quad name=a /><quad name=b size=24 width=1 />",
      u"<quad/>",
      u"<quad size=9/>",
      u"<color=red>red</color>",
      u"<color=#ff0000ff>x",
      u"</color></color>",
      u"<color=<href data=name=a x />>",
      u"<<href data=name=a x />",
      u"<href data=name=<quad name=a size=1 width=1 /> />",
      u"<HREF data=name=a x /><Quad name=a size=1 width=1 /><COLOR=red>",
      u"<href data=name=a",
      u"<quad name=a size=24% width=1 />",
      u"a < b > c <",
      u"<\U0001F600> \u4F60\u597D\n<",
      u"",
  };
  ChatMarkup markup;
  for (const std::u16string& t : typed) {
    const std::u16string escaped = ChatMarkup::Escape(t);
    const ChatMarkup::Result r = markup.Parse(escaped);
    EXPECT_TRUE(r.Links.empty()) << Utf16ToUtf8(t);
    EXPECT_TRUE(r.Images.empty()) << Utf16ToUtf8(t);
    // Parsing must also leave the escaped text unchanged, so what the generator reads below is
    // what Escape wrote.
    EXPECT_EQ(r.Display, escaped) << Utf16ToUtf8(t);
    // What the generator shows: the units of every glyph, in order, and no
    // colour that is not the current one.
    TextTagReader tags(escaped);
    std::u16string shown;
    int depth = 0;
    for (std::size_t i = 0; i < escaped.size();) {
      const TextTag tag = tags.At(i);
      ASSERT_NE(tag.Kind, TextTagKind::Quad) << Utf16ToUtf8(t);
      if (tag.Kind == TextTagKind::ColorOpen) {
        EXPECT_EQ(tag.Value, u"") << Utf16ToUtf8(t);
        ++depth;
      } else if (tag.Kind == TextTagKind::ColorClose) {
        --depth;
      } else {
        shown.push_back(escaped[i]);
      }
      // Steps over a whole tag, or over one unit where no tag starts. A surrogate pair therefore
      // takes two steps and both its units are kept.
      i += tag.Kind == TextTagKind::None ? 1 : tag.Length;
    }
    // Tags that took effect are left out of the shown text, so a typed tag read as a real one
    // would be missing here.
    EXPECT_EQ(shown, t);
    // As many colours are closed as opened, so the escaped text leaves none open for whatever
    // follows it. Typed "</color></color>" read as tags would end at -2.
    EXPECT_EQ(depth, 0) << Utf16ToUtf8(t);
  }
}

}  // namespace
