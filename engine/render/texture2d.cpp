/*
 * Holds a picture as one row-major array of pixels and keeps track of what has changed in it. Each
 * recorded change raises a version number and either adds a region to a short history or, for
 * whole-picture changes, clears that history. A holder of a copy remembers the version it last saw
 * and asks for the area changed since. The opaque and white tests cache their answers against the
 * same version, so pixel writes must go through the recording methods.
 */
#include "engine/render/texture2d.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace {

// Has to run before the sizes are cast to size_t, where a negative value would become a huge
// count. Zero is allowed and gives an empty picture.
void CheckSize(const std::string& name, int width, int height) {
  if (width < 0 || height < 0)
    throw std::invalid_argument("Texture2D '" + name + "': size " + std::to_string(width) + " x " +
                                std::to_string(height) + " is negative");
}

}  // namespace

Texture2D::Texture2D(std::string name, int width, int height, Rgba8 fill) : m_Name(std::move(name)) {
  CheckSize(m_Name, width, height);
  m_Width = width;
  m_Height = height;
  m_Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

Texture2D::Texture2D(std::string name, int width, int height, std::vector<Rgba8> pixels)
    : m_Name(std::move(name)) {
  CheckSize(m_Name, width, height);
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("Texture2D '" + m_Name + "': " + std::to_string(pixels.size()) +
                                " pixels for " + std::to_string(width) + " x " + std::to_string(height));
  m_Width = width;
  m_Height = height;
  m_Pixels = std::move(pixels);
}

Rgba8 Texture2D::GetPixel(int x, int y) const noexcept {
  assert(x >= 0 && y >= 0 && x < m_Width && y < m_Height);
  return m_Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Width) + static_cast<std::size_t>(x)];
}

void Texture2D::SetPixel(int x, int y, Rgba8 color) noexcept {
  assert(x >= 0 && y >= 0 && x < m_Width && y < m_Height);
  m_Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Width) + static_cast<std::size_t>(x)] = color;
  Changed({x, y, 1, 1});
}

// The change is recorded before the caller has written anything. Write through the span before
// anyone next reads the version or asks IsOpaque or IsWhite; later writes need a new call to be
// noticed.
std::span<Rgba8> Texture2D::MutablePixels() noexcept {
  ChangedWhole();
  return m_Pixels;
}

// The span covers the whole picture, but only the given region is recorded, so writes outside it
// would be missing from ChangedSince. The region is clipped first: in a picture 64 wide, X -4 with
// Width 10 becomes columns 0 to 5.
std::span<Rgba8> Texture2D::MutablePixels(Region changed) noexcept {
  const int x0 = std::clamp(changed.X, 0, m_Width), y0 = std::clamp(changed.Y, 0, m_Height);
  const int x1 = std::clamp(changed.X + std::max(0, changed.Width), x0, m_Width);
  const int y1 = std::clamp(changed.Y + std::max(0, changed.Height), y0, m_Height);
  Changed({x0, y0, x1 - x0, y1 - y0});
  return m_Pixels;
}

namespace {

// The smallest rectangle around both: {0, 0, 2, 2} and {10, 10, 1, 1} give {0, 0, 11, 11}. Empty
// regions are skipped, as their position would otherwise stretch the result.
Texture2D::Region Union(Texture2D::Region a, Texture2D::Region b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const int x1 = std::max(a.X + a.Width, b.X + b.Width), y1 = std::max(a.Y + a.Height, b.Y + b.Height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void Texture2D::Changed(Region region) noexcept {
  ++m_Version;
  // The merged entry keeps the newer version number. With versions 5 and 6 merged under 6, a
  // holder at 5 still gets the change made at 6; under 5 it would miss it. The merge needs
  // kChangeHistory to be at least 2.
  if (m_History.size() == kChangeHistory) {
    // The two oldest become one: a holder between them gets a little more than it needs, never less.
    m_History[1].second = Union(m_History[0].second, m_History[1].second);
    m_History.erase(m_History.begin());
  }
  m_History.emplace_back(m_Version, region);
}

void Texture2D::ChangedWhole() noexcept {
  ++m_Version;
  m_History.clear();
  // Holders of an older version now get the whole picture, so the cleared entries are not missed.
  // A holder of exactly this version gets just the changes that follow.
  m_HistoryFrom = m_Version;
}

Texture2D::Region Texture2D::ChangedSince(std::uint64_t version) const noexcept {
  // A version above the current one cannot have come from this texture's past, so it too is
  // answered with the whole picture.
  if (version < m_HistoryFrom || version > m_Version) return {0, 0, m_Width, m_Height};
  Region changed;
  for (const auto& [made, region] : m_History)
    if (made > version) changed = Union(changed, region);
  return changed;
}

void Texture2D::Fill(Rgba8 color) noexcept {
  if (m_Pixels.empty()) return;
  // One row by value, then whole-row copies: memcpy runs at memory speed
  // where a loop over 4-byte structs does not.
  const auto width = static_cast<std::size_t>(m_Width);
  std::fill_n(m_Pixels.begin(), width, color);
  for (std::size_t row = 1; row < static_cast<std::size_t>(m_Height); ++row)
    std::memcpy(m_Pixels.data() + row * width, m_Pixels.data(), width * sizeof(Rgba8));
  ChangedWhole();
}

void Texture2D::Resize(int width, int height, Rgba8 fill) {
  CheckSize(m_Name, width, height);
  // Allocated before any member changes, so a failed allocation leaves the texture as it was.
  std::vector<Rgba8> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  const int w = std::min(width, m_Width), h = std::min(height, m_Height);
  // Rows are copied one by one because the old and new row lengths differ, and m_Width must still
  // hold the old one here. From 4 x 4 to 6 x 2, the first two rows keep their four pixels and gain
  // two of fill.
  for (int y = 0; y < h; ++y)
    std::copy_n(m_Pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_Width, w,
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
  m_Pixels = std::move(pixels);
  m_Width = width;
  m_Height = height;
  ChangedWhole();
}

bool Texture2D::IsOpaque() const noexcept {
  // Rescans only after a version change. An empty picture counts as opaque, since no pixel
  // contradicts it.
  if (m_OpaqueAt != m_Version) {
    m_Opaque = std::all_of(m_Pixels.begin(), m_Pixels.end(), [](Rgba8 p) { return p.a == 255; });
    m_OpaqueAt = m_Version;
  }
  return m_Opaque;
}

bool Texture2D::IsWhite() const noexcept {
  if (m_WhiteAt != m_Version) {
    // The bitwise and is 255 only if all three channels are: 255 & 255 & 254 is 254. Alpha is not
    // looked at.
    m_White = std::all_of(m_Pixels.begin(), m_Pixels.end(), [](Rgba8 p) { return (p.r & p.g & p.b) == 255; });
    m_WhiteAt = m_Version;
  }
  return m_White;
}

const std::shared_ptr<Texture2D>& Texture2D::WhiteTexture() {
  // One texture shared by all callers, made on the first call; a pixel changed in it would show
  // for everyone.
  static const std::shared_ptr<Texture2D> white = std::make_shared<Texture2D>("White", 4, 4, Rgba8{255, 255, 255, 255});
  return white;
}

std::shared_ptr<Texture2D> Texture2D::Placeholder(std::string name) {
  auto tex = std::make_shared<Texture2D>(std::move(name), kPlaceholderSize, kPlaceholderSize);
  constexpr int cell = kPlaceholderSize / 2;
  for (int y = 0; y < kPlaceholderSize; ++y)
    for (int x = 0; x < kPlaceholderSize; ++x)
      tex->SetPixel(x, y, ((x / cell) + (y / cell)) % 2 == 0 ? kPlaceholderColor : kPlaceholderAltColor);
  tex->m_Placeholder = true;
  return tex;
}
