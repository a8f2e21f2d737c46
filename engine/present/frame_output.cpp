#include "engine/present/frame_output.h"

#include <filesystem>

#include "core/log.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/sdl_window.h"
#include "engine/present/software_renderer.h"
#include "engine/resources.h"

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
  const std::string name = config->is_object() ? config->value("name", std::string("UI")) : "UI";
  if (config->is_object() && config->contains("faces") && (*config)["faces"].is_array())
    for (const auto& face : (*config)["faces"]) {
      if (!face.is_object() || !face.contains("path") || !face["path"].is_string()) {
        Log::Error(res.PathOf(std::string(kFontConfig) + ".json") + ": a face needs a \"path\", got " + face.dump());
        continue;
      }
      std::string path = face["path"].get<std::string>();
      if (!std::filesystem::path(path).is_absolute()) path = res.PathOf(path);
      faces.push_back({path, face.value("index", 0)});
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
