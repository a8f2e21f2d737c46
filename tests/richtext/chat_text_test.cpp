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
#include <vector>

#include "core/log.h"
#include "core/utf.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/render/sprite_sheet.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "richtext/chat_text.h"
#include "tests/engine/present/golden.h"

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

struct MarkupCase {
  const char* Name;
  std::u16string Source;
  std::u16string Display;
  struct Indices {
    int Start, End, RichStart, RichEnd;
  };
  std::vector<Indices> Links;
  std::vector<std::pair<int, int>> Images;  // end, rich end
};

void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.Name; }

class ChatMarkup : public ChatTextTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(ChatMarkup, DisplayTextAndRecords) {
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

const MarkupCase kMarkupCases[] = {
    {"NoTags", u"plain <b>text</b>", u"plain <b>text</b>", {}, {}},
    {"ColouredLink", u"ab<href data=name=Tom color=red id=7 />c", u"ab<color=red>Tom</color>c", {{8, 19, 52, 63}}, {}},
    {"TwoImages", u"<quad name=smile size=24 width=1 />hi<quad name=cat size=24 width=1 />",
     u"<quad name=smile size=24 width=1 />hi<quad name=cat size=24 width=1 />", {}, {{3, 3}, {15, 151}}},
    {"ColourLastUnquotedIsUnreadable", u"<href data=name=Tom color=red />!", u"Tom!", {{0, 11, 0, 11}}, {}},
    {"QuotedDataReadsTheLastItem", u"<href data=\"name=Tom color=red\" />", u"<color=red>Tom</color>",
     {{0, 11, 44, 55}}, {}},
    // The second link's plain start skips the first one's colour tag; its
    // rich start counts it.
    {"TwoColouredLinks", u"<href data=name=A color=red x />-<href data=name=B color=#00ff00 x />",
     u"<color=red>A</color>-<color=#00ff00>B</color>", {{0, 3, 44, 47}, {8, 11, 144, 147}}, {}},
    {"ImageBeforeLinkCountsAsOneQuad", u"<quad name=smile size=24 width=1 />a<href data=name=Tom x />",
     u"<quad name=smile size=24 width=1 />aTom", {{8, 19, 8, 19}}, {{3, 3}}},
    {"ImageAfterColouredLink", u"<href data=name=Tom color=red x /><quad name=a size=9 width=1 />",
     u"<color=red>Tom</color><quad name=a size=9 width=1 />", {{0, 11, 44, 55}}, {{15, 91}}},
    {"LineFeedInDataPreventsTheLink", u"<href data=name=A\n x />", u"<href data=name=A\n x />", {}, {}},
    {"LinkWithoutNameShowsNothing", u"x<href data=id=3 y />z", u"xz", {{4, 3, 4, 3}}, {}},
    // An image tag without size and width swallows the next tag's name.
    {"IncompleteImageTagMerges", u"<quad name=a /><quad name=b size=24 width=1 />!",
     u"<quad name=a /><quad name=b size=24 width=1 />!", {}, {{3, 3}}},
    {"TagWrittenOtherwiseStays", u"<href  data=name=A x /><quad size=2 name=a width=1 />",
     u"<href  data=name=A x /><quad size=2 name=a width=1 />", {}, {}},
    // Collapsing an image changes the links the index pass finds: here it
    // loses the link that swallowed the image...
    {"LinkSwallowingAnImageIsNotIndexed", u"<href data=name=x y<quad name=a size=1 width=1 />", u"x", {}, {}},
    // ...and here it gains one, whose data ended at a ">" in the image's name.
    {"CollapsedImageCompletesALink", u"<href data=name=x <quad name=a>b size=1 width=1 /> />",
     u"<href data=name=x <quad name=a>b size=1 width=1 /> />", {{0, 3, 0, 3}}, {{75, 75}}},
    // Without its colour tag the link's name completes an image tag that
    // only the text of bare names holds: it is that text's first image.
    {"BareNameCompletesAnImageTag",
     u"<quad <href data=\"name=name=x color=red\" /> size=1 width=1 /><quad name=b size=2 width=2 />",
     u"<quad <color=red>name=x</color> size=1 width=1 /><quad name=b size=2 width=2 />", {{24, 47, 68, 91}},
     {{3, 199}}},
    // The link's name completes an image tag of the display text that the
    // source did not have.
    {"LinkNameCompletesAnImageTag", u"<quad <href data=name=name=x y /> size=1 width=1 />",
     u"<quad name=x size=1 width=1 />", {{24, 47, 24, 47}}, {{3, 3}}},
    // A character outside the BMP is two code units, two quads.
    {"SurrogatePairCountsTwice", u"\U0001F600<href data=name=Tom x />", u"\U0001F600Tom", {{8, 19, 8, 19}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChatMarkup, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& info) { return std::string(info.param.Name); });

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

TEST_F(ChatTextTest, LinksThatCannotBeHit) {
  Show(u"a<href data=id=1 x />b");
  ASSERT_EQ(chat->HrefInfos().at(0).boxes.size(), 1u);
  EXPECT_EQ(chat->HrefInfos()[0].boxes[0], (RectF{-90, 50, 0, 0})) << "a point at the next glyph's corner";
  // Sender-written colour tags make no quads but count in the indices, so
  // this link starts beyond the mesh.
  Show(u"<color=red>xxxxxxxxxx</color><href data=name=Tom x />");
  EXPECT_TRUE(chat->HrefInfos().at(0).boxes.empty());
  int clicks = 0;
  chat->onHrefClick = [&](const Link&) { ++clicks; };
  ClickLocal({-99, 49});
  EXPECT_EQ(clicks, 0);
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

TEST_F(ChatTextTest, ImageBeyondTheMeshStaysAndLeavesTheMesh) {
  Show(u"<color=red>x</color><quad name=a size=10 width=1 />");
  const auto& image = chat->ImagesPool().at(0);
  EXPECT_EQ(chat->ImagesVertexIndex()[0].m_iEndIndex, 83);
  EXPECT_EQ(image->GetRectTransform()->AnchoredPosition(), (Vec2{0, 0}));
  EXPECT_NE(chat->Mesh().GetVertex(7), chat->Mesh().GetVertex(4)) << "the placeholder is not collapsed";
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
