// Text: the mesh is its generator's quads in canvas units, wrapped at the
// element's width.
#include <gtest/gtest.h>

#include <memory>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_updater.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

#include "ui_scene.h"

namespace {

// Checks that a text element turns its generator's output into a mesh: vertex positions are
// divided by the canvas scale, colours come from the tags, and lines wrap at the element's width.
// Each test sets up an element, ticks the engine so the mesh is built, then compares mesh and
// generator.
class UiText : public UiGraphic {};

TEST_F(UiText, TextMeshIsTheGeneratorsQuadsInCanvasUnits) {
  canvas->SetScaleFactor(2);
  auto text = Element("Label", {100, 40}, {0, 1})->AddComponent<Text>();
  text->SetFontSize(10);
  text->SetText(u"ab <color=red>c</color>");
  engine.Tick(0.1);

  const TextGenerator& gen = text->CachedTextGenerator();
  ASSERT_EQ(gen.CharacterCountVisible(), 4);
  ASSERT_EQ(text->Mesh().VertexCount(), 16u);
  // The generator works at the canvas scale of 2, so each of its positions is twice the mesh's.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(text->Mesh().GetVertex(i).position.x * 2, gen.Vertices()[i].position.x);
    EXPECT_EQ(text->Mesh().GetVertex(i).position.y * 2, gen.Vertices()[i].position.y);
  }
  // Vertex 12 is the first corner of glyph 3, at 3 * 5 = 15.
  EXPECT_EQ(text->Mesh().GetVertex(12).position.xy(), (Vec2{15, 0})) << "'c' after 'a', 'b' and the space";
  EXPECT_EQ(text->Mesh().GetVertex(12).color, (Rgba8{255, 0, 0, 255}));
  // Four glyphs of 5 units: tags add nothing, and the scale is already divided out.
  EXPECT_FLOAT_EQ(text->PreferredWidth(), 20);

  text->SetFont(nullptr);
  engine.Tick(0.1);
  EXPECT_EQ(text->Mesh().VertexCount(), 0u) << "no font draws nothing";
}

TEST_F(UiText, TextWrapsAtItsElementsWidth) {
  auto text = Element("Label", {30, 100}, {0, 1})->AddComponent<Text>();
  text->SetFontSize(10);
  text->SetTextUtf8("abc def");
  engine.Tick(0.1);
  ASSERT_EQ(text->CachedTextGenerator().LineCount(), 2);
  // Vertex 16 opens glyph 4, the 'd', because "abc def" needs 35 of the 30 units.
  EXPECT_EQ(text->Mesh().GetVertex(16).position.xy(), (Vec2{0, -10}));
  EXPECT_FLOAT_EQ(text->PreferredHeight(), 20);
}

}  // namespace
