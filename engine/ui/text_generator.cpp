/*
 * Lays out a string as glyph quads, in pixels relative to the pivot. Itemize resolves tags,
 * colours, metrics and kerning into a flat list of items, BreakLines cuts that list into index
 * ranges, and Populate places each range by alignment and writes four vertices per item. The
 * preferred sizes run the same first two steps but only measure, so they agree with what Populate
 * draws. Populate keeps its last input and skips the work when nothing has changed.
 */
#include "engine/ui/text_generator.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include <cmath>

#include "core/utf.h"
#include "engine/ui/text_tags.h"

namespace {

// One laid-out unit, with metrics already scaled to pixels. Min and Max are relative to the pen on
// the baseline, and TextIndex points back into the source string, which differs from the item's
// own index once tags have been dropped.
struct GlyphItem {
  char16_t Unit = 0;
  int TextIndex = 0;
  bool IsQuad = false;
  bool IsSpace = false;
  bool IsLineFeed = false;
  bool Wide = false;  // full-width: a line may break on either side
  float Advance = 0;
  float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  RectF Uv;
  Rgba8 Color;
};

struct LineRange {
  int Start = 0, End = 0;  // glyph indices, End exclusive
};


// `key=NUMBER` inside a quad tag's attributes; the number ends at the first
// character that cannot continue it ("24%" reads as 24).
std::optional<float> QuadAttribute(std::u16string_view attrs, std::u16string_view key) {
  for (std::size_t at = attrs.find(key); at != std::u16string_view::npos; at = attrs.find(key, at + 1)) {
    if (at > 0 && attrs[at - 1] != u' ') continue;  // "xsize=" is not "size="
    std::string digits;
    for (std::size_t i = at + key.size(); i < attrs.size(); ++i) {
      char16_t c = attrs[i];
      if ((c >= u'0' && c <= u'9') || c == u'.') digits.push_back(static_cast<char>(c));
      else break;
    }
    float value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole run must parse: "1.2.3" stops at the second point and yields nothing, as does an
    // empty run, so the caller's default applies.
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

// Splits the text into glyph items: one per code unit, none for colour tags,
// one per quad tag.
std::vector<GlyphItem> Itemize(std::u16string_view text, const TextGenerationSettings& s) {
  // The font is dereferenced without a check, so callers test Usable first.
  const Font& font = *s.TextFont;
  const float scale = s.ScaleFactor;
  std::vector<GlyphItem> items;
  items.reserve(text.size());
  // A stack of nested colours whose bottom entry, the base colour, is never popped, so back() is
  // valid even after stray closing tags.
  std::vector<ColorF> colors{s.Color};
  TextTagReader tags(text);

  for (std::size_t i = 0; i < text.size();) {
    // A '<' that starts none of the tags handled below falls through and is laid out as an
    // ordinary character.
    if (s.RichText && text[i] == u'<') {
      const TextTag tag = tags.At(i);
      if (tag.Kind == TextTagKind::ColorOpen) {
        std::u16string_view value = tag.Value;
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
        // An unreadable colour pushes the current one again, so that its closing tag still has an
        // entry to pop.
        colors.push_back(TextGenerator::ParseColor(value).value_or(colors.back()));
        i += tag.Length;
        continue;
      }
      if (tag.Kind == TextTagKind::ColorClose) {
        if (colors.size() > 1) colors.pop_back();
        i += tag.Length;
        continue;
      }
      if (tag.Kind == TextTagKind::Quad) {
        const float size = QuadAttribute(tag.Value, u"size=").value_or(static_cast<float>(s.FontSize));
        const float widthRatio = QuadAttribute(tag.Value, u"width=").value_or(1.0f);
        GlyphItem q;
        q.Unit = u'<';
        q.TextIndex = static_cast<int>(i);
        q.IsQuad = true;
        q.Wide = true;
        // For size=20, width=1.5 and a scale of 2, the quad is 60 pixels wide and 40 high,
        // standing on the baseline.
        q.Advance = size * widthRatio * scale;
        q.MaxX = q.Advance;
        q.MaxY = size * scale;
        Rgba8 c = ToRgba8(colors.back());
        c.a = 0;  // a placeholder: whatever stands in for it is drawn elsewhere
        q.Color = c;
        items.push_back(q);
        i += tag.Length;
        continue;
      }
    }
    const char16_t unit = text[i];
    const bool pair = IsPairAt(text, i);
    // The first half of a surrogate pair carries the metrics of the whole character; the second
    // half still becomes an item of its own, keeping one item per code unit.
    GlyphMetrics m = pair ? font.SupplementaryGlyph(CodePointAt(text, i), s.FontSize) : font.Glyph(unit, s.FontSize);
    // Kerning widens or narrows the previous item, and only if the two units are neighbours in the
    // source: a tag between them, or a quad before, prevents it.
    if (!items.empty() && !items.back().IsQuad && i > 0 && items.back().TextIndex == static_cast<int>(i) - 1)
      items.back().Advance += font.Kerning(items.back().Unit, unit, s.FontSize) * scale;
    GlyphItem g;
    g.Unit = unit;
    g.TextIndex = static_cast<int>(i);
    g.IsSpace = unit == u' ';
    g.IsLineFeed = unit == u'\n';
    g.Wide = unit >= 0x80;
    g.Advance = m.Advance * scale;
    g.MinX = m.MinX * scale;
    g.MinY = m.MinY * scale;
    g.MaxX = m.MaxX * scale;
    g.MaxY = m.MaxY * scale;
    g.Uv = m.Uv;
    g.Color = ToRgba8(colors.back());
    items.push_back(g);
    ++i;
  }
  return items;
}

// Needs k of at least 1, since it looks at the item before. Surrogates also count as Wide, so the
// pair checks must come before the last line.
bool CanBreakBefore(const std::vector<GlyphItem>& items, int k) {
  const GlyphItem& prev = items[k - 1];
  const GlyphItem& next = items[k];
  if (IsHighSurrogate(prev.Unit) && !prev.IsQuad) return false;  // never split a pair
  if (IsLowSurrogate(next.Unit) && !next.IsQuad) return false;
  return prev.IsSpace || prev.Wide || next.Wide;
}

// Greedy line breaking over item indices. With advances of 10 and a width of 55, "aaa bbb"
// overflows at the second b; the search back finds the break after the space, giving "aaa " and a
// new line that starts with the first b already counted in the pen.
std::vector<LineRange> BreakLines(const std::vector<GlyphItem>& items, bool wrap, float width) {
  const float limit = width + 1e-4f + std::abs(width) * 1e-6f;  // absorbs float noise in sums
  std::vector<LineRange> lines;
  const int n = static_cast<int>(items.size());
  int start = 0;
  float pen = 0;
  for (int k = 0; k < n; ++k) {
    const GlyphItem& g = items[k];
    if (g.IsLineFeed) {
      lines.push_back({start, k + 1});
      // The line feed stays in the line it ends, so every item belongs to exactly one range.
      start = k + 1;
      pen = 0;
      continue;
    }
    // Spaces never start a wrap and may hang past the edge. Requiring k > start leaves at least
    // one glyph on each line, so a glyph wider than the limit cannot loop forever. The test
    // repeats because the part carried over may still be too wide.
    while (wrap && !g.IsSpace && k > start && pen + g.Advance > limit) {
      int at = k;  // first glyph of the new line
      if (!CanBreakBefore(items, k)) {
        at = start;
        for (int b = k - 1; b > start; --b)
          if (CanBreakBefore(items, b)) {
            at = b;
            break;
          }
        if (at == start) at = k;  // no opportunity: break right before the overflow
      }
      lines.push_back({start, at});
      start = at;
      pen = 0;
      // Glyphs between the break and k move to the new line, so their advances are summed again.
      for (int j = start; j < k; ++j) pen += items[j].Advance;
    }
    pen += g.Advance;
  }
  // Guarantees at least one line: empty text gives one empty range, and "a\n" gives 0..2 followed
  // by an empty 2..2.
  if (start < n || n == 0 || items.back().IsLineFeed) lines.push_back({start, n});
  return lines;
}

// Width of a line without its trailing spaces and line feed.
float VisibleWidth(const std::vector<GlyphItem>& items, LineRange line) {
  // Trailing spaces are left out so that they don't shift centred or right-aligned text.
  int end = line.End;
  while (end > line.Start && (items[end - 1].IsSpace || items[end - 1].IsLineFeed)) --end;
  float w = 0;
  for (int j = line.Start; j < end; ++j) w += items[j].Advance;
  return w;
}

bool Usable(const TextGenerationSettings& s) { return s.TextFont && s.FontSize >= 1; }

float BlockHeight(const TextGenerationSettings& s, std::size_t lineCount) {
  const float lh = s.TextFont->LineHeight(s.FontSize) * s.ScaleFactor;
  const float pitch = lh * s.LineSpacing;
  // The last line adds its height without extra spacing: three lines of height 20 at spacing 1.5
  // take 20 + 2 * 30 = 80. The count must be at least 1, as the unsigned subtraction would wrap;
  // BreakLines ensures that.
  return lh + static_cast<float>(lineCount - 1) * pitch;
}

}  // namespace

bool TextGenerator::Populate(std::u16string_view text, const TextGenerationSettings& settings) {
  if (m_Valid && settings == m_Settings && text == m_Text) return true;
  m_Text.assign(text);
  m_Settings = settings;
  m_Vertices.clear();
  m_Lines.clear();
  // Stays false until the layout is complete, so a failed call leaves empty lists that are not
  // taken for a cached result.
  m_Valid = false;
  if (!Usable(settings)) return false;

  const auto items = Itemize(text, settings);
  const float scale = settings.ScaleFactor;
  const float rectW = settings.GenerationExtents.x * scale;
  const float rectH = settings.GenerationExtents.y * scale;
  const auto lines = BreakLines(items, settings.HorizontalOverflow == HorizontalWrapMode::Wrap, rectW);

  const Font& font = *settings.TextFont;
  const float lineHeight = font.LineHeight(settings.FontSize) * scale;
  const float pitch = lineHeight * settings.LineSpacing;
  const float ascent = font.Ascent(settings.FontSize) * scale;
  // Relies on the enum running row by row from the upper left: a value of 4 gives column 1 and row
  // 1, so 0.5 on both axes.
  const int anchor = static_cast<int>(settings.Alignment);
  const float alignX = static_cast<float>(anchor % 3) * 0.5f;
  const float alignY = static_cast<float>(anchor / 3) * 0.5f;  // 0 upper, 0.5 middle, 1 lower
  // The pivot is the origin, so a pivot of 0.5 in a 200-pixel rectangle puts the left edge at
  // -100.
  const float xMin = -settings.Pivot.x * rectW;
  const float yMax = (1 - settings.Pivot.y) * rectH;
  // Free height is shared out by alignment: a block of 80 in a rectangle of 100 starts 10 below
  // the top when centred, and one of 120 starts 10 above it.
  const float top = yMax - (rectH - BlockHeight(settings, lines.size())) * alignY;

  m_Vertices.reserve(items.size() * 4);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const LineRange line = lines[li];
    const float lineTop = top - static_cast<float>(li) * pitch;
    const float baseline = lineTop - ascent;
    float pen = xMin + (rectW - VisibleWidth(items, line)) * alignX;
    TextLine info;
    info.StartCharIndex = line.Start;
    // An empty last line starts past the final item, so it takes the text's length instead of
    // reading beyond the list.
    info.StartTextIndex = line.Start < static_cast<int>(items.size()) ? items[line.Start].TextIndex
                                                                       : static_cast<int>(text.size());
    info.TopY = lineTop;
    info.Height = lineHeight;
    m_Lines.push_back(info);
    for (int k = line.Start; k < line.End; ++k) {
      // Spaces, line feeds and quad placeholders get vertices too, so item k always begins at
      // vertex 4 * k.
      const GlyphItem& g = items[k];
      UiVertex v;
      v.color = g.Color;
      const float x0 = pen + g.MinX, x1 = pen + g.MaxX;
      const float y0 = baseline + g.MinY, y1 = baseline + g.MaxY;
      v.position = {x0, y1, 0};
      v.uv0 = {g.Uv.xMin(), g.Uv.yMax(), 0, 0};
      m_Vertices.push_back(v);  // upper-left
      v.position = {x1, y1, 0};
      v.uv0 = {g.Uv.xMax(), g.Uv.yMax(), 0, 0};
      m_Vertices.push_back(v);  // upper-right
      v.position = {x1, y0, 0};
      v.uv0 = {g.Uv.xMax(), g.Uv.yMin(), 0, 0};
      m_Vertices.push_back(v);  // lower-right
      v.position = {x0, y0, 0};
      v.uv0 = {g.Uv.xMin(), g.Uv.yMin(), 0, 0};
      m_Vertices.push_back(v);  // lower-left
      pen += g.Advance;
    }
  }
  m_Valid = true;
  return true;
}

void TextGenerator::PopulateWithErrors(std::u16string_view text, const TextGenerationSettings& settings,
                                       std::string_view context) {
  if (Populate(text, settings)) return;
  std::string reason = !settings.TextFont ? "no font is set"
                                          : "font size " + std::to_string(settings.FontSize) + " is below 1";
  throw std::invalid_argument("TextGenerator: cannot lay out the text of '" + std::string(context) + "': " + reason);
}

float TextGenerator::PreferredWidth(std::u16string_view text, const TextGenerationSettings& settings) {
  if (!Usable(settings)) return 0;
  const auto items = Itemize(text, settings);
  float widest = 0;
  // With wrapping off only line feeds end a line, so the width of 0 is not used.
  for (LineRange line : BreakLines(items, false, 0)) widest = std::max(widest, VisibleWidth(items, line));
  return widest;
}

float TextGenerator::PreferredHeight(std::u16string_view text, const TextGenerationSettings& settings) {
  if (!Usable(settings)) return 0;
  const auto items = Itemize(text, settings);
  const bool wrap = settings.HorizontalOverflow == HorizontalWrapMode::Wrap;
  // Only the width of the extents matters here; the result is in pixels.
  const auto lines = BreakLines(items, wrap, settings.GenerationExtents.x * settings.ScaleFactor);
  return BlockHeight(settings, lines.size());
}

std::optional<ColorF> TextGenerator::ParseColor(std::u16string_view value) { return TextTagReader::ParseColor(value); }
