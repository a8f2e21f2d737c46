#pragma once
// TextCaret: the rectangles an InputField draws over its text: the caret,
// the selection's highlight (one per line it covers) and the underline of
// the text being composed. Plain coloured quads in its element's local
// space; it takes no pointer (raycastTarget off), so presses reach the field.
//
//   caret->SetRects({{{x, y, 2, 20}, ColorF::Black()}});   // a 2-unit caret
//
// Setting the same rectangles again does no work. Main thread only.

#include <vector>

#include "core/types.h"
#include "engine/ui/graphic.h"

class TextCaret : public Graphic {
 public:
  struct Piece {
    RectF Rect;
    ColorF Color;
    bool operator==(const Piece&) const = default;
  };

  void SetRects(std::vector<Piece> pieces);
  [[nodiscard]] const std::vector<Piece>& Rects() const noexcept { return m_Pieces; }

 protected:
  void OnCreated() override;
  void OnPopulateMesh(VertexStream& toFill) override;

 private:
  std::vector<Piece> m_Pieces;
};
