// What the list looks like: a golden picture of the list scene scrolled half
// a line, its cells cut at the edges of the viewport's ClipRect.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/screen.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "list_scene.h"
#include "tests/engine/present/golden.h"

namespace {

class VirtualListRender : public ListScene {};

TEST_F(VirtualListRender, HalfALineScrolledIsClippedByTheViewport) {
  LoadWithoutInertia();
  Screen::SetSize(320, 140);  // the view lies at x 10..310, y 20..120
  auto font = FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces());
  for (const auto& cell : content->Children()) {
    auto label = SceneObject::Create("Label", cell);
    auto rect = label->AddComponent<RectTransform>();
    rect->SetSizeDelta({100, 50});
    auto text = label->AddComponent<Text>();
    text->SetFont(font);
    text->SetFontSize(20);
    text->SetAlignment(TextAnchor::MiddleCenter);
    text->SetColor({0.1f, 0.1f, 0.15f, 1});
  }
  list->m_kActiveItem.AddListener([](const std::shared_ptr<SceneObject>& cell, int index) {
    cell->GetComponent<Image>()->SetColor(index % 2 ? ColorF{0.55f, 0.75f, 0.95f, 1} : ColorF{0.95f, 0.8f, 0.45f, 1});
    cell->FindChild("Label")->GetComponent<Text>()->SetTextUtf8("#" + std::to_string(index));
  });
  Feed(100);
  // Six and a half lines down: the pool has moved five lines on.
  content->GetComponent<RectTransform>()->SetAnchoredPosition({0, 6 * 60 + 30});
  engine.Tick(kDt);
  EXPECT_EQ(list->m_kCurrentActiveIndex.at(Cell(0)->ObjectPtr()), 24) << "recycled twice";
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  EXPECT_TRUE(MatchesGolden(frame, "virtual_list_half_line"));
  auto at = [&](int x, int y) { return frame.GetPixel(x, frame.Height() - 1 - y); };
  EXPECT_EQ(at(160, 125), SoftwareRenderer::kClearColor) << "above the view nothing shows";
  EXPECT_EQ(at(160, 15), SoftwareRenderer::kClearColor) << "below it neither";
  EXPECT_NE(at(60, 110), SoftwareRenderer::kClearColor) << "the cut lower half of line 6";
}

}  // namespace
