// What the app does with its frames: the app's font from its resources, and
// when screenshots are taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "engine/engine.h"
#include "engine/render/free_type_font.h"
#include "engine/present/frame_output.h"
#include "engine/present/renderer.h"

namespace {

namespace fs = std::filesystem;

// Runs FrameOutput on a resource folder made for each test, to check which font it loads and
// installs and when it writes a screenshot. The constructor only makes the folders; a test first
// puts its configuration there and then calls Start, which points a new engine at them.
// FrameOutput is then driven by hand through AfterFrame and AtQuit, with times the test chooses,
// so nothing waits on a clock.
class AppFrames : public ::testing::Test {
 protected:
  AppFrames() {
    fs::remove_all(dir);
    fs::create_directories(dir / "Config");
    fs::create_directories(dir / "Fonts");
  }
  ~AppFrames() override { fs::remove_all(dir); }
  Engine& Start() {
    EngineConfig config;
    config.ResourcesPath = dir.string();
    engine = std::make_unique<Engine>(config);
    return *engine;
  }

  // Initialised before the constructor's body runs, which already empties and fills this path.
  fs::path dir = fs::temp_directory_path() / ("frame-output-" + std::to_string(::getpid()));
  std::unique_ptr<Engine> engine;
};

TEST_F(AppFrames, TheAppFontComesFromConfigFontWithPathsInsideTheResources) {
  // Borrows a font of the machine, so at least one system face must be installed.
  fs::copy_file(FreeTypeFont::SystemFaces()[0].Path, dir / "Fonts" / "ui.ttf");
  // The second face has a size but no path: it is logged and left out while the first still loads,
  // hence one face and one message.
  std::ofstream(dir / "Config" / "Font.json") << R"({"name": "Game", "faces": [{"path": "Fonts/ui.ttf"}, {"size": 3}]})";
  Start();
  LogCapture log;
  auto font = std::dynamic_pointer_cast<const FreeTypeFont>(FrameOutput::LoadAppFont());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Name(), "Game");
  EXPECT_EQ(font->FaceCount(), 1u);
  EXPECT_TRUE(log.ContainsSubstring("a face needs a \"path\""));
}

TEST_F(AppFrames, WithoutConfigTheSystemFacesServe) {
  Start();
  auto font = std::dynamic_pointer_cast<const FreeTypeFont>(FrameOutput::LoadAppFont());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FaceCount(), FreeTypeFont::SystemFaces().size());
}

TEST_F(AppFrames, DrawingInstallsTheAppFontAsDefaultUntilTheOutputGoes) {
  Start();
  const auto before = Font::Default();
  {
    // The inner scope matters: leaving it destroys the output, and that is what must bring back
    // the very font object held in `before`.
    FrameOutput output({.ScreenshotPath = (dir / "x.png").string(), .ScreenshotAt = std::nullopt});
    EXPECT_NE(dynamic_cast<const FreeTypeFont*>(Font::Default().get()), nullptr);
  }
  EXPECT_EQ(Font::Default(), before);
  FrameOutput quiet({});
  EXPECT_EQ(Font::Default(), before) << "nothing drawn, nothing installed";
}

TEST_F(AppFrames, AScreenshotIsTakenOnceAtItsTimeOrAtQuit) {
  Start();
  const fs::path shot = dir / "at.png";
  {
    FrameOutput output({.ScreenshotPath = shot.string(), .ScreenshotAt = 1.0});
    // 0.5 is before the asked 1.0, so no file yet; 1.2 is the first frame past it and writes one.
    // The file is then deleted, so a second picture at 2 or at quit would show up as a new file.
    EXPECT_TRUE(output.AfterFrame(0.5));
    EXPECT_FALSE(fs::exists(shot));
    output.AfterFrame(1.2);
    EXPECT_TRUE(fs::exists(shot));
    fs::remove(shot);
    output.AfterFrame(2);
    output.AtQuit();
    EXPECT_FALSE(fs::exists(shot)) << "one picture";
  }
  {
    FrameOutput early({.ScreenshotPath = shot.string(), .ScreenshotAt = 10.0});
    early.AfterFrame(0.1);
    early.AtQuit();
    EXPECT_TRUE(fs::exists(shot)) << "quitting before its time still leaves the picture";
  }
  LogCapture log;
  // The folders "no" and "such" do not exist, so the file cannot be created.
  FrameOutput unwritable({.ScreenshotPath = (dir / "no" / "such" / "dir.png").string(), .ScreenshotAt = std::nullopt});
  unwritable.AtQuit();
  EXPECT_TRUE(log.ContainsSubstring("dir.png")) << "logged, not thrown";
}

TEST_F(AppFrames, ScreenshotsAreDrawnByTheRendererAsked) {
  Start();
  const fs::path shot = dir / "gl.png";
  // The temporary output lives until the end of the whole expression, long enough for its
  // renderer's name to be read.
  EXPECT_EQ(FrameOutput({.ScreenshotPath = shot.string(), .ScreenshotAt = std::nullopt}).ActiveRenderer()->Name(), "software")
      << "the reference by default";
  FrameOutput output({.ScreenshotPath = shot.string(), .ScreenshotAt = std::nullopt, .Renderer = RendererKind::Gl});
#if defined(__aarch64__)
  // Asking for GL can leave another renderer active, so the name tells whether a context was had.
  if (output.ActiveRenderer()->Name() != "gl") GTEST_SKIP() << "aarch64 (run under qemu-user here): no headless GL context";
#endif
  ASSERT_EQ(output.ActiveRenderer()->Name(), "gl") << "scripts/setup.sh installs Mesa's EGL and llvmpipe";
  output.AtQuit();
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
