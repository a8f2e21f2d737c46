/*
 * Draws characters with FreeType and keeps the pictures in one atlas. Load opens the faces; a
 * request then runs through Lookup, which tries the cache, picks a face with FindGlyph, sets its
 * size, renders the glyph and asks Pack for a place. Pack calls Grow when nothing fits, and Grow
 * only sets m_Rebuilt: Lookup raises the event once the new glyph is cached. A face holds one
 * pixel size at a time, so SetSize must come before anything read from it at a size.
 */
#include "engine/render/free_type_font.h"

#include <ft2build.h>  // Required for: FreeType's face loading and rasterising
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/utf.h"

// Owns the FreeType library. Handle stays null when the start fails, which Load tests and the
// destructor skips.
struct FreeTypeFont::Library {
  FT_Library Handle = nullptr;
  Library() {
    if (FT_Init_FreeType(&Handle) != 0) Handle = nullptr;
  }
  ~Library() {
    if (Handle) FT_Done_FreeType(Handle);
  }
};

namespace {

FT_Face AsFace(void* f) { return static_cast<FT_Face>(f); }

// Packs both into one cache key, the size in the low 16 bits: U+0041 at size 20 gives 0x410014.
std::uint64_t KeyOf(char32_t codePoint, int size) {
  return (std::uint64_t{codePoint} << 16) | static_cast<std::uint64_t>(size & 0xFFFF);
}

// Names a character for the log, as U+0041 'A'. Those below 0x20 get the number alone, so a line
// break does not split the message.
std::string Describe(char32_t codePoint) {
  std::string text = codePoint >= 0x20 ? Utf16ToUtf8(codePoint < 0x10000 ? std::u16string(1, static_cast<char16_t>(codePoint))
                                                                         : std::u16string{HighSurrogateOf(codePoint), LowSurrogateOf(codePoint)})
                                        : std::string();
  return fmt::format("U+{:04X}{}", static_cast<std::uint32_t>(codePoint), text.empty() ? "" : " '" + text + "'");
}

}  // namespace

std::vector<FreeTypeFont::FaceFile> FreeTypeFont::SystemFaces() {
  return {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0}, {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0}};
}

FreeTypeFont::FreeTypeFont(std::string name, std::unique_ptr<Library> library)
    : m_Name(std::move(name)),
      m_Library(std::move(library)),
      m_Atlas(std::make_shared<Texture2D>(m_Name + " atlas", kInitialAtlasSize, kInitialAtlasSize, Rgba8{255, 255, 255, 0})) {
  m_PeakAtlasBytes = AtlasBytes();
}

FreeTypeFont::~FreeTypeFont() {
  // This body runs before m_Library is destroyed. The order matters: FT_Done_FreeType also frees
  // the faces still open, and closing them afterwards would free them twice.
  for (void* face : m_Faces) FT_Done_Face(AsFace(face));
}

std::shared_ptr<const Font> FreeTypeFont::Load(std::string name, const std::vector<FaceFile>& faces) {
  auto library = std::make_unique<Library>();
  if (!library->Handle) {
    Log::Error("FreeTypeFont '" + name + "': FreeType did not start; using the default font");
    return Font::Default();
  }
  std::shared_ptr<FreeTypeFont> font(new FreeTypeFont(name, std::move(library)));
  for (const FaceFile& file : faces) {
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Face(font->m_Library->Handle, file.Path.c_str(), file.Index, &face);
    if (error != 0 || !face) {
      const char* reason = FT_Error_String(error);
      Log::Error(fmt::format("FreeTypeFont '{0}': cannot read the face file {1} (face {2}): {3}", name, file.Path,
                             file.Index, reason ? reason : "error " + std::to_string(error)));
      continue;
    }
    if (!FT_IS_SCALABLE(face)) {
      Log::Error(fmt::format("FreeTypeFont '{0}': {1} has no outlines; skipped", name, file.Path));
      FT_Done_Face(face);
      continue;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    font->m_Faces.push_back(face);
    // Kept in step with m_Faces; 0 stands for a face not sized yet, so its first real size reaches
    // FreeType.
    font->m_FaceSizes.push_back(0);
  }
  if (font->m_Faces.empty()) {
    Log::Error("FreeTypeFont '" + name + "': no face could be read; using the default font");
    return Font::Default();
  }
  return font;
}

// Skips FreeType when the face already has this size. On failure the recorded size stays as it
// was, so the next call tries again.
bool FreeTypeFont::SetSize(int face, int size) const {
  if (m_FaceSizes[face] == size) return true;
  if (FT_Set_Pixel_Sizes(AsFace(m_Faces[face]), 0, static_cast<FT_UInt>(size)) != 0) return false;
  m_FaceSizes[face] = size;
  return true;
}

const FreeTypeFont::LineMetrics& FreeTypeFont::Lines(int size) const {
  if (auto it = m_LineMetrics.find(size); it != m_LineMetrics.end()) return it->second;
  // These stand when the size is below 1 or the face refuses it: size 20 gives height 20 and
  // ascent 16.
  LineMetrics lines{static_cast<float>(size), static_cast<float>(size) * 0.8f};
  if (size >= 1 && SetSize(0, size)) {
    const FT_Size_Metrics& m = AsFace(m_Faces[0])->size->metrics;
    // FreeType counts in 1/64 pixel: 1216 is 19 pixels.
    lines.Height = static_cast<float>(m.height) / 64.0f;
    lines.Ascent = static_cast<float>(m.ascender) / 64.0f;
  }
  return m_LineMetrics.emplace(size, lines).first->second;
}

float FreeTypeFont::LineHeight(int size) const noexcept { return Lines(size).Height; }

float FreeTypeFont::Ascent(int size) const noexcept { return Lines(size).Ascent; }

// Tries the faces in load order and stops at the first that has the character. Index 0 is
// FreeType's missing glyph, so it counts as not found. A miss is cached too, as {-1, 0}, which
// spares the walk next time.
std::pair<int, unsigned> FreeTypeFont::FindGlyph(char32_t codePoint) const {
  if (auto it = m_FaceOf.find(codePoint); it != m_FaceOf.end()) return it->second;
  std::pair<int, unsigned> found{-1, 0};
  for (std::size_t f = 0; f < m_Faces.size(); ++f)
    if (FT_UInt index = FT_Get_Char_Index(AsFace(m_Faces[f]), codePoint); index != 0) {
      found = {static_cast<int>(f), index};
      break;
    }
  m_FaceOf.emplace(codePoint, found);
  return found;
}

GlyphMetrics FreeTypeFont::Glyph(char16_t unit, int size) const {
  if (IsLowSurrogate(unit)) return {};  // the pair's high half draws it
  return Lookup(unit, size);
}

GlyphMetrics FreeTypeFont::SupplementaryGlyph(char32_t codePoint, int size) const { return Lookup(codePoint, size); }

float FreeTypeFont::Kerning(char16_t left, char16_t right, int size) const {
  const auto [lf, li] = FindGlyph(left);
  const auto [rf, ri] = FindGlyph(right);
  // Glyph indices belong to one face, so a pair from two faces has no kerning to look up.
  if (lf < 0 || lf != rf || !FT_HAS_KERNING(AsFace(m_Faces[lf])) || !SetSize(lf, size)) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(AsFace(m_Faces[lf]), li, ri, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  return static_cast<float>(delta.x) / 64.0f;
}

std::size_t FreeTypeFont::AtlasBytes() const noexcept { return m_Atlas->Pixels().size() * sizeof(Rgba8); }

GlyphMetrics FreeTypeFont::Lookup(char32_t codePoint, int size) const {
  const auto key = KeyOf(codePoint, size);
  auto it = m_Glyphs.find(key);
  if (it == m_Glyphs.end()) {
    CachedGlyph glyph;
    glyph.Metrics.Advance = static_cast<float>(size) / 2;  // the fallback for a character no face has
    const auto [face, index] = FindGlyph(codePoint);
    // Line breaks are settled before the face test, so they take no width and log no warning.
    if (codePoint == U'\n' || codePoint == U'\r') {
      glyph.Metrics.Advance = 0;
    } else if (face < 0) {
      static std::set<char32_t> reported;
      if (reported.insert(codePoint).second)
        Log::Warning(fmt::format("FreeTypeFont '{0}': no face has {1}; drawn as an empty quad", m_Name, Describe(codePoint)));
    } else if (size > kMaxDrawnSize) {
      static std::set<int> reported;
      if (reported.insert(size).second)
        Log::Warning(fmt::format("FreeTypeFont '{0}': size {1} is above {2} pixels; its glyphs are drawn as empty quads",
                                 m_Name, size, kMaxDrawnSize));
    } else if (size >= 1 && SetSize(face, size) &&
               FT_Load_Glyph(AsFace(m_Faces[face]), index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
      // The slot belongs to the face and its next FT_Load_Glyph overwrites it, so all that is
      // needed is copied out here.
      const FT_GlyphSlot slot = AsFace(m_Faces[face])->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.Metrics.Advance = static_cast<float>(slot->advance.x) / 64.0f;
      const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
      if (w > 0 && h > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        int x = 0, y = 0;
        if (Pack(w, h, x, y)) {
          // Fetched after Pack, which may have resized the atlas and changed its width. The
          // bitmap's own rows are pitch bytes apart, which need not equal w.
          auto pixels = m_Atlas->MutablePixels({x, y, w, h});
          const auto stride = static_cast<std::size_t>(m_Atlas->Width());
          for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
              pixels[static_cast<std::size_t>(y + row) * stride + static_cast<std::size_t>(x + col)] =
                  {255, 255, 255, bitmap.buffer[row * bitmap.pitch + col]};
          glyph.X = x;
          glyph.Y = y;
          glyph.W = w;
          glyph.H = h;
          glyph.Metrics.MinX = static_cast<float>(slot->bitmap_left);
          glyph.Metrics.MaxX = static_cast<float>(slot->bitmap_left + w);
          // bitmap_top counts upwards from the baseline: a top of 14 with 18 rows gives MaxY 14
          // and MinY -4.
          glyph.Metrics.MaxY = static_cast<float>(slot->bitmap_top);
          glyph.Metrics.MinY = static_cast<float>(slot->bitmap_top - h);
        }
      }
    }
    it = m_Glyphs.emplace(key, glyph).first;  // Pack may have cleared the cache: emplace after it
    if (m_Rebuilt) {
      m_Rebuilt = false;
      TextureRebuilt().Invoke();  // after the glyph is in, so listeners see a consistent atlas
    }
  }
  GlyphMetrics m = it->second.Metrics;
  const CachedGlyph& g = it->second;
  if (g.W > 0) {
    const float aw = static_cast<float>(m_Atlas->Width()), ah = static_cast<float>(m_Atlas->Height());
    // Worked out on each call from the pixel place and the present atlas size, so cached glyphs
    // stay right after a resize. Rows count down but v counts up: a 10 x 14 glyph at (1, 1) in a
    // 256 square atlas has its lower edge at v = 1 - 15/256.
    m.Uv = {static_cast<float>(g.X) / aw, 1 - static_cast<float>(g.Y + g.H) / ah, static_cast<float>(g.W) / aw,
            static_cast<float>(g.H) / ah};
  }
  return m;
}

// Places glyphs left to right on shelves as high as their tallest glyph. Padding counts on both
// sides: a 10 x 14 glyph takes 12 x 16, so the first lands at (1, 1) and the next at x = 13. False
// means it could not fit even the largest atlas.
bool FreeTypeFont::Pack(int w, int h, int& x, int& y) const {
  const int pw = w + 2 * kGlyphPadding, ph = h + 2 * kGlyphPadding;
  if (pw > kMaxAtlasSize || ph > kMaxAtlasSize) return false;
  for (;;) {
    if (m_ShelfX + pw > m_Atlas->Width()) {  // next shelf
      m_ShelfY += m_ShelfH;
      m_ShelfX = 0;
      m_ShelfH = 0;
    }
    if (m_ShelfX + pw <= m_Atlas->Width() && m_ShelfY + ph <= m_Atlas->Height()) break;
    // The loop ends because each Grow either enlarges the atlas or, at the largest size, empties
    // it, and the test above ensured that an empty one has room. One glyph may need two rounds:
    // 256 x 256 becomes 512 x 256, then 512 x 512.
    Grow();
  }
  x = m_ShelfX + kGlyphPadding;
  y = m_ShelfY + kGlyphPadding;
  m_ShelfX += pw;
  m_ShelfH = std::max(m_ShelfH, ph);
  return true;
}

void FreeTypeFont::Grow() const {
  const int w = m_Atlas->Width(), h = m_Atlas->Height();
  if (w >= kMaxAtlasSize && h >= kMaxAtlasSize) {
    // Full at the largest size: start over; texts ask again for what they show.
    Log::Warning(fmt::format("FreeTypeFont '{0}': the glyph atlas is full at {1} x {2}; it is cleared", m_Name, w, h));
    m_Atlas->Fill({255, 255, 255, 0});
    m_Glyphs.clear();
    m_ShelfX = m_ShelfY = m_ShelfH = 0;
    m_Rebuilt = true;
    return;
  }
  // Resize keeps every packed glyph at its pixel place; only the uv move.
  if (w <= h) m_Atlas->Resize(std::min(w * 2, kMaxAtlasSize), h, {255, 255, 255, 0});
  else m_Atlas->Resize(w, std::min(h * 2, kMaxAtlasSize), {255, 255, 255, 0});
  // The shelf in progress stays valid: rows only grew to the right or below.
  m_PeakAtlasBytes = std::max(m_PeakAtlasBytes, AtlasBytes());
  m_Rebuilt = true;
}
