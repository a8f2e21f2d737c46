#pragma once
// Text: a Graphic that shows a label, laid out by its TextGenerator.
//
//   auto label = SceneObject::Create("Text_Content", box)->AddComponent<Text>();
//   label->SetTextUtf8("网络连接失败");
//   label->SetFontSize(24);
//   label->SetAlignment(TextAnchor::MiddleCenter);
//
// The text is UTF-16 (its glyph quads are counted in code units: see
// TextGenerator for the vertex index model and the rich-text tags). The mesh
// is the generator's glyph quads for the element's rectangle, divided by the
// pixels per unit (the root canvas's scale factor; 1 without a canvas), and
// moved by the offset that puts the first vertex on the pixel grid when the
// canvas is pixel perfect. A text starts with the fixed-metrics font, size
// 14, line spacing 1, upper-left alignment, wrapping on, rich text on.
//
// The mesh is drawn with the font's atlas (MainTexture). When the font
// rebuilds its atlas the text lays out again at the next rebuild, unless
// DisableFontTextureRebuiltCallback is raised (a subclass that builds its
// glyph mesh itself raises it while it asks the generator for glyphs).
//
// Every setter returns early when the value does not change; otherwise it
// marks the vertices and the layout dirty.
//
// Main thread only (the font's atlas is shared by every text using it).

#include <memory>
#include <string>
#include <string_view>

#include "engine/render/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/text_generator.h"

// As a LayoutElement: minimum 0, preferred as below, flexible left unset.
class Text : public Graphic, public LayoutElement {
 public:
  Text();
  ~Text() override;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  [[nodiscard]] virtual const std::u16string& GetText() const { return m_Text; }
  virtual void SetText(std::u16string value);
  void SetTextUtf8(std::string_view utf8);
  [[nodiscard]] std::string TextUtf8() const;

  [[nodiscard]] const std::shared_ptr<const Font>& GetFont() const noexcept { return m_Font; }
  void SetFont(std::shared_ptr<const Font> font);
  [[nodiscard]] int FontSize() const noexcept { return m_FontSize; }
  void SetFontSize(int size);
  [[nodiscard]] float LineSpacing() const noexcept { return m_LineSpacing; }
  void SetLineSpacing(float spacing);
  [[nodiscard]] TextAnchor Alignment() const noexcept { return m_Alignment; }
  void SetAlignment(TextAnchor alignment);
  [[nodiscard]] HorizontalWrapMode HorizontalOverflow() const noexcept { return m_HorizontalOverflow; }
  void SetHorizontalOverflow(HorizontalWrapMode mode);
  [[nodiscard]] bool SupportRichText() const noexcept { return m_RichText; }
  void SetSupportRichText(bool value);

  [[nodiscard]] bool DisableFontTextureRebuiltCallback() const noexcept { return m_DisableFontTextureRebuiltCallback; }
  void SetDisableFontTextureRebuiltCallback(bool value) noexcept { m_DisableFontTextureRebuiltCallback = value; }
  // The font's atlas; the material's main texture or white for a font without one.
  [[nodiscard]] std::shared_ptr<Texture2D> MainTexture() const override;

  [[nodiscard]] float PixelsPerUnit() const;
  // The generator's settings for a rectangle of `extents` units.
  [[nodiscard]] TextGenerationSettings GetGenerationSettings(Vec2 extents) const;
  // The generator the mesh is built with; after a rebuild it holds that
  // mesh's layout (vertices in pixels, lines, visible characters).
  [[nodiscard]] TextGenerator& CachedTextGenerator() noexcept { return m_Generator; }

  // The width the text needs on one line per line feed, and the height it
  // needs at the element's width; in units.
  [[nodiscard]] float PreferredWidth() const override;
  [[nodiscard]] float PreferredHeight() const override;
  [[nodiscard]] float MinWidth() const override { return 0; }
  [[nodiscard]] float MinHeight() const override { return 0; }

 protected:
  // What SetText does, for a text the caller keeps: copied into the
  // element's own buffer, which keeps its capacity from text to text. For
  // subclasses that show a text derived from the one they are given.
  void SetShownText(std::u16string_view value);
  void OnPopulateMesh(VertexStream& toFill) override;
  // Settings of Graphic, plus "text" (UTF-8), "fontSize", "lineSpacing",
  // "alignment" ("UpperLeft" ... "LowerRight"), "horizontalOverflow"
  // ("Wrap", "Overflow"), "richText".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  std::u16string m_Text;
  std::shared_ptr<const Font> m_Font;
  int m_FontSize = 14;
  float m_LineSpacing = 1;
  TextAnchor m_Alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode m_HorizontalOverflow = HorizontalWrapMode::Wrap;
  bool m_RichText = true;
  TextGenerator m_Generator;
  bool m_DisableFontTextureRebuiltCallback = false;
  Event<>::ListenerId m_FontListener = 0;

  void WatchFont();
  void UnwatchFont();
};
