// The one-call placing helpers: where an element lands, that a stretched one
// follows its parent, and what a panel and a label are made of.
#include "engine/ui/ui_builder.h"

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace {

TEST(UiBuilder, PlacesFromTheParentsLowerLeftCornerAndStretchesOverIt) {
  Engine engine;
  auto parent = SceneObject::Create("Parent");
  parent->AddComponent<RectTransform>()->SetSizeDelta({200, 100});
  auto panel = UiBuilder::Panel("Panel", *parent, {10, 20, 50, 30}, {1, 0, 0, 1});
  auto rect = panel->GetRectTransform();
  EXPECT_EQ(panel->Object().Parent(), parent);
  EXPECT_EQ(panel->Color(), (ColorF{1, 0, 0, 1}));
  // The parent's pivot is its centre: its lower-left corner is (-100, -50).
  EXPECT_EQ(panel->Object().LocalPosition().xy(), (Vec2{-90, -30}));
  EXPECT_EQ(rect->Rect(), (RectF{0, 0, 50, 30}));

  parent->GetComponent<RectTransform>()->SetSizeDelta({400, 100});
  EXPECT_EQ(panel->Object().LocalPosition().xy(), (Vec2{-190, -30})) << "it stays at the lower-left corner";

  auto fill = UiBuilder::Panel("Fill", panel->Object(), {0, 0, 0, 0}, ColorF::White());
  UiBuilder::Stretch(fill->Object());
  EXPECT_EQ(fill->GetRectTransform()->Rect().width, 50);
  rect->SetSizeDelta({80, 40});
  EXPECT_EQ(fill->GetRectTransform()->Rect().width, 80) << "stretched: follows its parent";
  EXPECT_EQ(fill->GetRectTransform()->Rect().height, 40);
}

TEST(UiBuilder, ALabelShowsItsTextAndTakesNoPointer) {
  Engine engine;
  auto parent = SceneObject::Create("Parent");
  auto label = UiBuilder::Label("Label", *parent, {0, 0, 100, 20}, u"你好 hi", 18, {0, 1, 0, 1}, TextAnchor::UpperRight);
  EXPECT_EQ(label->GetText(), u"你好 hi");
  EXPECT_EQ(label->FontSize(), 18);
  EXPECT_EQ(label->Alignment(), TextAnchor::UpperRight);
  EXPECT_EQ(label->Color(), (ColorF{0, 1, 0, 1}));
  EXPECT_FALSE(label->RaycastTarget());
  EXPECT_EQ(label->GetRectTransform()->SizeDelta(), (Vec2{100, 20}));
}

}  // namespace
