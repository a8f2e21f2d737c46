#include "engine/present/frame_output.h"

#include <filesystem>
#include <string>
#include <utility>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/sdl_window.h"
#include "engine/present/software_renderer.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/settings_reader.h"

FrameOutput::FrameOutput(FrameOutputOptions options) : m_Options(std::move(options)) {
  if (!m_Options.ScreenshotPath && !m_Options.Window) return;
  m_PreviousFont = Font::Default();
  Font::SetDefault(LoadAppFont());
  if (m_Options.Window) m_Window = std::make_unique<SdlWindow>("shell", Screen::Width(), Screen::Height());
}

FrameOutput::~FrameOutput() {
  m_Window.reset();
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
      if (!face.Read("path", entry.Path)) {
        Log::Error(file + ": faces[" + std::to_string(i) + "]: a face needs a \"path\", got " + (*config)["faces"][i].dump());
        return;
      }
      face.Read("index", entry.Index);
      if (!std::filesystem::path(entry.Path).is_absolute()) entry.Path = res.PathOf(entry.Path);
      faces.push_back(std::move(entry));
    });
  } catch (const SettingsError& e) {
    Log::Error(std::string(e.what()) + "; the faces read so far serve");
  }
  if (faces.empty()) Log::Error(res.PathOf(std::string(kFontConfig) + ".json") + " lists no face");
  return FreeTypeFont::Load(name, faces);
}

bool FrameOutput::AfterFrame(double secondsSinceStart) {
  if (m_Options.ScreenshotPath && m_Options.ScreenshotAt && !m_Shot && secondsSinceStart >= *m_Options.ScreenshotAt)
    TakeScreenshot();
  if (!m_Window) return true;
  const bool open = m_Window->PumpEvents();
  m_Window->Present(SoftwareRenderer::Current().Render());
  return open;
}

void FrameOutput::AtQuit() {
  if (m_Options.ScreenshotPath && !m_Shot) TakeScreenshot();
}

void FrameOutput::TakeScreenshot() {
  m_Shot = true;
  try {
    SoftwareRenderer::Current().Screenshot(*m_Options.ScreenshotPath);
    Log::Info("screenshot written to " + *m_Options.ScreenshotPath);
  } catch (const std::exception& e) {
    m_ScreenshotFailed = true;
    Log::Error(e.what());
  }
}
