#pragma once
// FrameOutput: what the app does with its frames: nothing (the default),
// screenshots, and a live window. The shell's main makes one from its
// command line and calls it once a frame and once at quit.
//
//   FrameOutput output({.ScreenshotPath = "shot.png", .Window = true});   // after the engine exists
//   while (output.AfterFrame(secondsSinceStart)) engine.Tick(dt);
//   output.AtQuit();                                                     // the at-quit screenshot
//
// When it draws at all (a screenshot or a window), it installs the app's
// default font first, so that texts made from then on show real glyphs:
// the faces listed in the packaged settings file "Config/Font.json"
//   {"name": "UI", "faces": [{"path": "Fonts/ui.ttf", "index": 0}, ...]}
// (a relative path is inside the packaged resources), or, without that
// file, the Debian fonts of FreeTypeFont::SystemFaces(). The previous default
// font is restored when the output is destroyed.
//
// Renderer: Renderer says which draws (RendererKind::Gl or ::Software).
// Unset, a window draws with the GPU and screenshots without a window with
// the software renderer (the reference). Where GL was asked for (or is the
// window's default) and no context can be made, one warning line says why
// and the software renderer draws instead:
//   "the window draws with the software renderer: <reason>"
//   "screenshots are drawn with the software renderer: <reason>"
// With a GL window, screenshots read the window's own frame back.
//
// Screenshots: at ScreenshotAt seconds after start when it is set (or at
// quit if the app quits earlier), otherwise at quit; one picture, PNG, of
// display 0 (the screen), as is the window: canvases and cameras aimed at
// other displays are not in it (SoftwareRenderer::Render(d) draws those). A
// picture that cannot be written is logged, not thrown: the run goes on, and
// ScreenshotFailed() tells the app, so that its exit status can say so.
//
// Main thread only; Engine::Current() must exist for the output's lifetime.

#include <memory>
#include <optional>
#include <string>

#include "engine/present/renderer.h"

class Font;
class GlRenderer;
class SdlWindow;

struct FrameOutputOptions {
  std::optional<std::string> ScreenshotPath;
  std::optional<double> ScreenshotAt;  // seconds after start
  bool Window = false;
  std::optional<RendererKind> Renderer = std::nullopt;  // unset: see above
};

class FrameOutput {
 public:
  // The packaged settings file naming the app's default font.
  static constexpr const char* kFontConfig = "Config/Font";

  explicit FrameOutput(FrameOutputOptions options);
  ~FrameOutput();
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;

  // After a frame: presents it to the window and takes a due screenshot.
  // False once the window was closed (the app should quit), or when a GL
  // window cannot draw any more (its context lost for good; logged).
  bool AfterFrame(double secondsSinceStart);
  void AtQuit();
  // A screenshot was due and could not be written.
  [[nodiscard]] bool ScreenshotFailed() const noexcept { return m_ScreenshotFailed; }

  // The app's default font as the resources configure it.
  [[nodiscard]] static std::shared_ptr<const Font> LoadAppFont();

  // What draws the frames; nullptr when the output draws nothing.
  [[nodiscard]] Renderer* ActiveRenderer() const noexcept { return m_Renderer; }

 private:
  void TakeScreenshot();

  FrameOutputOptions m_Options;
  bool m_Shot = false;
  bool m_ScreenshotFailed = false;
  std::shared_ptr<const Font> m_PreviousFont;
  std::unique_ptr<SdlWindow> m_Window;
  std::unique_ptr<GlRenderer> m_Gl;
  Renderer* m_Renderer = nullptr;
};
