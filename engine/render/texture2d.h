#pragma once
// Texture2D: a picture in memory, RGBA8, that graphics are textured with and
// the renderer draws into.
//
//   auto tex = std::make_shared<Texture2D>("icons", 64, 64);   // transparent black
//   tex->SetPixel(3, 4, {255, 0, 0, 255});
//   auto white = Texture2D::WhiteTexture();                     // what an untextured graphic samples
//
// Pixels are stored row by row from the top row down, as pictures are
// authored; texture coordinates put (0, 0) at the lower-left corner and
// (1, 1) at the upper-right, as the meshes' uv do.
//
// Every change bumps Version(), so a holder of derived data (a renderer's
// cache, a font's atlas users) can tell that the pixels moved on, and
// ChangedSince(version) tells which rectangle did: a GPU copy updates only
// that (a glyph added to an atlas is a few hundred pixels of a megabyte).
//
// Failed loads never leave a graphic without a texture: Placeholder() is a
// small magenta-and-black checker that shows where a picture is missing.
// Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"

class Texture2D {
 public:
  // A rectangle of pixels, rows counted from the top: [X, X + Width) x [Y, Y + Height).
  struct Region {
    int X = 0, Y = 0, Width = 0, Height = 0;
    [[nodiscard]] bool Empty() const noexcept { return Width <= 0 || Height <= 0; }
    friend constexpr bool operator==(const Region&, const Region&) = default;
  };
  // Changes remembered one by one for ChangedSince; older ones merge.
  static constexpr std::size_t kChangeHistory = 32;

  // Width and height of the failed-load placeholder, in pixels.
  static constexpr int kPlaceholderSize = 8;
  // The placeholder's colours: a checker of these two, 4 x 4 cells.
  static constexpr Rgba8 kPlaceholderColor{255, 0, 255, 255};
  static constexpr Rgba8 kPlaceholderAltColor{0, 0, 0, 255};

  // A width x height texture filled with `fill`. Sizes below 0 throw
  // std::invalid_argument.
  Texture2D(std::string name, int width, int height, Rgba8 fill = {});
  // A texture over `pixels` (width x height of them, top row first); throws
  // std::invalid_argument when the count does not match.
  Texture2D(std::string name, int width, int height, std::vector<Rgba8> pixels);

  [[nodiscard]] const std::string& Name() const noexcept { return m_Name; }
  [[nodiscard]] int Width() const noexcept { return m_Width; }
  [[nodiscard]] int Height() const noexcept { return m_Height; }
  [[nodiscard]] std::uint64_t Version() const noexcept { return m_Version; }

  // Row `y` from the top. Unchecked beyond a debug assertion.
  [[nodiscard]] Rgba8 GetPixel(int x, int y) const noexcept;
  void SetPixel(int x, int y, Rgba8 color) noexcept;
  [[nodiscard]] std::span<const Rgba8> Pixels() const noexcept { return m_Pixels; }
  // Write access to every pixel; the caller's change counts as one.
  [[nodiscard]] std::span<Rgba8> MutablePixels() noexcept;
  // The same, for a caller that writes inside `changed` only (clamped to the
  // texture): ChangedSince then reports that rectangle, not the whole.
  [[nodiscard]] std::span<Rgba8> MutablePixels(Region changed) noexcept;
  // What changed after `version` (one of this texture's Version() values):
  // a rectangle holding every change since, empty when none; the whole
  // texture when the changes are no longer known one by one (a fill, a
  // resize, or a version older than the history). Cost: kChangeHistory at most.
  [[nodiscard]] Region ChangedSince(std::uint64_t version) const noexcept;
  void Fill(Rgba8 color) noexcept;
  // Resizes to width x height keeping the pixels that still fit at their
  // place (from the top-left corner) and filling the rest with `fill`.
  void Resize(int width, int height, Rgba8 fill = {});

  // What the rasterizer may skip for this picture: whether every texel is
  // opaque (alpha 255: drawn without reading what lies below) and whether
  // every texel is white (only alpha varies, as in a glyph atlas: sampled
  // for its alpha alone). Each is found by one pass over the pixels the
  // first time it is asked after a change (IsOpaque stops at the first
  // texel that is not), then kept until the next change.
  [[nodiscard]] bool IsOpaque() const noexcept;
  [[nodiscard]] bool IsWhite() const noexcept;

  // A shared 4 x 4 opaque white texture: what untextured graphics sample, so
  // that they show their vertex colour.
  [[nodiscard]] static const std::shared_ptr<Texture2D>& WhiteTexture();
  // A new placeholder named `name` (see above).
  [[nodiscard]] static std::shared_ptr<Texture2D> Placeholder(std::string name);
  [[nodiscard]] bool IsPlaceholder() const noexcept { return m_Placeholder; }

 private:
  std::string m_Name;
  int m_Width = 0;
  int m_Height = 0;
  std::vector<Rgba8> m_Pixels;
  void Changed(Region region) noexcept;
  void ChangedWhole() noexcept;

  std::uint64_t m_Version = 1;
  bool m_Placeholder = false;
  // Changes after m_HistoryFrom, oldest first: the version each made and its rectangle.
  std::uint64_t m_HistoryFrom = 1;
  std::vector<std::pair<std::uint64_t, Region>> m_History;
  // The version IsOpaque's and IsWhite's answers were found at (0: never).
  mutable std::uint64_t m_OpaqueAt = 0, m_WhiteAt = 0;
  mutable bool m_Opaque = false, m_White = false;
};
