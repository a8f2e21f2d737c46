/*
 * Saves whichever renderer's picture through its virtual Render, and maps kinds to names and back.
 */
#include "engine/present/renderer.h"

#include "engine/render/png_codec.h"

void Renderer::Screenshot(const std::string& path, int display) { PngCodec::WriteFile(Render(display), path); }

// The match is exact and case-sensitive: "GL" gives nullopt.
std::optional<RendererKind> Renderer::ParseKind(std::string_view name) noexcept {
  if (name == "gl") return RendererKind::Gl;
  if (name == "software") return RendererKind::Software;
  return std::nullopt;
}

std::string_view Renderer::KindName(RendererKind kind) noexcept { return kind == RendererKind::Gl ? "gl" : "software"; }
