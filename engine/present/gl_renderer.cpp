/*
 * Turns one display's UI into a picture in two halves: BuildBatches walks the canvases and gathers
 * vertices, indices and batches on the CPU, and SubmitBatches uploads them and issues the draw
 * calls into an offscreen framebuffer. Both halves meet in m_Vertices, m_Indices and m_Batches, so
 * a submit belongs after the build whose frame it draws. EnsureDevice runs before any other GL
 * work of a submit and rebuilds programs, buffers and the framebuffer when the context's
 * generation has moved on. Render and PresentTo then read that framebuffer, the first into a
 * texture in memory, the second into the window.
 */
#include "engine/present/gl_renderer.h"

#include <epoxy/gl.h>  // Required for: OpenGL ES 3.0, loaded at run time

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/log.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/present/egl_headless_context.h"
#include "engine/present/software_renderer.h"
#include "engine/render/material.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/display.h"

namespace {

// Maps pixels to clip space: on an 800 x 600 screen, (0, 0) becomes (-1, -1) and (400, 300)
// becomes (0, 0). No y flip happens here, because AddGraphic has already turned the rows to run
// downwards. A mesh v of 1 samples at 0, the first row in memory.
constexpr const char* kVertexSource = R"(#version 300 es
layout(location = 0) in vec2 aPosition;  // screen pixels, rows downwards from the top
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  // Textures are stored top row first, as the meshes' v runs upwards.
  vUv = vec2(aUv.x, 1.0 - aUv.y);
  vColor = aColor;
  // The screen's top row is the framebuffer's row 0: GL's edge rule then
  // keeps the pixel centres on an edge that the rasteriser's top-left rule keeps.
  gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kDefaultFragment = R"(#version 300 es
precision highp float;
uniform sampler2D uTexture;
in vec2 vUv;
in vec4 vColor;
out vec4 oColor;
void main() { oColor = texture(uTexture, vUv) * vColor; }
)";

// Grey is taken after the vertex colour is multiplied in, and alpha passes through. The three
// weights may add up to 3, hence the min: weights (1, 1, 1) on a colour of 0.5 give 1.5, held at
// 1.
constexpr const char* kGrayFragment = R"(#version 300 es
precision highp float;
uniform sampler2D uTexture;
uniform vec4 _ColorDot;
in vec2 vUv;
in vec4 vColor;
out vec4 oColor;
void main() {
  vec4 c = texture(uTexture, vUv) * vColor;
  float grey = min(1.0, dot(c.rgb, clamp(_ColorDot.rgb, 0.0, 1.0)));
  oColor = vec4(grey, grey, grey, c.a);
}
)";

// Reads the log of a shader or a program; the two kinds of object have separate GL queries, so
// `program` must match what `object` is.
std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  // The length GL reports counts the closing NUL and is 0 when there is no log; at least one byte
  // keeps the buffer usable in both cases.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  if (program) glGetProgramInfoLog(object, length, nullptr, log.data());
  else glGetShaderInfoLog(object, length, nullptr, log.data());
  // Cuts at the first NUL. Without one, find gives npos and the min keeps the whole size.
  log.resize(std::min(log.size(), log.find('\0')));
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
  return log;
}

// A linked program, or 0 with the driver's log in `error`.
GLuint Compile(const char* vertexSource, const std::string& fragmentSource, std::string& error) {
  // Compiles one stage; on failure the log is copied into `error` before the shader is deleted,
  // since the log goes with it.
  auto stage = [&](GLenum type, const char* source) -> GLuint {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " stage: " + InfoLog(shader, false);
    glDeleteShader(shader);
    return 0;
  };
  const GLuint vs = stage(GL_VERTEX_SHADER, vertexSource);
  if (!vs) return 0;
  const GLuint fs = stage(GL_FRAGMENT_SHADER, fragmentSource.c_str());
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Deleting an attached shader only marks it: GL frees it together with the program, so nothing
  // but the program's name needs keeping.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  error = "link: " + InfoLog(program, true);
  glDeleteProgram(program);
  return 0;
}

// Clamping before batches are compared lets weights that draw alike share one: 1.5 and 2 both
// become 1. Alpha is fixed at 1 so that it cannot keep two equal dots apart.
ColorF ClampedDot(ColorF dot) {
  auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return {c(dot.r), c(dot.g), c(dot.b), 1};
}

// A rectangle wholly off the screen collapses onto its edge: X 900 to 950 on a width of 800
// becomes 800 to 800, which is why AddGraphic tests for emptiness again afterwards.
PixelRect OnScreen(PixelRect r, int width, int height) {
  return {std::clamp(r.X0, 0, width), std::clamp(r.Y0, 0, height), std::clamp(r.X1, 0, width), std::clamp(r.Y1, 0, height)};
}

}  // namespace

// The GL objects of one context generation; the names die with the context.
struct GlRenderer::Device {
  // A location of -1 is GL's answer for a uniform the program does not have; SubmitBatches tests
  // ColorDot for it before setting the value.
  struct Program {
    GLuint Name = 0;
    GLint Screen = -1, Texture = -1, ColorDot = -1;
  };
  // Entry 0 is the default shader, entry 1 the grey one. Both hold the same Name when the grey one
  // failed to compile, so freeing them must not delete it twice.
  Program Programs[2];  // by ShaderKind
  struct Buffers {
    GLuint VertexArray = 0, VertexBuffer = 0, IndexBuffer = 0;
    std::size_t VertexCapacity = 0, IndexCapacity = 0;  // bytes
  };
  Buffers Ring[kBufferRing];
  int Next = 0;  // the ring's entry the next frame writes
  GLuint Framebuffer = 0, Colour = 0;
  // The size the renderbuffer's storage was last made for; 0 x 0 makes the first frame with a size
  // allocate it.
  int FramebufferWidth = 0, FramebufferHeight = 0;
};

GlRenderer::GlRenderer(std::shared_ptr<GlContext> context) : GlRenderer(std::move(context), Options{}) {}

GlRenderer::GlRenderer(std::shared_ptr<GlContext> context, Options options)
    : m_Context(std::move(context)), m_Options(std::move(options)), m_Frame("Frame", 0, 0) {
  // Must come before EnsureDevice, which calls through the pointer at once.
  if (!m_Context) throw std::invalid_argument("GlRenderer needs a context");
  EnsureDevice();  // a default shader that does not compile fails here, not at the first frame
}

// GL deletes act on whatever context is current, so this one is made current first. MakeCurrent
// may itself make a lost context anew, so the generation is compared only after it.
GlRenderer::~GlRenderer() {
  if (!m_Device) return;
  try {
    m_Context->MakeCurrent();
  } catch (const std::exception&) {
    return;  // nothing of the context is left to free
  }
  // Names from an older generation may by now belong to other objects in the new context; deleting
  // them here would hit those.
  if (m_Generation != m_Context->Generation()) return;
  for (const auto& program : m_Device->Programs)
    if (program.Name && program.Name != m_Device->Programs[0].Name) glDeleteProgram(program.Name);
  glDeleteProgram(m_Device->Programs[0].Name);
  for (const auto& [key, texture] : m_Textures) glDeleteTextures(1, &texture.Name);
  for (const auto& b : m_Device->Ring) {
    glDeleteBuffers(1, &b.VertexBuffer);
    glDeleteBuffers(1, &b.IndexBuffer);
    glDeleteVertexArrays(1, &b.VertexArray);
  }
  glDeleteRenderbuffers(1, &m_Device->Colour);
  glDeleteFramebuffers(1, &m_Device->Framebuffer);
}

std::unique_ptr<GlRenderer> GlRenderer::CreateHeadless() { return CreateHeadless(Options{}); }

std::unique_ptr<GlRenderer> GlRenderer::CreateHeadless(Options options) {
  return std::make_unique<GlRenderer>(EglHeadlessContext::Create(), std::move(options));
}

// Called by the constructor and by SubmitBatches; cheap when the generation is unchanged. The new
// device is built in a local and stored together with its generation at the very end, so a throw
// on the way leaves the old pair in place and the next call tries again.
void GlRenderer::EnsureDevice() {
  m_Context->MakeCurrent();
  if (m_Device && m_Generation == m_Context->Generation()) return;
  // A new context: whatever names the old one gave are gone with it.
  m_Textures.clear();
  auto device = std::make_unique<Device>();
  // A source given in the options wins over the built-in one, looked up by shader name.
  auto sourceOf = [&](const char* shader, const char* builtIn) {
    auto it = m_Options.FragmentSources.find(shader);
    return it == m_Options.FragmentSources.end() ? std::string(builtIn) : it->second;
  };
  std::string error;
  const GLuint basic = Compile(kVertexSource, sourceOf(Shader::kDefaultName, kDefaultFragment), error);
  if (!basic)
    throw std::runtime_error(fmt::format("GlRenderer: the shader \"{0}\" does not compile: {1}", Shader::kDefaultName, error));
  GLuint gray = Compile(kVertexSource, sourceOf(Shader::kGrayName, kGrayFragment), error);
  if (!gray) {
    Log::Error(fmt::format("GlRenderer: the shader \"{0}\" does not compile; its graphics are drawn with \"{1}\": {2}",
                           Shader::kGrayName, Shader::kDefaultName, error));
    // From here on the grey entry is an alias of the default program, and drawing needs no special
    // case for it.
    gray = basic;
  }
  const GLuint names[2] = {basic, gray};
  // Locations are asked for per entry, so an aliased grey entry gets the default program's own,
  // with ColorDot at -1 when that source has no such uniform.
  for (int kind = 0; kind < 2; ++kind) {
    auto& p = device->Programs[kind];
    p.Name = names[kind];
    p.Screen = glGetUniformLocation(p.Name, "uScreen");
    p.Texture = glGetUniformLocation(p.Name, "uTexture");
    p.ColorDot = glGetUniformLocation(p.Name, Shader::kColorDotProperty);
  }

  for (auto& b : device->Ring) {
    glGenVertexArrays(1, &b.VertexArray);
    glGenBuffers(1, &b.VertexBuffer);
    glGenBuffers(1, &b.IndexBuffer);
    // The vertex array records the attribute layout and the index buffer's binding, so it has to
    // be bound before both. At draw time binding this one object restores them all.
    glBindVertexArray(b.VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, b.VertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.IndexBuffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, X)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, U)));
    // GL_TRUE scales the bytes to 0..1, so 255 reaches the shader as 1.0 and 51 as 0.2.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, Color)));
  }
  // Unbound so that a later index buffer binding does not change the last ring entry's vertex
  // array.
  glBindVertexArray(0);

  glGenFramebuffers(1, &device->Framebuffer);
  glGenRenderbuffers(1, &device->Colour);

  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The option can only lower the limit: 8192 on a device that allows 4096 still gives 4096.
  m_MaxTextureSize = m_Options.MaxTextureSize > 0 ? std::min(m_Options.MaxTextureSize, static_cast<int>(maxSize)) : maxSize;
  m_Device = std::move(device);
  m_Generation = m_Context->Generation();
}

void GlRenderer::Draw(int display) {
  BuildBatches(display);
  SubmitBatches();
}

// Searches from the newest batch backwards. With batches [sheet, text], a new sheet graphic clear
// of the text's boxes passes over the text and joins the first batch; one that overlaps the text
// stops there and opens a third. The reference returned is good only until the next call, which
// may grow m_Batches.
GlRenderer::Batch& GlRenderer::BatchFor(ShaderKind kind, ColorF dot, const std::shared_ptr<Texture2D>& texture,
                                        const std::optional<PixelRect>& clip, Bounds bounds) {
  if (clip) {
    // Only what the scissor lets through can overlap anything.
    bounds = {std::max(bounds.X0, static_cast<float>(clip->X0)), std::max(bounds.Y0, static_cast<float>(clip->Y0)),
              std::min(bounds.X1, static_cast<float>(clip->X1)), std::min(bounds.Y1, static_cast<float>(clip->Y1))};
  }
  // The dot counts only for Gray, as Default graphics do not use it and would otherwise be split
  // for nothing.
  auto same = [&](const Batch& b) {
    return b.Kind == kind && b.Texture == texture && b.Clip == clip && (kind != ShaderKind::Gray || b.ColorDot == dot);
  };
  // Bounds touching at an edge do not overlap: pixels are sampled at their centres.
  auto overlaps = [&](const Batch& b) {
    return std::any_of(b.Covered.begin(), b.Covered.end(), [&](const Bounds& c) {
      return bounds.X0 < c.X1 && c.X0 < bounds.X1 && bounds.Y0 < c.Y1 && c.Y0 < bounds.Y1;
    });
  };
  auto cover = [&](Batch& b) {
    if (b.Covered.size() < kBoxesPerBatch) {
      b.Covered.push_back(bounds);
      return;
    }
    // From the seventeenth graphic on, the last box is stretched. It may then cover ground no
    // graphic touches, which can cost an extra batch but cannot put anything in the wrong order.
    Bounds& last = b.Covered.back();
    last = {std::min(last.X0, bounds.X0), std::min(last.Y0, bounds.Y0), std::max(last.X1, bounds.X1), std::max(last.Y1, bounds.Y1)};
  };
  for (std::size_t back = 0; back < std::min(m_BatchCount, kBatchLookBack); ++back) {
    Batch& b = m_Batches[m_BatchCount - 1 - back];
    // Tested before the overlap: a graphic may overlap its own batch, because its indices are
    // appended after the others and so still draw on top.
    if (same(b)) {
      cover(b);
      return b;
    }
    if (overlaps(b)) break;  // it must stay under this graphic
  }
  // Entries past m_BatchCount are left from earlier frames and reused for their vectors' capacity.
  // The fields set below must therefore cover all a batch carries, except FirstIndex and
  // IndexCount, which BuildBatches fills in at the end.
  if (m_BatchCount == m_Batches.size()) m_Batches.emplace_back();
  Batch& batch = m_Batches[m_BatchCount++];
  batch.Kind = kind;
  batch.ColorDot = dot;
  batch.Texture = texture;
  batch.Clip = clip;
  batch.Covered.clear();
  batch.Covered.push_back(bounds);
  batch.Indices.clear();
  return batch;
}

// Makes no GL call itself and leaves the frame in the members for SubmitBatches.
void GlRenderer::BuildBatches(int display) {
  DrawOrder::CheckDisplay("GlRenderer", display);
  Engine& engine = Engine::Current();
  const Vec2 size = Display(display).RenderingSize();
  // Fractions are cut off and negative sizes become 0: 799.9 gives 799. SubmitBatches draws
  // nothing at a size of 0.
  m_Width = std::max(0, static_cast<int>(size.x));
  m_Height = std::max(0, static_cast<int>(size.y));
  m_Vertices.clear();
  m_Indices.clear();
  for (std::size_t i = 0; i < m_BatchCount; ++i) m_Batches[i].Texture.reset();  // a frame built but never submitted
  m_BatchCount = 0;
  DrawOrder::PrepareFrame();
  DrawOrder::RootCanvases(engine.GetScene(), display, m_Canvases);
  for (Canvas* canvas : m_Canvases) {
    const auto camera = canvas->EventCamera();
    DrawOrder::Visit(*canvas, [&](Graphic& graphic, const Placement& placement) { AddGraphic(graphic, placement, camera.get()); });
  }
  // One index array, batch after batch.
  for (std::size_t i = 0; i < m_BatchCount; ++i) {
    // Joining can wait until now because a late graphic may still add to an early batch. Batches
    // of 6 and 12 indices get FirstIndex 0 and 6, counted in indices, not bytes.
    Batch& batch = m_Batches[i];
    batch.FirstIndex = static_cast<std::uint32_t>(m_Indices.size());
    batch.IndexCount = static_cast<std::uint32_t>(batch.Indices.size());
    m_Indices.insert(m_Indices.end(), batch.Indices.begin(), batch.Indices.end());
  }
}

// Appends one graphic's vertices to the frame and its triangles to a batch. Returning early,
// before anything is appended, leaves the frame untouched.
void GlRenderer::AddGraphic(Graphic& graphic, const Placement& placement, const Camera* camera) {
  const VertexStream& mesh = graphic.Mesh();
  if (mesh.IndexCount() < 3) return;
  std::optional<PixelRect> clip = DrawOrder::PixelClip(placement.Clip, camera, m_Height);
  // No clip means unclipped, which is different from an empty one, where nothing of the graphic
  // can show.
  if (clip) {
    if (clip->Empty()) return;
    // Beyond the screen a clip changes nothing: such rectangles batch with each other.
    clip = OnScreen(*clip, m_Width, m_Height);
    if (clip->Empty()) return;
  }
  const auto& material = graphic.MaterialForRendering();
  const ShaderKind kind = material->GetShader()->Kind();
  ColorF dot = Shader::kDefaultColorDot;
  if (kind == ShaderKind::Gray)
    if (auto set = material->GetColor(Shader::kColorDotProperty)) dot = ClampedDot(*set);
  std::shared_ptr<Texture2D> texture = graphic.MainTexture();
  // White times the vertex colour is the vertex colour, so a graphic without a usable picture
  // draws as a plain fill through the same shader.
  if (!texture || texture->Width() == 0 || texture->Height() == 0) texture = Texture2D::WhiteTexture();

  const ScreenMap& toScreen = placement.ToScreen;
  const float screenH = static_cast<float>(m_Height);
  // Mesh indices count from 0 within the mesh; base moves them to the frame's array. With 8
  // vertices already there, mesh index 2 becomes 10.
  const auto base = static_cast<std::uint32_t>(m_Vertices.size());
  const auto count = static_cast<std::uint32_t>(mesh.VertexCount());
  // Starts inside out, so that the first vertex sets all four sides.
  Bounds bounds{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                std::numeric_limits<float>::lowest()};
  for (const UiVertex& v : mesh.Vertices()) {
    const Vec2 p = toScreen.Apply(v.position);
    // Mesh rows run upwards, the frame's downwards: at height 600, y 590 becomes 10.
    const float y = screenH - p.y;
    m_Vertices.push_back({p.x, y, v.uv0.x, v.uv0.y, v.color});
    bounds = {std::min(bounds.X0, p.x), std::min(bounds.Y0, y), std::max(bounds.X1, p.x), std::max(bounds.Y1, y)};
  }
  // std::min and std::max keep their first argument when the second is NaN, so single NaN
  // coordinates are passed over. An axis with no number at all stays inside out, and the whole
  // screen is then assumed, so that the overlap test stays cautious.
  if (!(bounds.X0 <= bounds.X1 && bounds.Y0 <= bounds.Y1)) bounds = {0, 0, static_cast<float>(m_Width), screenH};  // NaN: anywhere
  // A pixel more each way: snapping a quad onto whole pixels moves it by under one.
  bounds = {bounds.X0 - 1, bounds.Y0 - 1, bounds.X1 + 1, bounds.Y1 + 1};
  Batch& batch = BatchFor(kind, dot, texture, clip, bounds);
  const auto& idx = mesh.Indices();
  // Plain fills on the shared white texture are not snapped.
  const bool sampled = texture != Texture2D::WhiteTexture();
  // Goes by whole triangles; one or two indices left at the end are ignored. Indices 4, 5, 6, 6,
  // 7, 4 are recognised as a quad at their first triangle, whose four vertices are moved once; the
  // second triangle then uses the moved vertices through the same indices.
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
    // A quad as VertexStream::AddQuad makes it: (a, b, c) then (c, d, a).
    if (sampled && i + 5 < idx.size() && idx[i + 3] == idx[i + 2] && idx[i + 5] == idx[i] && idx[i + 1] == idx[i] + 1 &&
        idx[i + 2] == idx[i] + 2 && idx[i + 4] == idx[i] + 3 && idx[i] + 3 < count)
      SnapQuad(base + idx[i], *texture);
    // A triangle naming a vertex the mesh lacks is bad data: it is left out, not read out of bounds.
    if (idx[i] >= count || idx[i + 1] >= count || idx[i + 2] >= count) continue;
    batch.Indices.insert(batch.Indices.end(), {base + idx[i], base + idx[i + 1], base + idx[i + 2]});
  }
}

// Works on a copy and writes back only X and Y, so uv and colour stay as the mesh gave them. The
// caller has checked that four vertices follow from `first`.
void GlRenderer::SnapQuad(std::size_t first, const Texture2D& texture) {
  // The software renderer's own move, on its own coordinates (rows from the top).
  Vertex* v = &m_Vertices[first];
  RasterVertex quad[4];
  for (int i = 0; i < 4; ++i) quad[i] = {v[i].X, v[i].Y, ColorF::White(), v[i].U, v[i].V};
  if (!Rasterizer::SnapToPixels(quad, &texture)) return;
  for (int i = 0; i < 4; ++i) {
    v[i].X = quad[i].X;
    v[i].Y = quad[i].Y;
  }
}

// Gives the device's name for a texture, uploading what is out of date, or 0 when it is too large.
// The cache is keyed by address and holds only a weak reference, so it does not keep a texture
// alive. Needs the context current, and leaves an uploaded texture bound.
unsigned GlRenderer::TextureName(const std::shared_ptr<Texture2D>& texture) {
  auto [it, fresh] = m_Textures.try_emplace(texture.get());
  DeviceTexture& entry = it->second;
  if (!fresh && entry.Owner.lock() != texture) {
    // Another texture at a freed one's address: nothing of the old one applies.
    glDeleteTextures(1, &entry.Name);
    entry = {};
    fresh = true;
  }
  // A refusal stands while the size is the same, which keeps the error to one line; after a resize
  // the texture is judged again.
  if (entry.Refused && entry.Width == texture->Width() && entry.Height == texture->Height()) return 0;
  if (texture->Width() > m_MaxTextureSize || texture->Height() > m_MaxTextureSize) {
    if (!entry.Refused)
      Log::Error(fmt::format("GlRenderer: texture '{0}' is {1} x {2}, larger than this device's {3} x {3}; its graphics show the "
                             "missing-picture checker",
                             texture->Name(), texture->Width(), texture->Height(), m_MaxTextureSize));
    // A texture that was uploaded while small enough and has since grown past the limit gives up
    // its device copy.
    if (entry.Name) glDeleteTextures(1, &entry.Name);
    entry = {texture, 0, texture->Version(), texture->Width(), texture->Height(), true};
    return 0;
  }
  if (!fresh && !entry.Refused && entry.Version == texture->Version()) return entry.Name;

  // Name 0 covers both a new entry and one refused before: neither has storage yet, so the whole
  // picture goes up.
  const bool sizeChanged = entry.Name == 0 || entry.Width != texture->Width() || entry.Height != texture->Height();
  const Texture2D::Region region =
      sizeChanged ? Texture2D::Region{0, 0, texture->Width(), texture->Height()} : texture->ChangedSince(entry.Version);
  if (!entry.Name) {
    glGenTextures(1, &entry.Name);
    glBindTexture(GL_TEXTURE_2D, entry.Name);
    // Bilinear and clamped at the edges: the software sampler's rules.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Together with the minifying filter above this keeps to level 0. GL's default minifying
    // filter reads mipmaps, and a texture without them would count as incomplete and sample as
    // black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, entry.Name);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (sizeChanged) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->Width(), texture->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->Pixels().data());
  } else if (!region.Empty()) {
    // Lets GL pick the rectangle out of the full picture. For a 20 x 24 region at (100, 40) in a
    // 1024 wide atlas it starts at pixel 40 * 1024 + 100 = 41060 and steps 1024 pixels a row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texture->Width());
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, region.X);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, region.Y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, region.X, region.Y, region.Width, region.Height, GL_RGBA, GL_UNSIGNED_BYTE,
                    texture->Pixels().data());
    // Unpack settings are context state: left as they are, they would shift the next whole-picture
    // upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  if (sizeChanged || !region.Empty()) {
    ++m_Stats.TextureUploads;
    // Four bytes a pixel: a 20 x 24 region counts 1920.
    m_Stats.TextureBytesUploaded += static_cast<std::size_t>(region.Width) * static_cast<std::size_t>(region.Height) * 4;
  }
  entry.Owner = texture;
  entry.Version = texture->Version();
  entry.Width = texture->Width();
  entry.Height = texture->Height();
  entry.Refused = false;
  return entry.Name;
}

// Draws what BuildBatches left. Everything up to the uploads may bind objects freely; the draw
// state is set only after them.
void GlRenderer::SubmitBatches() {
  EnsureDevice();
  Device& d = *m_Device;
  // Statistics cover this submit alone, so a frame without a size reports zeros.
  m_Stats = {};
  // Textures whose owners let them go.
  for (auto it = m_Textures.begin(); it != m_Textures.end();) {
    // This frame's batches hold their textures strongly, so none of those can have expired here.
    if (it->second.Owner.expired()) {
      glDeleteTextures(1, &it->second.Name);
      it = m_Textures.erase(it);
    } else {
      ++it;
    }
  }
  if (m_Width == 0 || m_Height == 0) return;
  if (d.FramebufferWidth != m_Width || d.FramebufferHeight != m_Height) {
    glBindRenderbuffer(GL_RENDERBUFFER, d.Colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_Width, m_Height);
    glBindFramebuffer(GL_FRAMEBUFFER, d.Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.Colour);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
      throw std::runtime_error(fmt::format("GlRenderer: a {0} x {1} framebuffer is incomplete (status 0x{2:04x})", m_Width,
                                           m_Height, static_cast<unsigned>(status)));
    // Recorded only after the completeness check, so a size that failed is tried again at the next
    // frame.
    d.FramebufferWidth = m_Width;
    d.FramebufferHeight = m_Height;
  }

  // Uploads first, so that no draw waits on a texture copy between batches.
  std::vector<GLuint> names;
  names.reserve(m_BatchCount);
  for (std::size_t i = 0; i < m_BatchCount; ++i) {
    const Batch& batch = m_Batches[i];
    // names runs parallel to the batches and must get exactly one entry per batch, as the draw
    // loop indexes it with the batch's number.
    GLuint name = TextureName(batch.Texture);
    if (!name) {
      if (!m_Refused) m_Refused = Texture2D::Placeholder("refused texture");
      name = TextureName(m_Refused);
    }
    names.push_back(name);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, d.Framebuffer);
  glViewport(0, 0, m_Width, m_Height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // glClear obeys the scissor test, so a rectangle left on would clear only part of the frame.
  glDisable(GL_SCISSOR_TEST);
  const Rgba8 clear = SoftwareRenderer::kClearColor;
  glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // An empty UI still gets its cleared frame.
  if (m_BatchCount == 0) return;

  // Straight alpha as the rasteriser blends: rgb = src * a + dst * (1 - a), alpha = a + dst.a * (1 - a).
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha has its own source factor of ONE: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. Using
  // GL_SRC_ALPHA for it as well would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  Device::Buffers& buffers = d.Ring[d.Next];
  d.Next = (d.Next + 1) % kBufferRing;
  // Bound before the uploads, since binding the index buffer below writes into whichever vertex
  // array is current.
  glBindVertexArray(buffers.VertexArray);
  const std::size_t vertexBytes = m_Vertices.size() * sizeof(Vertex), indexBytes = m_Indices.size() * sizeof(std::uint32_t);
  // A store is made only when the frame outgrows it (twice the size, so that
  // growth is rare); otherwise the frame's data is copied into it.
  auto upload = [](GLenum target, GLuint buffer, std::size_t& capacity, std::size_t bytes, const void* data) {
    glBindBuffer(target, buffer);
    if (bytes > capacity) {
      // With a capacity of 1000, a need of 1100 bytes makes 2000, while a need of 5000 makes
      // exactly 5000.
      capacity = std::max(bytes, capacity * 2);
      glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
  };
  upload(GL_ARRAY_BUFFER, buffers.VertexBuffer, buffers.VertexCapacity, vertexBytes, m_Vertices.data());
  upload(GL_ELEMENT_ARRAY_BUFFER, buffers.IndexBuffer, buffers.IndexCapacity, indexBytes, m_Indices.data());

  glActiveTexture(GL_TEXTURE0);
  const Device::Program* current = nullptr;
  for (std::size_t i = 0; i < m_BatchCount; ++i) {
    const Batch& batch = m_Batches[i];
    // Happens when all of a batch's triangles named missing vertices and were left out.
    if (batch.IndexCount == 0) continue;
    const Device::Program& program = d.Programs[batch.Kind == ShaderKind::Gray ? 1 : 0];
    // uScreen and uTexture are the same for the whole frame, so they are set only on a change of
    // program.
    if (&program != current) {
      glUseProgram(program.Name);
      glUniform2f(program.Screen, static_cast<float>(m_Width), static_cast<float>(m_Height));
      glUniform1i(program.Texture, 0);
      current = &program;
    }
    // Set per batch, not per program, as two grey batches in a row may differ in nothing but their
    // weights.
    if (program.ColorDot >= 0) glUniform4f(program.ColorDot, batch.ColorDot.r, batch.ColorDot.g, batch.ColorDot.b, 1);
    glBindTexture(GL_TEXTURE_2D, names[i]);
    if (batch.Clip) {
      glEnable(GL_SCISSOR_TEST);
      // GL wants a corner and a size: 10, 20 to 110, 70 becomes 10, 20, 100, 50. Y0 needs no flip
      // because framebuffer row 0 is the screen's top.
      glScissor(batch.Clip->X0, batch.Clip->Y0, batch.Clip->X1 - batch.Clip->X0, batch.Clip->Y1 - batch.Clip->Y0);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // The offset into the index buffer is in bytes: FirstIndex 6 gives 24.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.IndexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(batch.FirstIndex) * sizeof(std::uint32_t)));
    ++m_Stats.DrawCalls;
  }
  glBindVertexArray(0);
  // Switched off for what follows, as PresentTo's blit is also cut by the scissor.
  glDisable(GL_SCISSOR_TEST);
  // One check a frame: a fault here is ours (a bad call), said once per kind.
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    // Static, so a given error code is logged once per process, whichever renderer meets it first.
    static std::set<GLenum> reported;
    if (reported.insert(error).second)
      Log::Error(fmt::format("GlRenderer: GL error 0x{0:04x} in a frame of {1} draw calls", static_cast<unsigned>(error),
                             m_Stats.DrawCalls));
  }
  m_Stats.Vertices = m_Vertices.size();
  m_Stats.Indices = m_Indices.size();
  // Drawn: the frame holds its textures no longer than their owners do.
  for (std::size_t i = 0; i < m_BatchCount; ++i) m_Batches[i].Texture.reset();
}

// The reference is to the renderer's own m_Frame: the next Render overwrites it, so a caller who
// wants to keep a picture must copy it. Reading back makes the CPU wait for the device to finish
// the frame.
const Texture2D& GlRenderer::Render(int display) {
  Draw(display);
  if (m_Frame.Width() != m_Width || m_Frame.Height() != m_Height) m_Frame.Resize(m_Width, m_Height);
  if (m_Width == 0 || m_Height == 0) return m_Frame;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Device->Framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Row 0 is the top row already (see the vertex shader): a picture's order.
  glReadPixels(0, 0, m_Width, m_Height, GL_RGBA, GL_UNSIGNED_BYTE, m_Frame.MutablePixels().data());
  return m_Frame;
}

// Copies the frame last submitted and does not make the context current itself. The flipped target
// rows put frame row 0 on the window's top row: at height 600, on row 599. A minimised window's
// zero size is skipped.
void GlRenderer::PresentTo(int width, int height) {
  if (!m_Device || m_Width == 0 || m_Height == 0 || width <= 0 || height <= 0) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Device->Framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The frame's row 0 is the top; a window's is the bottom.
  glBlitFramebuffer(0, 0, m_Width, m_Height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                    width == m_Width && height == m_Height ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlRenderer::Finish() {
  // glFinish waits on the current context, so it has to be this one.
  m_Context->MakeCurrent();
  glFinish();
}
