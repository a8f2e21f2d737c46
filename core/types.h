#pragma once
// Value types shared by every folder: vectors, rectangles, colours and the UI
// vertex. Plain aggregates, 32-bit floats, no invariants beyond those stated.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

struct Vec2 {
  float x = 0, y = 0;
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator*(float s, Vec2 a) { return {a.x * s, a.y * s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr Vec3(Vec2 v) : x(v.x), y(v.y), z(0) {}  // NOLINT: widening like the engine's own vectors
  [[nodiscard]] constexpr Vec2 xy() const { return {x, y}; }
  friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend constexpr bool operator==(Vec3, Vec3) = default;
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend constexpr bool operator==(Vec4, Vec4) = default;
};

// x, y is the lower-left corner (y upwards). Inside: the left and lower edges
// count, the right and upper edges do not.
struct RectF {
  float x = 0, y = 0, width = 0, height = 0;

  [[nodiscard]] constexpr float xMin() const { return x; }
  [[nodiscard]] constexpr float yMin() const { return y; }
  [[nodiscard]] constexpr float xMax() const { return x + width; }
  [[nodiscard]] constexpr float yMax() const { return y + height; }
  [[nodiscard]] constexpr Vec2 Min() const { return {x, y}; }
  [[nodiscard]] constexpr Vec2 Max() const { return {x + width, y + height}; }
  [[nodiscard]] constexpr Vec2 Size() const { return {width, height}; }
  [[nodiscard]] constexpr Vec2 Center() const { return {x + width / 2, y + height / 2}; }
  [[nodiscard]] constexpr bool Contains(Vec2 p) const {
    return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
  }
  static constexpr RectF MinMax(Vec2 min, Vec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }
  // The overlap of `a` and `b`; rectangles that do not meet give an empty
  // one at the larger of their minimum corners.
  static constexpr RectF Intersect(RectF a, RectF b) {
    const Vec2 lo{std::max(a.xMin(), b.xMin()), std::max(a.yMin(), b.yMin())};
    const Vec2 hi{std::min(a.xMax(), b.xMax()), std::min(a.yMax(), b.yMax())};
    return MinMax(lo, {std::max(lo.x, hi.x), std::max(lo.y, hi.y)});
  }
  friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(Rgba8, Rgba8) = default;
};

struct ColorF {
  float r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(const ColorF&, const ColorF&) = default;
  static constexpr ColorF White() { return {1, 1, 1, 1}; }
  static constexpr ColorF Black() { return {0, 0, 0, 1}; }
  static constexpr ColorF Clear() { return {0, 0, 0, 0}; }
};

// One channel: below 0 (or NaN) gives 0; otherwise min(c, 1) * 255 rounded to
// the nearest integer, a half going to the even neighbour (0.5 -> 128).
[[nodiscard]] inline std::uint8_t ToByteChannel(float c) noexcept {
  if (!(c > 0)) return 0;
  float scaled = (c < 1 ? c : 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::nearbyint(scaled));  // default rounding mode: half to even
}

[[nodiscard]] inline Rgba8 ToRgba8(const ColorF& c) noexcept {
  return {ToByteChannel(c.r), ToByteChannel(c.g), ToByteChannel(c.b), ToByteChannel(c.a)};
}

[[nodiscard]] constexpr ColorF ToColorF(Rgba8 c) noexcept {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// One vertex of a UI mesh.
struct UiVertex {
  Vec3 position;
  Vec3 normal{0, 0, -1};
  Vec4 tangent{1, 0, 0, -1};
  Rgba8 color{255, 255, 255, 255};
  Vec4 uv0, uv1, uv2, uv3;
  friend constexpr bool operator==(const UiVertex&, const UiVertex&) = default;
};
