#include "engine/render/texture2d.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace {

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
  ++m_Version;
}

std::span<Rgba8> Texture2D::MutablePixels() noexcept {
  ++m_Version;
  return m_Pixels;
}

void Texture2D::Fill(Rgba8 color) noexcept {
  if (m_Pixels.empty()) return;
  // One row by value, then whole-row copies: memcpy runs at memory speed
  // where a loop over 4-byte structs does not.
  const auto width = static_cast<std::size_t>(m_Width);
  std::fill_n(m_Pixels.begin(), width, color);
  for (std::size_t row = 1; row < static_cast<std::size_t>(m_Height); ++row)
    std::memcpy(m_Pixels.data() + row * width, m_Pixels.data(), width * sizeof(Rgba8));
  ++m_Version;
}

void Texture2D::Resize(int width, int height, Rgba8 fill) {
  CheckSize(m_Name, width, height);
  std::vector<Rgba8> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  const int w = std::min(width, m_Width), h = std::min(height, m_Height);
  for (int y = 0; y < h; ++y)
    std::copy_n(m_Pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_Width, w,
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
  m_Pixels = std::move(pixels);
  m_Width = width;
  m_Height = height;
  ++m_Version;
}

bool Texture2D::IsOpaque() const noexcept {
  if (m_OpaqueAt != m_Version) {
    m_Opaque = std::all_of(m_Pixels.begin(), m_Pixels.end(), [](Rgba8 p) { return p.a == 255; });
    m_OpaqueAt = m_Version;
  }
  return m_Opaque;
}

bool Texture2D::IsWhite() const noexcept {
  if (m_WhiteAt != m_Version) {
    m_White = std::all_of(m_Pixels.begin(), m_Pixels.end(), [](Rgba8 p) { return (p.r & p.g & p.b) == 255; });
    m_WhiteAt = m_Version;
  }
  return m_White;
}

const std::shared_ptr<Texture2D>& Texture2D::WhiteTexture() {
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
