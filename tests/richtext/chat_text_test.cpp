// ChatText: markup to display text and records, the order of work in the
// setter, width fitting, refresh, the image pool, link boxes and clicks
// (through the event system too), scene settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/utf.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/text_tags.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"
#include "tests/engine/present/golden.h"
#include "tests/richtext/chat_markup_cases.h"

namespace {

using Link = ChatText::HyperlinkInfo;

// A 1280 x 720 screen, a canvas at scale 1 (world = screen pixels), and a
// chat text at its centre: local (x, y) is screen (640 + x, 360 + y). With
// the fixed-metrics font at size 20 an ASCII glyph is 10 x 20 units; on a
// 200 x 100 element the first line's glyphs span y 30..50 from x = -100.
class ChatTextTest : public ::testing::Test {
 protected:
  ChatTextTest() {
    canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>();
    chatObject = SceneObject::Create("Chat", canvasObject);
    chat = chatObject->AddComponent<ChatText>();
    chat->SetFontSize(20);
    chat->GetRectTransform()->SetSizeDelta({200, 100});
  }

  // Sets the text without width fitting and rebuilds the mesh.
  void Show(std::u16string markup, float width = 200) {
    chat->SetTargetWidth(0);
    chat->GetRectTransform()->SetSizeDelta({width, 100});
    chat->SetText(std::move(markup));
    chat->Rebuild();
  }
  void ClickLocal(Vec2 local) {
    PointerEvent e;
    e.Position = {640 + local.x, 360 + local.y};
    chat->OnPointerClick(e);
  }
  std::shared_ptr<Sprite> Named(const std::string& name) {
    auto s = std::make_shared<Sprite>();
    s->Name = name;
    return s;
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvasObject, chatObject;
  std::shared_ptr<ChatText> chat;
};

class ChatTextMarkup : public ChatTextTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(ChatTextMarkup, DisplayTextAndRecords) {
  const MarkupCase& c = GetParam();
  chat->SetText(c.Source);
  EXPECT_EQ(Utf16ToUtf8(chat->GetText()), Utf16ToUtf8(c.Display));
  EXPECT_EQ(chat->SourceText(), c.Source);
  ASSERT_EQ(chat->HrefInfos().size(), c.Links.size());
  for (std::size_t i = 0; i < c.Links.size(); ++i) {
    const Link& l = chat->HrefInfos()[i];
    EXPECT_EQ(l.m_iStartIndex, c.Links[i].Start) << "link " << i;
    EXPECT_EQ(l.m_iEndIndex, c.Links[i].End) << "link " << i;
    EXPECT_EQ(l.m_iRichStartIndex, c.Links[i].RichStart) << "link " << i;
    EXPECT_EQ(l.m_iRickEndIndex, c.Links[i].RichEnd) << "link " << i;
  }
  ASSERT_EQ(chat->ImagesVertexIndex().size(), c.Images.size());
  for (std::size_t i = 0; i < c.Images.size(); ++i) {
    EXPECT_EQ(chat->ImagesVertexIndex()[i].m_iEndIndex, c.Images[i].first) << "image " << i;
    EXPECT_EQ(chat->ImagesVertexIndex()[i].m_iRichEndIndex, c.Images[i].second) << "image " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatTextMarkup, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// One element given every case in turn keeps records from set to set; each
// set must read exactly as on a new element: data, indices and boxes.
TEST_F(ChatTextTest, EachSetReadsAsOnANewElement) {
  for (int round = 0; round < 2; ++round)
    for (const MarkupCase& c : kMarkupCases) {
      Show(c.Source);
      auto fresh = SceneObject::Create("Fresh", canvasObject)->AddComponent<ChatText>();
      fresh->SetFontSize(20);
      fresh->SetTargetWidth(0);
      fresh->GetRectTransform()->SetSizeDelta({200, 100});
      fresh->SetText(c.Source);
      fresh->Rebuild();
      ASSERT_EQ(chat->HrefInfos().size(), fresh->HrefInfos().size()) << c.Name;
      for (std::size_t i = 0; i < fresh->HrefInfos().size(); ++i) {
        const Link& got = chat->HrefInfos()[i];
        const Link& want = fresh->HrefInfos()[i];
        EXPECT_EQ(Utf16ToUtf8(got.m_kData), Utf16ToUtf8(want.m_kData)) << c.Name << " link " << i;
        EXPECT_EQ(got.m_iStartIndex, want.m_iStartIndex) << c.Name << " link " << i;
        EXPECT_EQ(got.m_iEndIndex, want.m_iEndIndex) << c.Name << " link " << i;
        EXPECT_EQ(got.m_iRichStartIndex, want.m_iRichStartIndex) << c.Name << " link " << i;
        EXPECT_EQ(got.m_iRickEndIndex, want.m_iRickEndIndex) << c.Name << " link " << i;
        EXPECT_EQ(got.boxes, want.boxes) << c.Name << " link " << i;
      }
      SceneObject::Destroy(fresh->ObjectPtr());
    }
}

TEST(ChatTextLink, AttributeReading) {
  struct Case {
    std::u16string Data, Attr;
    std::optional<std::u16string> Value;
  };
  const Case cases[] = {
      {u"name=Tom color=red id=7", u"name", u"Tom"},
      {u"name=Tom color=red id=7", u"color", u"red"},
      {u"name=Tom color=red id=7", u"id", std::nullopt},  // last unquoted item
      {u"\"name=Tom id=7\"", u"id", u"7"},                // the closing quote ends it
      {u"nickname=Al name=Bo x", u"name", u"Al"},         // the first occurrence, inside another key
      {u"name:Tom x", u"name", u"Tom"},                   // whatever follows the key is skipped
      {u"name=Tom", u"age", std::nullopt},
      {u"x name", u"name", std::nullopt},  // nothing after the key
  };
  for (const Case& c : cases) {
    Link link(u"<href data=" + c.Data + u" />");
    EXPECT_EQ(link.m_kData, c.Data);
    EXPECT_EQ(link.GetHrefAttribute(c.Attr), c.Value) << Utf16ToUtf8(c.Data) << " / " << Utf16ToUtf8(c.Attr);
  }
  EXPECT_EQ(Link(u"no tag here").m_kData, u"");
  EXPECT_TRUE(Link(u"no tag here").boxes.empty());
}

TEST_F(ChatTextTest, ClearingHelpersReplaceTags) {
  EXPECT_EQ(chat->ClearQualOutputText(u"a<quad name=x size=1 width=1 />b<quad name=y size=.5 width=1 />"), u"aPbP");
  EXPECT_EQ(chat->ClearHreOutputText(u"<href data=name=A x />+<href data=id=1 x />"), u"A+");
}

TEST_F(ChatTextTest, GetterGivesTheDisplayTextAndSettingItAgainFindsNoLinks) {
  chat->SetText(u"ab<href data=name=Tom color=red id=7 />c");
  const std::u16string shown = chat->GetText();
  chat->SetText(shown);
  EXPECT_EQ(chat->GetText(), shown);
  EXPECT_TRUE(chat->HrefInfos().empty());
}

TEST_F(ChatTextTest, WidthFitting) {
  struct Case {
    float Target;
    std::u16string Text;
    float Width;
  };
  const Case cases[] = {
      {0, u"short", 200},                      // fitting off: width unchanged
      {1250, u"short", 50},                    // preferred width, 5 x 10
      {1250, std::u16string(200, u'x'), 1250},  // 2000 preferred, capped
      {1250, u"<href data=name=Tom color=red x />", 30},  // measured without the colour tag
  };
  for (const Case& c : cases) {
    chat->GetRectTransform()->SetSizeDelta({200, 80});
    chat->SetTargetWidth(c.Target);
    chat->SetText(c.Text);
    EXPECT_EQ(chat->GetRectTransform()->SizeDelta().x, c.Width) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(chat->GetRectTransform()->SizeDelta().y, 80) << "the height stays";
  }
  EXPECT_EQ(ChatText().TargetWidth(), ChatText::kDefaultTargetWidth);
}

TEST_F(ChatTextTest, RefreshReappliesTheTextItCapturedFirst) {
  chat->SetText(u"<href data=name=A x />");
  chat->DoRefresh = true;
  engine.Tick(0.1);
  EXPECT_FALSE(chat->DoRefresh);
  EXPECT_EQ(chat->GetText(), u"A");
  chat->SetText(u"<href data=name=B x />");
  chat->DoRefresh = true;
  engine.Tick(0.1);
  EXPECT_EQ(chat->GetText(), u"A") << "the captured text, not the one set since";
  EXPECT_EQ(chat->SourceText(), u"A");
}

TEST_F(ChatTextTest, PercentImageSizeFailsTheSetAndKeepsTheShownText) {
  Show(u"<href data=name=old id=1 /> <quad name=a size=10 width=1 />");
  const auto pool = chat->ImagesPool();
  std::vector<std::u16string> clicked;
  chat->onHrefClick = [&](const Link& l) { clicked.push_back(l.m_kData); };
  try {
    chat->SetText(u"<href data=name=new id=2 /> <quad name=b size=12 width=1 /><quad name=c size=24% width=1 />");
    FAIL() << "the set went through";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("24%"), std::string::npos) << e.what();
  }
  EXPECT_EQ(chat->GetText(), u"old <quad name=a size=10 width=1 />");
  EXPECT_EQ(chat->SourceText(), u"<href data=name=old id=1 /> <quad name=a size=10 width=1 />");
  ASSERT_EQ(chat->HrefInfos().size(), 1u);
  EXPECT_EQ(chat->ImagesPool(), pool) << "no image made for the refused text";
  EXPECT_EQ(pool[0]->GetRectTransform()->SizeDelta(), (Vec2{10, 10}));
  chat->Rebuild();
  ClickLocal({-95, 40});
  EXPECT_EQ(clicked, (std::vector<std::u16string>{u"name=old id=1"})) << "the shown link, not the refused one";

  chat->SetText(u"<quad name=a size=24 width=1% />");  // the width is never read
  EXPECT_EQ(chat->ImagesPool().front()->GetRectTransform()->SizeDelta(), (Vec2{24, 24}));
}

std::u16string Repeat(std::u16string_view unit, std::size_t n) {
  std::u16string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Markup from other players, at the limits and past them. Within them a
// text sets with the records it asks for, its mesh included; past one the
// set is refused before the work the limit bounds, with an error naming the
// limit, and the element keeps the text it showed.
TEST_F(ChatTextTest, UntrustedMarkupIsBounded) {
  constexpr std::u16string_view kLink = u"<href data=name=a x />";          // 22 units
  constexpr std::u16string_view kImage = u"<quad name=a size=1 width=1 />";  // 30 units
  struct Case {
    const char* Name;
    std::u16string Text;
    const char* Error;  // nullptr: it sets
    std::size_t Links = 0, Images = 0;
  };
  const Case cases[] = {
      {"1 MB of text", std::u16string(1 << 20, u'a'), "1048576 code units long; the limit is 65536"},
      {"the longest text", std::u16string(ChatMarkup::kMaxLength, u'a'), nullptr},
      {"10,000 links", Repeat(kLink, 10'000), "the limit is 65536"},
      {"as many links as allowed", Repeat(kLink, ChatMarkup::kMaxLinks), nullptr, ChatMarkup::kMaxLinks},
      {"one link too many", Repeat(kLink, ChatMarkup::kMaxLinks + 1), "1025 links; the limit is 1024"},
      {"10,000 image tags", Repeat(kImage, 10'000), "the limit is 65536"},
      {"as many images as allowed", Repeat(kImage, ChatMarkup::kMaxImages), nullptr, 0, ChatMarkup::kMaxImages},
      {"one image too many", Repeat(kImage, ChatMarkup::kMaxImages + 1), "257 image tags; the limit is 256"},
      {"size 1e30", u"<quad name=a size=1000000000000000000000000000000 width=1 />", "above the limit of 1024"},
      {"size of 400 digits", u"<quad name=a size=" + std::u16string(400, u'9') + u" width=1 />", "above the limit"},
      {"the largest size", u"<quad name=a size=1024 width=1 />", nullptr, 0, 1},
      {"size NaN is no tag", u"<quad name=a size=NaN width=1 />", nullptr},
      {"a negative size is no tag", u"<quad name=a size=-5 width=1 />", nullptr},
      {"unclosed image tags side by side", Repeat(u"<quad name=", 5'000) + u" size=1 width=1 x/>", "match limit"},
      {"unclosed link tags side by side", Repeat(u"<href data=", 5'000) + u"x/>", "match limit"},
      {"unclosed colour tags side by side", Repeat(u"<color=", 9'000) + u">", nullptr},
      {"closing colour tags side by side", Repeat(u"</color>", 8'000), nullptr},
      {"placeholders side by side", Repeat(u"<quad/>", 9'000), nullptr},
      {"every tag side by side", Repeat(std::u16string(kLink) + std::u16string(kImage) + u"<color=red>", 200), nullptr,
       200, 200},
  };
  for (const Case& c : cases) {
    Show(u"before <href data=name=old x />");
    if (c.Error) {
      try {
        chat->SetText(c.Text);
        ADD_FAILURE() << c.Name << ": set";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << c.Name << ": " << e.what();
      }
      EXPECT_EQ(chat->GetText(), u"before old") << c.Name;
      ASSERT_EQ(chat->HrefInfos().size(), 1u) << c.Name;
      EXPECT_EQ(chat->HrefInfos()[0].m_kData, u"name=old x") << c.Name;
      continue;
    }
    chat->SetText(c.Text);
    chat->Rebuild();
    EXPECT_EQ(chat->HrefInfos().size(), c.Links) << c.Name;
    EXPECT_EQ(chat->ImagesVertexIndex().size(), c.Images) << c.Name;
    EXPECT_EQ(chat->Mesh().VertexCount(), 4 * TextTagReader::CountQuads(chat->GetText())) << c.Name;
  }
}

// A player's typed tags, escaped, show as typed in the element's colour; a
// link the screen adds after them still gets its own glyphs.
TEST_F(ChatTextTest, EscapedTypedTagsShowAsTextBeforeTheScreensLink) {
  const std::u16string typed = u"<color=red>x<href data=name=a id=9 /><quad/>";
  Show(ChatMarkup::Escape(typed) + u"<href data=name=Go id=1 />");
  ASSERT_EQ(chat->HrefInfos().size(), 1u);
  EXPECT_EQ(chat->HrefInfos()[0].m_kData, u"name=Go id=1");
  EXPECT_TRUE(chat->ImagesVertexIndex().empty());
  const VertexStream& mesh = chat->Mesh();
  ASSERT_EQ(mesh.VertexCount(), 4 * (typed.size() + 2));
  for (const UiVertex& v : mesh.Vertices()) EXPECT_EQ(v.color, ToRgba8(chat->Color()));
  EXPECT_EQ(chat->HrefInfos()[0].m_iStartIndex, static_cast<int>(4 * typed.size()));
}

TEST_F(ChatTextTest, WrappedLinkHasTwoBoxesAndTheGapBetweenThemMisses) {
  // 100 units wide: "abcdefghij" on the first line, "klmn" on the second.
  Show(u"abcdefg<href data=name=hijklmn x />", 100);
  int clicks = 0;
  chat->onHrefClick = [&](const Link&) { ++clicks; };
  const auto& boxes = chat->HrefInfos().at(0).boxes;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (RectF{20, 30, 30, 20}));
  EXPECT_EQ(boxes[1], (RectF{-50, 10, 40, 20}));
  ClickLocal({10, 40});  // on "g", before the link on the first line
  ClickLocal({0, 20});   // after the link on the second line
  EXPECT_EQ(clicks, 0);
  ClickLocal({25, 40});
  ClickLocal({-45, 15});
  EXPECT_EQ(clicks, 2);
}

TEST_F(ChatTextTest, OverlappingLinksTheEarlierWinsOnce) {
  // Centred: the first link's second line starts right of its first line's
  // left edge, so its one box takes in the second link.
  chat->SetAlignment(TextAnchor::UpperCenter);
  Show(u"<href data=name=abcdefghijk id=1 /><href data=name=lm id=2 />", 100);
  ASSERT_EQ(chat->HrefInfos().at(0).boxes.size(), 1u);
  std::vector<std::u16string> clicked;
  chat->onHrefClick = [&](const Link& l) { clicked.push_back(l.m_kData); };
  ClickLocal({5, 20});
  EXPECT_EQ(clicked, (std::vector<std::u16string>{u"name=abcdefghijk id=1"}));
}

TEST_F(ChatTextTest, BoxEdges) {
  Show(u"<href data=name=ab x />");  // box x -100..-80, y 30..50
  struct Case {
    Vec2 Local;
    bool Hit;
    const char* What;
  };
  const Case cases[] = {
      {{-100, 40}, true, "left edge"},  {{-90, 30}, true, "lower edge"}, {{-80, 40}, false, "right edge"},
      {{-90, 50}, false, "upper edge"}, {{-90, 40}, true, "inside"},
  };
  for (const Case& c : cases) {
    int clicks = 0;
    chat->onHrefClick = [&](const Link&) { ++clicks; };
    ClickLocal(c.Local);
    EXPECT_EQ(clicks, c.Hit ? 1 : 0) << c.What;
  }
}

TEST_F(ChatTextTest, ClickHandlerMaySetANewText) {
  Show(u"<href data=name=ab id=1 />");
  LogCapture log;
  std::u16string seen;
  chat->onHrefClick = [&](const Link& l) {
    chat->SetText(u"replaced, no links");  // drops the records while the click is on
    seen = l.m_kData;
  };
  ClickLocal({-95, 40});
  EXPECT_EQ(seen, u"name=ab id=1");
  EXPECT_TRUE(log.Contains("name=ab id=1"));
  EXPECT_TRUE(chat->HrefInfos().empty());
}

TEST_F(ChatTextTest, LinkWithoutNameCannotBeHit) {
  Show(u"a<href data=id=1 x />b");
  ASSERT_EQ(chat->HrefInfos().at(0).boxes.size(), 1u);
  EXPECT_EQ(chat->HrefInfos()[0].boxes[0], (RectF{-90, 50, 0, 0})) << "a point at the next glyph's corner";
}

// Colour tags the sender wrote make no quads: links and images after them
// get their own glyphs' boxes and placeholders, and a click reports them.
TEST_F(ChatTextTest, SenderColourTagsKeepLinksAndImagesOnTheirGlyphs) {
  Show(u"<color=red>ab</color><href data=name=Tom id=1 /><color=#00ff00>y</color>"
       u"<quad name=a size=10 width=1 /><color=blue>c</color><href data=name=Z id=2 />");
  std::vector<std::u16string> clicked;
  chat->onHrefClick = [&](const Link& l) { clicked.push_back(l.m_kData); };
  // a b T o m y [image 10 wide] c Z: "Tom" spans x -80..-50, "Z" -20..-10.
  ASSERT_EQ(chat->HrefInfos().size(), 2u);
  EXPECT_EQ(chat->HrefInfos()[0].boxes, (std::vector<RectF>{{-80, 30, 30, 20}}));
  EXPECT_EQ(chat->HrefInfos()[1].boxes, (std::vector<RectF>{{-20, 30, 10, 20}}));
  ClickLocal({-75, 40});
  ClickLocal({-15, 40});
  ClickLocal({-95, 40});  // on "a"
  EXPECT_EQ(clicked, (std::vector<std::u16string>{u"name=Tom id=1", u"name=Z id=2"}));
  EXPECT_EQ(chat->ImagesPool().at(0)->GetRectTransform()->AnchoredPosition(), (Vec2{-35, 35}))
      << "over its placeholder, after \"y\"";
}

// A text whose font size or rectangle changes lays out again at the new
// size on the next frame, like a new element given those settings: the chat
// list's fault was a ChatText fitted at the old size wrapping at its old width.
template <class T>
class TextSizeChange : public ::testing::Test {
 protected:
  std::shared_ptr<T> Make(int size, Vec2 rect, std::u16string text) {
    auto element = SceneObject::Create("Text", canvasObject)->AddComponent<T>();
    element->SetFontSize(size);
    element->GetRectTransform()->SetSizeDelta(rect);
    element->SetText(std::move(text));
    element->Rebuild();
    return element;
  }
  static std::vector<Vec3> Positions(const T& element) {
    std::vector<Vec3> positions;
    for (const UiVertex& v : element.Mesh().Vertices()) positions.push_back(v.position);
    return positions;
  }

  Engine engine;
  std::shared_ptr<SceneObject> canvasObject = [] {
    auto object = SceneObject::Create("Canvas");
    object->AddComponent<Canvas>();
    return object;
  }();
};

using TextKinds = ::testing::Types<Text, OutLineText, ChatText>;
TYPED_TEST_SUITE(TextSizeChange, TextKinds);

TYPED_TEST(TextSizeChange, LaysOutAgainAtTheNewSizeOnTheNextFrame) {
  const std::u16string text = u"aaaa bbbb cccc dddd";
  // At 10 the text is 95 units long; at 30 it is 285, past the 200 of the
  // rectangle (and a fitted ChatText's 95 until it fits again).
  auto element = this->Make(10, {200, 100}, text);
  element->SetFontSize(30);
  this->engine.Tick(0.1);
  const auto fresh = this->Make(30, {200, 100}, text);
  EXPECT_EQ(element->GetRectTransform()->SizeDelta(), fresh->GetRectTransform()->SizeDelta());
  EXPECT_EQ(TestFixture::Positions(*element), TestFixture::Positions(*fresh));
  EXPECT_EQ(element->Mesh().GetVertex(0).position.y - element->Mesh().GetVertex(3).position.y, 30);

  // A rectangle set by hand (a ChatText's only with its fitting off).
  if constexpr (std::is_same_v<TypeParam, ChatText>) element->SetTargetWidth(0);
  element->GetRectTransform()->SetSizeDelta({120, 100});
  this->engine.Tick(0.1);
  const auto narrow = this->Make(30, {120, 100}, text);
  if constexpr (std::is_same_v<TypeParam, ChatText>) {
    narrow->SetTargetWidth(0);
    narrow->GetRectTransform()->SetSizeDelta({120, 100});
    narrow->Rebuild();
  }
  EXPECT_GT(element->CachedTextGenerator().LineCount(), 1) << "it wraps at the width it has now";
  EXPECT_EQ(element->GetRectTransform()->SizeDelta(), narrow->GetRectTransform()->SizeDelta());
  EXPECT_EQ(TestFixture::Positions(*element), TestFixture::Positions(*narrow));
}

TEST_F(ChatTextTest, BoxesWaitForTheMeshRebuild) {
  Show(u"<href data=name=ab x />");
  chat->SetText(u"<href data=name=cd x />");
  EXPECT_TRUE(chat->HrefInfos().at(0).boxes.empty());
}

TEST_F(ChatTextTest, ImageSitsOnItsPlaceholderWhichCollapses) {
  Show(u"a<quad name=smile size=24 width=1 />");
  const auto& image = chat->ImagesPool().at(0);
  EXPECT_EQ(image->Object().Parent(), chatObject);
  EXPECT_FALSE(image->RaycastTarget());
  EXPECT_EQ(image->Object().HideFlags, 1u);
  EXPECT_EQ(image->GetRectTransform()->SizeDelta(), (Vec2{24, 24}));
  // The placeholder's lower-left corner is (-90, 30).
  EXPECT_EQ(image->GetRectTransform()->AnchoredPosition(), (Vec2{-78, 42}));
  const VertexStream& mesh = chat->Mesh();
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(mesh.GetVertex(i), mesh.GetVertex(4)) << i;

  chat->SetImageOffset(5);
  chat->Rebuild();
  EXPECT_EQ(image->GetRectTransform()->AnchoredPosition(), (Vec2{-78, 47}));
  EXPECT_EQ(chat->Mesh().GetVertex(7).position, (Vec3{-90, 54, 0})) << "the placeholder does not move";
}

TEST_F(ChatTextTest, ImageWithoutPlaceholderStaysAndLeavesTheMesh) {
  // The sender's "<color=" runs to the image tag's ">": no placeholder.
  Show(u"<color=<quad name=a size=10 width=1 />xy");
  const auto& image = chat->ImagesPool().at(0);
  EXPECT_EQ(chat->ImagesVertexIndex()[0].m_iEndIndex, -1);
  EXPECT_EQ(image->GetRectTransform()->AnchoredPosition(), (Vec2{0, 0}));
  EXPECT_NE(chat->Mesh().GetVertex(3), chat->Mesh().GetVertex(0)) << "\"x\" is not collapsed";
}

TEST_F(ChatTextTest, PoolIsReusedAndSurplusDisabled) {
  Show(u"<quad name=a size=10 width=1 /><quad name=b size=12 width=1 />");
  const auto first = chat->ImagesPool();
  ASSERT_EQ(first.size(), 2u);
  Show(u"<quad name=c size=14 width=1 />");
  ASSERT_EQ(chat->ImagesPool(), first);
  EXPECT_TRUE(first[0]->Enabled());
  EXPECT_FALSE(first[1]->Enabled());
  EXPECT_TRUE(first[1]->IsAlive());
  Show(u"<quad name=a size=10 width=1 /><quad name=b size=12 width=1 /><quad name=d size=8 width=1 />");
  ASSERT_EQ(chat->ImagesPool().size(), 3u);
  EXPECT_EQ(chat->ImagesPool()[1], first[1]);
  EXPECT_TRUE(first[1]->Enabled());

  SceneObject::Destroy(first[0]->ObjectPtr());
  Show(u"<quad name=a size=10 width=1 />");
  EXPECT_EQ(chat->ImagesPool().size(), 2u) << "the destroyed entry is dropped";
  EXPECT_EQ(chat->ImagesPool()[0], first[1]);
}

TEST_F(ChatTextTest, DesignerImagesAreAdoptedWhenThePoolIsEmpty) {
  auto placed = SceneObject::Create("Placed", chatObject)->AddComponent<Image>();
  auto nested = SceneObject::Create("Nested", SceneObject::Create("Group", chatObject))->AddComponent<Image>();
  auto hiddenObject = SceneObject::Create("Hidden", chatObject);
  auto hidden = hiddenObject->AddComponent<Image>();
  hiddenObject->SetActive(false);
  Show(u"<quad name=a size=16 width=1 />");
  ASSERT_EQ(chat->ImagesPool(), (std::vector<std::shared_ptr<Image>>{placed, nested}));
  EXPECT_EQ(placed->GetRectTransform()->SizeDelta(), (Vec2{16, 16}));
  EXPECT_EQ(placed->Object().HideFlags, 1u);
  EXPECT_TRUE(placed->Enabled());
  EXPECT_FALSE(nested->Enabled());
}

TEST_F(ChatTextTest, SpriteProviderAskedOnlyForANewName) {
  std::vector<std::string> asked;
  chat->onGetSprite = [&](const std::string& name) {
    asked.push_back(name);
    return Named(name);
  };
  chat->SetText(u"<quad name=smile size=10 width=1 />");
  chat->SetText(u"again <quad name=smile size=12 width=1 />");
  EXPECT_EQ(asked, (std::vector<std::string>{"smile"}));
  chat->SetText(u"<quad name=猫 size=12 width=1 />");
  EXPECT_EQ(asked, (std::vector<std::string>{"smile", "猫"}));
  EXPECT_EQ(chat->ImagesPool()[0]->GetSprite()->Name, "猫");

  chat->onGetSprite = nullptr;
  chat->SetText(u"<quad name=dog size=12 width=1 />");
  EXPECT_EQ(chat->ImagesPool()[0]->GetSprite()->Name, "猫") << "without a provider the sprite stays";
}

TEST_F(ChatTextTest, MergedImageTagNameRunsUpToTheSecondSize) {
  std::vector<std::string> asked;
  chat->onGetSprite = [&](const std::string& name) {
    asked.push_back(name);
    return nullptr;
  };
  chat->SetText(u"<quad name=a /><quad name=b size=24 width=1 />");
  EXPECT_EQ(asked, (std::vector<std::string>{"a /><quad name=b"}));
  EXPECT_EQ(chat->ImagesPool()[0]->GetSprite(), nullptr) << "the provider's none is taken";
}

TEST_F(ChatTextTest, ClickThroughTheEventSystem) {
  chat->SetText(u"hi <href data=\"name=Tom color=red id=7\" />");
  chat->SetTargetWidth(0);
  LogCapture log;
  std::vector<std::u16string> ids;
  chat->onHrefClick = [&](const Link& l) { ids.push_back(l.GetHrefAttribute(u"id").value_or(u"?")); };
  engine.Tick(0.1);  // the rebuild step builds the boxes
  // The element is 60 wide (fitted): "Tom" is at local x 0..30, y 30..50.
  EventSystem::Current()->InjectPointerClick({640 + 15, 360 + 40});
  EventSystem::Current()->InjectPointerClick({640 - 25, 360 + 40});  // on "hi"
  engine.Tick(0.1);
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"7"}));
  EXPECT_TRUE(log.Contains("\"name=Tom color=red id=7\""));
}

TEST(ChatTextCamera, ClickThroughACameraCanvasUsesThePressCamera) {
  Engine engine;
  // Bars above and below: the camera shows 1280 x 540 pixels from y = 90;
  // its canvas's world space is not screen pixels.
  auto camera = SceneObject::Create("UICamera")->AddComponent<Camera>();
  camera->SetRect({0, 0.125f, 1, 0.75f});
  auto canvasObject = SceneObject::Create("Canvas");
  auto canvas = canvasObject->AddComponent<Canvas>();
  canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(camera);
  auto chat = SceneObject::Create("Chat", canvasObject)->AddComponent<ChatText>();
  chat->SetFontSize(20);
  chat->SetTargetWidth(0);
  chat->GetRectTransform()->SetSizeDelta({200, 100});
  chat->GetRectTransform()->SetAnchoredPosition({0, 100});
  chat->SetText(u"<href data=name=ab id=1 />");
  int clicks = 0;
  chat->onHrefClick = [&](const Link&) { ++clicks; };
  engine.Tick(0.1);
  // "ab" spans local x -100..-80, y 30..50: screen x 540..560, y 490..510.
  EventSystem::Current()->InjectPointerClick({550, 500});
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 1);
  EventSystem::Current()->InjectPointerClick({570, 500});
  engine.Tick(0.1);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ChatTextTest, SceneSettingsAndRawMarkupCapturedByRefresh) {
  auto roots = engine.GetScene().LoadFromJson(
      nlohmann::json::parse(R"({"objects": [{"name": "Chat2", "components": [
        {"type": "ChatText", "settings": {"text": "<href data=name=Go x />", "fontSize": 20,
         "m_kTargetWidth": 0, "m_kImageOffest": 3, "DoRefresh": true, "IsRightText": true}}]}]})"),
      "chat.json");
  auto loaded = roots.at(0)->GetComponent<ChatText>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->TargetWidth(), 0);
  EXPECT_EQ(loaded->ImageOffset(), 3);
  EXPECT_TRUE(loaded->IsRightText);
  EXPECT_EQ(loaded->GetText(), u"<href data=name=Go x />") << "a scene text is raw until a set";
  engine.Tick(0.1);
  EXPECT_EQ(loaded->GetText(), u"Go");
  EXPECT_EQ(loaded->HrefInfos().size(), 1u);
}

}  // namespace

namespace {

std::vector<std::uint8_t> RenderData(const std::string& name) {
  std::ifstream in(std::filesystem::path(SHELL_TEST_DATA_DIR) / "render" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With the FreeType font: a coloured link, an inline image from a sprite
// sheet sitting on the second line over its collapsed placeholder, and an
// uncoloured link.
TEST(ChatTextPicture, LinkAndInlineImage) {
  Engine engine;
  Screen::SetSize(260, 90);
  auto canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<Canvas>();
  auto panel = SceneObject::Create("Panel", canvasObject)->AddComponent<Image>();
  panel->GetRectTransform()->SetSizeDelta({260, 90});
  panel->SetColor({0.15f, 0.2f, 0.3f, 1});
  auto chat = SceneObject::Create("Chat", canvasObject)->AddComponent<ChatText>();
  chat->SetFont(FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces()));
  ASSERT_NE(dynamic_cast<const FreeTypeFont*>(chat->GetFont().get()), nullptr) << "the Debian fonts are installed by setup";
  chat->SetFontSize(20);
  chat->SetTargetWidth(240);
  chat->GetRectTransform()->SetSizeDelta({240, 70});
  const auto regions = RenderData("icons.json");
  auto sheet = SpriteSheet::FromBytes("icons", RenderData("icons.png"), std::string(regions.begin(), regions.end()));
  chat->onGetSprite = [&](const std::string& name) { return sheet->Find(name); };
  chat->SetText(u"队长 <href data=\"name=Commander_Tom color=#ffb040 id=7\" /> 发来 <quad name=smile size=26 width=1 /> "
                u"<href data=name=坐标 x />");
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "richtext_chat_link_image"));
  EXPECT_EQ(chat->HrefInfos().at(0).boxes.size(), 1u);
}

}  // namespace
