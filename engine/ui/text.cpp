/*
 * Feeds a label's string and style to its TextGenerator and turns the resulting pixel quads into a
 * mesh in canvas units. Setters only store a value and mark the element dirty; the layout itself
 * runs in OnPopulateMesh, while the preferred sizes are measured separately through the
 * generator's static functions. The text also listens to its font, so that a rebuilt atlas
 * discards the cached layout.
 */
#include "engine/ui/text.h"

#include <stdexcept>

#include "core/utf.h"
#include "engine/ui/canvas.h"
#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(Text);

Text::Text() : m_Font(Font::Default()) { WatchFont(); }

Text::~Text() { UnwatchFont(); }

void Text::WatchFont() {
  if (!m_Font) return;
  // The text owns a handle to the font, so the font outlives the listener.
  m_FontListener = m_Font->TextureRebuilt().AddListener([this] {
    if (m_DisableFontTextureRebuiltCallback) return;
    // Text and settings are unchanged after an atlas rebuild, so without this the generator would
    // return its cached vertices with their old texture coordinates.
    m_Generator.Invalidate();
    SetVerticesDirty();
  });
}

void Text::UnwatchFont() {
  if (m_Font && m_FontListener != 0) m_Font->TextureRebuilt().RemoveListener(m_FontListener);
  // Zero stands for no listener, so a second call, or one with a null font, does nothing.
  m_FontListener = 0;
}

std::shared_ptr<Texture2D> Text::MainTexture() const {
  if (m_Font)
    if (auto atlas = m_Font->Texture()) return atlas;
  return Graphic::MainTexture();
}

void Text::SetText(std::u16string value) {
  if (value == m_Text) return;
  m_Text = std::move(value);
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetShownText(std::u16string_view value) {
  if (value == m_Text) return;
  // Assigning into the existing string reuses its buffer, and writing m_Text directly bypasses a
  // subclass's SetText.
  m_Text.assign(value);
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetTextUtf8(std::string_view utf8) { SetText(Utf8ToUtf16(utf8)); }

std::string Text::TextUtf8() const { return Utf16ToUtf8(GetText()); }

void Text::SetFont(std::shared_ptr<const Font> font) {
  if (font == m_Font) return;
  // The listener must come off while m_Font still points to the old font; its id means nothing to
  // the new one. A null font is accepted: it gets no listener and OnPopulateMesh then draws
  // nothing.
  UnwatchFont();
  m_Font = std::move(font);
  WatchFont();
  SetAllDirty();
}

void Text::SetFontSize(int size) {
  if (size == m_FontSize) return;
  m_FontSize = size;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetLineSpacing(float spacing) {
  if (spacing == m_LineSpacing) return;
  m_LineSpacing = spacing;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetAlignment(TextAnchor alignment) {
  if (alignment == m_Alignment) return;
  m_Alignment = alignment;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetHorizontalOverflow(HorizontalWrapMode mode) {
  if (mode == m_HorizontalOverflow) return;
  m_HorizontalOverflow = mode;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetSupportRichText(bool value) {
  if (value == m_RichText) return;
  m_RichText = value;
  SetVerticesDirty();
  SetLayoutDirty();
}

float Text::PixelsPerUnit() const {
  auto canvas = GetCanvas();
  if (!canvas) return 1;
  auto root = canvas->RootCanvas();
  return root->GetRenderMode() == RenderMode::WorldSpace ? 1 : root->ScaleFactor();
}

// Extents are in units; the generator multiplies them by ScaleFactor, so its results are in pixels
// and callers divide by PixelsPerUnit.
TextGenerationSettings Text::GetGenerationSettings(Vec2 extents) const {
  TextGenerationSettings s;
  s.TextFont = m_Font;
  s.FontSize = m_FontSize;
  s.LineSpacing = m_LineSpacing;
  s.Alignment = m_Alignment;
  s.HorizontalOverflow = m_HorizontalOverflow;
  s.RichText = m_RichText;
  s.Color = Color();
  s.GenerationExtents = extents;
  auto rect = GetRectTransform();
  s.Pivot = rect ? rect->Pivot() : Vec2{0.5f, 0.5f};
  s.ScaleFactor = PixelsPerUnit();
  return s;
}

float Text::PreferredWidth() const {
  // Empty extents suffice because this measurement never wraps.
  return TextGenerator::PreferredWidth(GetText(), GetGenerationSettings({})) / PixelsPerUnit();
}

float Text::PreferredHeight() const {
  auto rect = GetRectTransform();
  // The height depends on how lines wrap at the element's current width, so a layout must settle
  // the width before asking for it.
  const Vec2 extents = rect ? rect->Rect().Size() : Vec2{};
  return TextGenerator::PreferredHeight(GetText(), GetGenerationSettings(extents)) / PixelsPerUnit();
}

void Text::OnPopulateMesh(VertexStream& toFill) {
  if (!m_Font) return;
  auto rect = GetRectTransform();
  const Vec2 extents = rect ? rect->Rect().Size() : Vec2{};
  // This throws if the font size is below 1, naming the element by its path; a null font has
  // already returned above.
  m_Generator.PopulateWithErrors(GetText(), GetGenerationSettings(extents), Object().Path());
  const auto& verts = m_Generator.Vertices();
  // An empty string has no first vertex to align.
  if (verts.empty()) return;
  // Units per pixel: at a scale factor of 2, a vertex at pixel 30 lands at 15 units.
  const float upp = 1 / PixelsPerUnit();
  const Vec2 first{verts[0].position.x * upp, verts[0].position.y * upp};
  // One offset, taken from the first vertex, moves the whole label, so the spacing between glyphs
  // is kept.
  const Vec2 offset = PixelAdjustPoint(first) - first;
  std::array<UiVertex, 4> quad;
  for (std::size_t i = 0; i < verts.size(); ++i) {
    UiVertex v = verts[i];
    v.position = {v.position.x * upp + offset.x, v.position.y * upp + offset.y, v.position.z * upp};
    quad[i % 4] = v;
    // The generator emits four vertices per glyph, so every fourth one completes a quad.
    if (i % 4 == 3) toFill.AddQuad(quad);
  }
}

void Text::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Graphic::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  // Fields are written directly, without the setters' dirty marking. The font is not among these
  // settings.
  read.Read("text", m_Text);
  read.Read("fontSize", m_FontSize);
  read.Read("lineSpacing", m_LineSpacing);
  read.Read("richText", m_RichText);
  using A = TextAnchor;
  read.ReadEnum("alignment", m_Alignment,
                {{"UpperLeft", A::UpperLeft}, {"UpperCenter", A::UpperCenter}, {"UpperRight", A::UpperRight},
                 {"MiddleLeft", A::MiddleLeft}, {"MiddleCenter", A::MiddleCenter}, {"MiddleRight", A::MiddleRight},
                 {"LowerLeft", A::LowerLeft}, {"LowerCenter", A::LowerCenter}, {"LowerRight", A::LowerRight}});
  read.ReadEnum("horizontalOverflow", m_HorizontalOverflow,
                {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}});
}
