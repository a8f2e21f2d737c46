/*
 * Stores a list of coloured rectangles and emits one quad for each when the mesh is rebuilt, which
 * SetRects requests only if the list differs.
 */
#include "engine/ui/text_caret.h"

#include <array>
#include <utility>

void TextCaret::OnCreated() {
  Graphic::OnCreated();
  SetRaycastTarget(false);
}

void TextCaret::SetRects(std::vector<Piece> pieces) {
  if (pieces == m_Pieces) return;
  m_Pieces = std::move(pieces);
  SetVerticesDirty();
}

void TextCaret::OnPopulateMesh(VertexStream& toFill) {
  for (const Piece& p : m_Pieces) {
    UiVertex v;
    const ColorF tint = Color();
    // The graphic's own colour tints each piece, so a tint alpha of 0.5 halves every piece's
    // opacity.
    v.color = ToRgba8({p.Color.r * tint.r, p.Color.g * tint.g, p.Color.b * tint.b, p.Color.a * tint.a});
    std::array<UiVertex, 4> quad{v, v, v, v};
    quad[0].position = {p.Rect.xMin(), p.Rect.yMin(), 0};
    quad[1].position = {p.Rect.xMin(), p.Rect.yMax(), 0};
    quad[2].position = {p.Rect.xMax(), p.Rect.yMax(), 0};
    quad[3].position = {p.Rect.xMax(), p.Rect.yMin(), 0};
    toFill.AddQuad(quad);
  }
}
