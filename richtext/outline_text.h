#pragma once
// OutLineText: a text that builds its own glyph mesh, with an optional
// eight-way outline and an optional vertical layout.
//
//   auto title = SceneObject::Create("Title", canvas)->AddComponent<OutLineText>();
//   title->SetOutLine(true);
//   title->SetOutLineOffset(1.5f, 1.5f);      // mesh units
//   title->SetIsVirtical(true);               // columns from the right, top down
//
// Outline: each glyph becomes nine consecutive quads, eight copies in the
// outline colour moved by (X, Y), (X, -Y), (-X, Y), (-X, -Y), (X, 0), (0, Y),
// (-X, 0), (0, -Y), then the glyph on top. Every quad then shows in the
// element's colour, not the generator's per-glyph colour, so colour tags do
// not show while the outline is drawn. The outline colour is clamped to 0..1
// and not multiplied by any other alpha. When the first vertex is off the
// pixel grid of a pixel-perfect canvas, the mesh is moved onto the grid and
// drawn without outline.
//
// Vertical layout (after the build): line L of the horizontal layout becomes
// column L, counted from the right; character k of the line goes to row k,
// counted from the top. Each glyph is moved whole so that its centre lands
// on the cell centre (xOffset - L * lineSpace, yOffset - k * textSpace),
// where both pitches are line spacing x font size and the first cell's
// centre is half the size setting minus (font size div 2) from the pivot.
// Columns follow the horizontal wrapping, not the height; characters past
// the visible count stay where they were. With the outline drawn, a glyph's
// nine quads move together, centred on the glyph quad. A character outside
// the BMP is two code units, two quads and two cells.
//
// Constants and settings (scene keys in quotes, besides Text's):
//   kDefaultOutLineColor  (0, 0, 0, 1)  "m_OutLineColor" [r, g, b, a]
//   m_OutLine             false         "m_OutLine"
//   m_OutLineOffsetX/Y    0             "m_OutLineOffsetX", "m_OutLineOffsetY"
//   IsVirtical            false         "IsVirtical"
//   kOffsetEpsilon        9.9999994e-11 squared rounding offset below which
//                                       the mesh counts as on the pixel grid
//
// Font atlas: the build ignores the font's atlas rebuilds while it asks the
// generator for glyphs (they would only mark it dirty again), but when one
// happens (the atlas grew for a glyph of this very text, so the glyphs laid
// out before it point at stale places) it lays the text out again at once,
// up to 3 times in one build, then on the next frame.
//
// Cost: the build writes straight into the engine's vertex stream through a
// four-vertex scratch quad owned by the element; after the first build, a
// rebuild allocates nothing per glyph (the stream keeps its capacity).
// Main thread only.

#include <array>
#include <cstdint>

#include "core/types.h"
#include "core/vertex_stream.h"
#include "engine/ui/text.h"

class OutLineText : public Text {
 public:
  static constexpr ColorF kDefaultOutLineColor{0, 0, 0, 1};
  static constexpr float kOffsetEpsilon = 9.9999994e-11f;

  OutLineText();

  [[nodiscard]] bool OutLine() const noexcept { return m_OutLine; }
  void SetOutLine(bool value);
  [[nodiscard]] ColorF OutLineColor() const noexcept { return m_OutLineColor; }
  void SetOutLineColor(ColorF color);
  [[nodiscard]] float OutLineOffsetX() const noexcept { return m_OutLineOffsetX; }
  [[nodiscard]] float OutLineOffsetY() const noexcept { return m_OutLineOffsetY; }
  void SetOutLineOffset(float x, float y);
  [[nodiscard]] bool IsVirtical() const noexcept { return m_IsVirtical; }
  void SetIsVirtical(bool value);

  // Emits the quad in `tempVerts` (the element's m_TempVerts) into `rHelper` moved by the distance and
  // coloured `rEffectColor`, then gives the quad back its place and the
  // element's colour.
  void ApplyShadowZeroAlloc(std::array<UiVertex, 4>& tempVerts, ColorF rEffectColor, float rEffectDistanceX,
                            float rEffectDistanceY, VertexStream& rHelper) const;
  // Lays the glyphs of `toFill` out vertically (see above); nothing when the
  // element is not active and enabled.
  void VirticalText(VertexStream& toFill);
  // Moves glyph `i` of `mesh` to row `charYPos` of column `charXPos`.
  // Vertices beyond the mesh read as zero and are not written.
  void modifyText(VertexStream& mesh, std::int32_t i, std::int32_t charYPos, std::int32_t charXPos) const;

  // The working values of the last vertical layout.
  [[nodiscard]] float LineSpace() const noexcept { return lineSpace; }
  [[nodiscard]] float TextSpace() const noexcept { return textSpace; }
  [[nodiscard]] float XOffset() const noexcept { return xOffset; }
  [[nodiscard]] float YOffset() const noexcept { return yOffset; }

 protected:
  void OnPopulateMesh(VertexStream& toFill) override;
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  bool m_OutLine = false;
  ColorF m_OutLineColor = kDefaultOutLineColor;
  float m_OutLineOffsetX = 0;
  float m_OutLineOffsetY = 0;
  bool m_IsVirtical = false;
  std::array<UiVertex, 4> m_TempVerts;
  // Quads per glyph in the mesh just built: 9 with the outline drawn, else 1.
  std::int32_t m_QuadsPerGlyph = 1;
  float lineSpace = 1;
  float textSpace = 1;
  float xOffset = 0;
  float yOffset = 0;
};
