/*
 * Builds the glyph mesh of a text element, optionally with an outline drawn from shifted copies
 * and optionally rearranged into columns. A build lays the text out through the cached generator,
 * repeating while the font atlas changes underneath, then converts the vertices to mesh units and
 * emits them quad by quad through the shared scratch array m_TempVerts. The vertical pass runs
 * last, because it reads finished quads back from the stream and moves them. It relies on
 * m_QuadsPerGlyph, which the build sets to tell it how many quads belong to one character. Setters
 * only store a value and mark the vertices dirty.
 */
#include "richtext/outline_text.h"

#include "core/event.h"

#include "engine/component_registry.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"

SHELL_REGISTER_COMPONENT(OutLineText);

namespace {

struct Offset {
  float X, Y;  // multiples of the outline's X and Y distances
};
// Array order is drawing order, diagonals first. With distances 1.5 and 2, the entry {1, -1}
// shifts its copy by (1.5, -2).
constexpr Offset kCopies[8] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// Keeps the font's atlas rebuilds from dirtying the text while it asks the
// generator for glyphs (lowered on every way out, errors included), and
// notes any that happened: the glyphs laid out before one have stale
// texture coordinates.
class FontRebuildsIgnored {
 public:
  // `rebuilt` is captured by reference in the listener, so it must outlive this object; the caller
  // declares it outside the guard's scope. Without a font no listener is added, and the id stays
  // 0, which the destructor takes as nothing to remove.
  FontRebuildsIgnored(Text& text, bool& rebuilt) : m_Text(text) {
    m_Text.SetDisableFontTextureRebuiltCallback(true);
    if (const auto& font = m_Text.GetFont())
      m_Listener = font->TextureRebuilt().AddListener([&rebuilt] { rebuilt = true; });
  }
  ~FontRebuildsIgnored() {
    if (m_Listener != 0) m_Text.GetFont()->TextureRebuilt().RemoveListener(m_Listener);
    m_Text.SetDisableFontTextureRebuiltCallback(false);
  }
  FontRebuildsIgnored(const FontRebuildsIgnored&) = delete;
  FontRebuildsIgnored& operator=(const FontRebuildsIgnored&) = delete;

 private:
  Text& m_Text;
  Event<>::ListenerId m_Listener = 0;
};

// Layouts tried in one build when each makes the atlas grow again; past
// them the next frame tries again.
constexpr int kLayoutAttempts = 3;

}  // namespace

OutLineText::OutLineText() {
  UiVertex zero;
  zero.normal = {};
  zero.tangent = {};
  zero.color = {};
  m_TempVerts.fill(zero);
}

void OutLineText::SetOutLine(bool value) {
  // An unchanged value returns early, so assigning the same setting every frame does not force a
  // mesh rebuild. The other setters follow the same rule.
  if (value == m_OutLine) return;
  m_OutLine = value;
  SetVerticesDirty();
}

void OutLineText::SetOutLineColor(ColorF color) {
  if (color == m_OutLineColor) return;
  m_OutLineColor = color;
  SetVerticesDirty();
}

void OutLineText::SetOutLineOffset(float x, float y) {
  if (x == m_OutLineOffsetX && y == m_OutLineOffsetY) return;
  m_OutLineOffsetX = x;
  m_OutLineOffsetY = y;
  SetVerticesDirty();
}

void OutLineText::SetIsVirtical(bool value) {
  if (value == m_IsVirtical) return;
  m_IsVirtical = value;
  SetVerticesDirty();
}

void OutLineText::ApplyShadowZeroAlloc(std::array<UiVertex, 4>& tempVerts, ColorF rEffectColor,
                                       float rEffectDistanceX, float rEffectDistanceY, VertexStream& rHelper) const {
  const Rgba8 shadow = ToRgba8(rEffectColor);
  // The quad is shifted in place and shifted back after emission, so the eight calls made for one
  // glyph all start from the glyph's own position instead of adding up.
  for (UiVertex& v : tempVerts) {
    v.position.x += rEffectDistanceX;
    v.position.y += rEffectDistanceY;
    v.color = shadow;
  }
  rHelper.AddQuad(tempVerts);
  const Rgba8 own = ToRgba8(Color());
  for (UiVertex& v : tempVerts) {
    v.color = own;
    v.position.x -= rEffectDistanceX;
    v.position.y -= rEffectDistanceY;
  }
}

void OutLineText::OnPopulateMesh(VertexStream& toFill) {
  if (!GetFont()) return;
  // Reset on each build, since an earlier one may have left 9 here; only the outline branch raises
  // it again.
  m_QuadsPerGlyph = 1;

  auto rect = GetRectTransform();
  const Vec2 extents = rect ? rect->Rect().Size() : Vec2{};
  const TextGenerationSettings settings = GetGenerationSettings(extents);
  TextGenerator& generator = CachedTextGenerator();
  // Ends at the first layout during which the atlas stayed put. If attempts 1 and 2 trigger
  // rebuilds and attempt 3 does not, the text is laid out three times and no extra frame is
  // requested.
  for (int attempt = 1;; ++attempt) {
    bool rebuilt = false;
    {
      FontRebuildsIgnored ignoring(*this, rebuilt);
      // The element's path is built only for the error, so a rebuild allocates nothing.
      if (!generator.Populate(GetText(), settings)) generator.PopulateWithErrors(GetText(), settings, Object().Path());
    }
    if (!rebuilt) break;
    // The atlas grew while the glyphs were asked for: lay out again, now
    // that every glyph is in it.
    generator.Invalidate();
    if (attempt == kLayoutAttempts) {
      // This frame shows the last layout (its vertices stay while it is
      // invalid); the next one lays out again.
      SetVerticesDirty();
      break;
    }
  }

  const auto& verts = generator.Vertices();
  // Units per pixel: with 2 pixels per unit, a generator x of 30 becomes 15 in the mesh.
  const float upp = 1 / PixelsPerUnit();
  const std::size_t n = verts.size();
  // Must come before verts[0] is read. An empty text also skips the vertical pass.
  if (n == 0) {
    toFill.Clear();
    return;
  }
  // Only the first vertex is tested against the pixel grid. Its correction r is applied to the
  // whole text, so the spacing between glyphs is kept.
  const Vec2 p{verts[0].position.x * upp, verts[0].position.y * upp};
  const Vec2 r = PixelAdjustPoint(p) - p;
  toFill.Clear();

  if (r.x * r.x + r.y * r.y >= kOffsetEpsilon) {
    for (std::size_t i = 0; i < n; ++i) {
      UiVertex& v = m_TempVerts[i % 4];
      v = verts[i];
      v.position = v.position * upp;
      v.position.x += r.x;
      v.position.y += r.y;
      // A quad is emitted when its fourth vertex has been filled in, which is why the scratch
      // index is i % 4.
      if (i % 4 == 3) toFill.AddQuad(m_TempVerts);
    }
  } else if (m_OutLine) {
    // Has to equal the length of kCopies plus one for the glyph itself, because modifyText() finds
    // a character's vertices by this stride.
    m_QuadsPerGlyph = 9;
    for (std::size_t i = 0; i < generator.Vertices().size(); ++i) {
      UiVertex& v = m_TempVerts[i % 4];
      v = verts[i];
      v.position = {(v.position.x + r.x) * upp, (v.position.y + r.y) * upp, v.position.z * upp};
      v.uv1 = {0, 0, 0, 0};
      if (i % 4 == 3) {
        for (const Offset& o : kCopies)
          ApplyShadowZeroAlloc(m_TempVerts, m_OutLineColor, o.X * m_OutLineOffsetX, o.Y * m_OutLineOffsetY, toFill);
        // ApplyShadowZeroAlloc() has put the quad back in place by now; emitting it last draws the
        // glyph over its copies.
        toFill.AddQuad(m_TempVerts);
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      UiVertex& v = m_TempVerts[i % 4];
      v = verts[i];
      v.position = v.position * upp;
      if (i % 4 == 3) toFill.AddQuad(m_TempVerts);
    }
  }

  if (m_IsVirtical) VirticalText(toFill);
}

void OutLineText::VirticalText(VertexStream& toFill) {
  if (!IsActiveAndEnabled()) return;
  const auto size = static_cast<float>(FontSize());
  lineSpace = LineSpacing() * size;
  textSpace = LineSpacing() * size;
  auto rect = GetRectTransform();
  const Vec2 extents = rect ? rect->SizeDelta() : Vec2{};
  // The division comes before the cast and drops the fraction: size 25 gives 12, so a width of 200
  // gives an xOffset of 100 - 12 = 88.
  const auto half = static_cast<float>(FontSize() / 2);
  xOffset = 0.5f * extents.x - half;
  yOffset = 0.5f * extents.y - half;

  // This is the generator that produced the mesh, so its character indices can be used as glyph
  // indices in the stream.
  const TextGenerator& generator = CachedTextGenerator();
  const auto& lines = generator.Lines();
  const std::int32_t visible = generator.CharacterCountVisible();
  for (std::size_t L = 0; L < lines.size(); ++L) {
    const std::int32_t s = lines[L].StartCharIndex;
    const auto column = static_cast<std::int32_t>(L);
    // A line ends where the next one starts; the last has no successor and is bounded by the
    // visible count. With starts 0 and 5 and 8 visible characters, glyphs 0 to 4 fill rows 0 to 4
    // of column 0, and glyphs 5 to 7 fill rows 0 to 2 of column 1.
    if (L + 1 < lines.size()) {
      const std::int32_t e = lines[L + 1].StartCharIndex;
      for (std::int32_t k = 0; k < e - s; ++k) modifyText(toFill, s + k, k, column);
    } else {
      for (std::int32_t k = 0; s + k < visible; ++k) modifyText(toFill, s + k, k, column);
    }
  }
}

void OutLineText::modifyText(VertexStream& mesh, std::int32_t i, std::int32_t charYPos, std::int32_t charXPos) const {
  const std::int64_t count = static_cast<std::int64_t>(mesh.VertexCount());
  auto read = [&](std::int64_t index) {
    return index >= 0 && index < count ? mesh.GetVertex(static_cast<std::size_t>(index)).position : Vec3{};
  };
  // The glyph's own quad is the last of its m_QuadsPerGlyph quads.
  const std::int64_t first = 4 * static_cast<std::int64_t>(i) * m_QuadsPerGlyph;
  // For i = 2 with nine quads per glyph, first is 72 and q is 104, so vertices 72 to 107 move
  // together, centred on 104 to 107.
  const std::int64_t q = first + 4 * (m_QuadsPerGlyph - 1);
  const Vec3 upperLeft = read(q);
  // Vertices 0 and 2 of a quad are opposite corners, so their midpoint is its centre.
  const Vec3 c = upperLeft + (read(q + 2) - upperLeft) * 0.5f;
  // Columns advance towards smaller x and rows towards smaller y. With xOffset 88 and a pitch of
  // 25, column 1 is centred at x = 63.
  const Vec3 g{xOffset - static_cast<float>(charXPos) * lineSpace, yOffset - static_cast<float>(charYPos) * textSpace, 0};
  const Vec3 move = g - c;
  for (std::int64_t v = first; v < first + 4 * m_QuadsPerGlyph; ++v) {
    if (v < 0 || v >= count) continue;
    UiVertex vertex = mesh.GetVertex(static_cast<std::size_t>(v));
    vertex.position = vertex.position + move;
    mesh.SetVertex(static_cast<std::size_t>(v), vertex);
  }
}

void OutLineText::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  // The base settings are read first. The fields below are then filled directly, without the
  // setters and their dirty marking.
  Text::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  read.Read("m_OutLine", m_OutLine);
  read.Read("m_OutLineColor", m_OutLineColor);
  read.Read("m_OutLineOffsetX", m_OutLineOffsetX);
  read.Read("m_OutLineOffsetY", m_OutLineOffsetY);
  read.Read("IsVirtical", m_IsVirtical);
}
