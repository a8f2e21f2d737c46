/*
 * Sends the app's frames to a window, a screenshot file, both or neither. The constructor installs
 * the app's font and settles on a renderer, falling back from OpenGL to software when GL cannot be
 * set up; AfterFrame then serves the window and a timed screenshot, and AtQuit takes a screenshot
 * that is still owed. Both screenshot paths share m_Shot, so at most one picture is attempted per
 * run. m_Renderer does not own what it points to: either the current software renderer or the one
 * held by m_Gl.
 */
#include "engine/present/frame_output.h"

#include <filesystem>
#include <string>
#include <utility>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/present/gl_renderer.h"
#include "engine/present/sdl_window.h"
#include "engine/present/software_renderer.h"
#include "engine/render/free_type_font.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/settings_reader.h"

FrameOutput::FrameOutput(FrameOutputOptions options) : m_Options(std::move(options)) {
  if (!m_Options.ScreenshotPath && !m_Options.Window) return;
  m_PreviousFont = Font::Default();
  Font::SetDefault(LoadAppFont());
  m_Renderer = &SoftwareRenderer::Current();
  if (m_Options.Window) {
    if (m_Options.Renderer.value_or(RendererKind::Gl) == RendererKind::Gl) {
      // A window that cannot open at all is no GL matter: that error goes to the caller.
      std::unique_ptr<SdlWindow> window;
      // m_Window and m_Renderer are assigned last, after everything here that may throw, so a
      // failure leaves the software renderer chosen and m_Window empty for the fallback below.
      try {
        window = std::make_unique<SdlWindow>("shell", Screen::Width(), Screen::Height(), WindowGraphics::Gl);
        m_Gl = std::make_unique<GlRenderer>(window->Context());
        Log::Info("the window draws with OpenGL ES: " + window->Context()->Description());
        m_Window = std::move(window);
        m_Renderer = m_Gl.get();
      } catch (const GlUnavailable& e) {
        Log::Warning(std::string("the window draws with the software renderer: ") + e.what());
      } catch (const std::runtime_error& e) {  // the renderer's: its default shader does not build here
        // No window yet means that SdlWindow itself failed, so a software window is not tried.
        // Otherwise the renderer goes before the window whose context it uses.
        if (!window) throw;
        m_Gl.reset();
        window.reset();
        Log::Warning(std::string("the window draws with the software renderer: ") + e.what());
      }
    }
    if (!m_Window) m_Window = std::make_unique<SdlWindow>("shell", Screen::Width(), Screen::Height());
  } else if (m_Options.Renderer == RendererKind::Gl) {
    // Reached only when GL was asked for by name: an unset Renderer without a window stays with
    // software.
    try {
      m_Gl = GlRenderer::CreateHeadless();
      m_Renderer = m_Gl.get();
    } catch (const std::exception& e) {
      Log::Warning(std::string("screenshots are drawn with the software renderer: ") + e.what());
    }
  }
}

FrameOutput::~FrameOutput() {
  m_Gl.reset();  // its context may be the window's
  m_Window.reset();
  // Null when the constructor returned early and left the default font alone.
  if (m_PreviousFont) Font::SetDefault(m_PreviousFont);
}

std::shared_ptr<const Font> FrameOutput::LoadAppFont() {
  Resources& res = Engine::Current().Res();
  std::optional<nlohmann::json> config;
  try {
    config = res.LoadJson(kFontConfig);
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()) + "; the app's font falls back to the system fonts");
  }
  // Covers both a load that threw and one that came back without a value.
  if (!config) return FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces());
  std::vector<FreeTypeFont::FaceFile> faces;
  const std::string file = res.PathOf(std::string(kFontConfig) + ".json");
  std::string name = "UI";
  try {
    const SettingsReader read(*config, file, "font configuration");
    read.RequireObject(false);
    read.Read("name", name);
    read.ForEach("faces", [&](const SettingsReader& face, std::size_t i) {
      FreeTypeFont::FaceFile entry{"", 0};
      // A face without a path is logged and skipped; the return leaves only this callback, so
      // later faces are still read.
      if (!face.Read("path", entry.Path)) {
        Log::Error(file + ": faces[" + std::to_string(i) + "]: a face needs a \"path\", got " + (*config)["faces"][i].dump());
        return;
      }
      face.Read("index", entry.Index);
      // "Fonts/ui.ttf" is looked up among the packaged resources, while an absolute path is used
      // as it stands.
      if (!std::filesystem::path(entry.Path).is_absolute()) entry.Path = res.PathOf(entry.Path);
      faces.push_back(std::move(entry));
    });
  } catch (const SettingsError& e) {
    Log::Error(std::string(e.what()) + "; the faces read so far serve");
  }
  if (faces.empty()) Log::Error(res.PathOf(std::string(kFontConfig) + ".json") + " lists no face");
  return FreeTypeFont::Load(name, faces);
}

// The screenshot is taken at the first frame at or past its time: with ScreenshotAt 2.0 and frames
// at 1.99 and 2.01, at the second. It comes before the window check because it must also work
// without a window.
bool FrameOutput::AfterFrame(double secondsSinceStart) {
  if (m_Options.ScreenshotPath && m_Options.ScreenshotAt && !m_Shot && secondsSinceStart >= *m_Options.ScreenshotAt)
    TakeScreenshot();
  if (!m_Window) return true;
  // The answer is kept until the end, so the frame is still presented when the window has just
  // been closed.
  const bool open = m_Window->PumpEvents();
  if (!m_Gl) {
    m_Window->Present(SoftwareRenderer::Current().Render());
    return open;
  }
  try {
    m_Window->Present(*m_Gl);
  } catch (const std::exception& e) {
    // A context lost for good: a GL window cannot take software frames, so the run ends as if it were closed.
    Log::Error(std::string("the window cannot draw any more, and closes: ") + e.what());
    return false;
  }
  return open;
}

void FrameOutput::AtQuit() {
  // Also catches a timed screenshot whose moment never came before the app quit.
  if (m_Options.ScreenshotPath && !m_Shot) TakeScreenshot();
}

void FrameOutput::TakeScreenshot() {
  // Set before the attempt, so that a failed write is not tried again on the next frame or at
  // quit.
  m_Shot = true;
  try {
    m_Renderer->Screenshot(*m_Options.ScreenshotPath);
    Log::Info("screenshot written to " + *m_Options.ScreenshotPath);
  } catch (const std::exception& e) {
    m_ScreenshotFailed = true;
    Log::Error(e.what());
  }
}
