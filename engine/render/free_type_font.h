#pragma once
// FreeTypeFont: real glyphs from TrueType / OpenType faces (TTF, OTF, TTC),
// behind the Font interface, with a glyph atlas that grows on demand.
//
//   auto font = FreeTypeFont::Load("UI", {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
//                                         {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}});
//   text->SetFont(font);                        // Latin from DejaVu, Chinese from WenQuanYi
//
// Faces form a fallback chain: a character comes from the first face that
// has it. Line height and ascent are the first face's. Advances and kerning
// come from the face that draws the glyph (kerning only between two glyphs
// of the same face). A character outside the basic plane is drawn by its
// high surrogate's quad; the low surrogate's quad is empty and has no width.
//
// Glyphs are rasterised (8-bit antialiased) the first time a size asks for
// them and packed into the atlas, Texture(): white pixels whose alpha is the
// coverage, kGlyphPadding transparent pixels around each. The atlas starts
// at kInitialAtlasSize square and doubles (width, then height) when full, up
// to kMaxAtlasSize; beyond that it is cleared and refilled with what is asked
// from then on. Either way every uv handed out so far is stale, and the font
// raises TextureRebuilt() so that its texts lay out again.
//
// Bad input never throws past Load: a face file that is missing or
// unreadable is logged naming the file and skipped; when no face loads, Load
// returns Font::Default() instead (the fixed-metrics font, drawn as blocks).
// A character no face has is logged once naming it and drawn as an empty
// quad of half the size's width; so is every glyph of a size above
// kMaxDrawnSize.
//
// Cost: a glyph already in the atlas is a hash lookup; a new one costs its
// FreeType rasterisation. Memory: the atlas, 4 bytes a pixel (AtlasBytes,
// PeakAtlasBytes). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/texture2d.h"
#include "engine/render/font.h"

class FreeTypeFont final : public Font {
 public:
  static constexpr int kInitialAtlasSize = 256;
  static constexpr int kMaxAtlasSize = 4096;
  static constexpr int kGlyphPadding = 1;
  // Sizes above this many pixels are laid out (their metrics scale) but
  // their glyphs are not drawn: one glyph would outgrow the atlas. Logged once.
  static constexpr int kMaxDrawnSize = 512;

  struct FaceFile {
    std::string Path;
    int Index = 0;  // the face within a collection (.ttc)
  };

  [[nodiscard]] static std::shared_ptr<const Font> Load(std::string name, const std::vector<FaceFile>& faces);
  // The Debian font files the shell uses when the app names none.
  [[nodiscard]] static std::vector<FaceFile> SystemFaces();

  ~FreeTypeFont() override;
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept override { return m_Name; }
  [[nodiscard]] float LineHeight(int size) const noexcept override;
  [[nodiscard]] float Ascent(int size) const noexcept override;
  [[nodiscard]] GlyphMetrics Glyph(char16_t unit, int size) const override;
  [[nodiscard]] GlyphMetrics SupplementaryGlyph(char32_t codePoint, int size) const override;
  [[nodiscard]] float Kerning(char16_t left, char16_t right, int size) const override;
  [[nodiscard]] std::shared_ptr<Texture2D> Texture() const override { return m_Atlas; }

  [[nodiscard]] std::size_t FaceCount() const noexcept { return m_Faces.size(); }
  [[nodiscard]] std::size_t AtlasBytes() const noexcept;
  [[nodiscard]] std::size_t PeakAtlasBytes() const noexcept { return m_PeakAtlasBytes; }
  // Glyphs in the atlas now.
  [[nodiscard]] std::size_t CachedGlyphCount() const noexcept { return m_Glyphs.size(); }

 private:
  struct Library;
  struct CachedGlyph {
    GlyphMetrics Metrics;  // Uv unused: computed from Pixels and the atlas size
    int X = 0, Y = 0, W = 0, H = 0;  // atlas pixels, from the top-left
  };
  struct LineMetrics {
    float Height = 0, Ascent = 0;
  };

  FreeTypeFont(std::string name, std::unique_ptr<Library> library);
  GlyphMetrics Lookup(char32_t codePoint, int size) const;
  const LineMetrics& Lines(int size) const;
  // Finds the face and glyph index drawing `codePoint`; face -1 when none.
  std::pair<int, unsigned> FindGlyph(char32_t codePoint) const;
  bool SetSize(int face, int size) const;
  bool Pack(int w, int h, int& x, int& y) const;
  void Grow() const;

  std::string m_Name;
  std::unique_ptr<Library> m_Library;
  std::vector<void*> m_Faces;  // FT_Face, owned
  // The atlas and its packing: mutable because glyphs arrive on demand while
  // the metrics that texts depend on stay what they are.
  std::shared_ptr<Texture2D> m_Atlas;
  mutable std::unordered_map<std::uint64_t, CachedGlyph> m_Glyphs;
  mutable std::unordered_map<int, LineMetrics> m_LineMetrics;
  mutable std::unordered_map<char32_t, std::pair<int, unsigned>> m_FaceOf;
  mutable int m_ShelfX = 0, m_ShelfY = 0, m_ShelfH = 0;
  mutable std::size_t m_PeakAtlasBytes = 0;
  mutable bool m_Rebuilt = false;  // set by Grow, announced once the glyph is in
  mutable std::vector<int> m_FaceSizes;  // the pixel size each face is set to
};
