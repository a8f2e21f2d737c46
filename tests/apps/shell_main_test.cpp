// Runs the real shell executable for its pictures: a failed start-up chain
// leaves the launch message box readable on the at-quit screenshot, and
// --window runs under SDL's offscreen driver and, where xvfb-run exists,
// in a real X server.
#include <gtest/gtest.h>

#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork, execvp

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/png_codec.h"
#include "tests/engine/present/renderer_parity.h"

namespace {

namespace fs = std::filesystem;

class ShellPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("shell-render-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs `argv` with extra environment entries; returns the exit status.
  int Run(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
    std::fflush(nullptr);  // or the child would write the parent's buffered output again
    pid_t pid = fork();
    if (pid == 0) {
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      const std::string log = (m_dir / "output.txt").string();
      if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::shared_ptr<Texture2D> Picture(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PngCodec::Decode(bytes, path.string());
  }

  fs::path m_dir;
};

TEST_F(ShellPictures, AFailedStartUpShowsTheMessageBoxReadably) {
  // The build's packaged app, its channel pointed at a port nothing listens on.
  const fs::path app = m_dir / "app";
  fs::copy(fs::path(SHELL_BINARY_DIR) / "app", app, fs::copy_options::recursive);
  const fs::path channel = app / "Resources" / "Config" / "ChannlSetting.json";
  std::ifstream in(channel);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto at = text.find("\"ResServerUrl\"");
  ASSERT_NE(at, std::string::npos);
  const auto open = text.find('"', text.find(':', at) + 1), close = text.find('"', open + 1);
  text.replace(open + 1, close - open - 1, "http://127.0.0.1:9");
  std::ofstream(channel) << text;

  const fs::path shot = m_dir / "shot.png";
  // The chain waits 5 s before it asks the server; it fails at once after.
  EXPECT_EQ(Run({SHELL_EXE, "--app", app.string(), "--data", (m_dir / "data").string(), "--timeout", "5.6",
                 "--screenshot", shot.string()}),
            1);
  auto picture = Picture(shot);
  ASSERT_EQ(picture->Width(), 1280);
  // The message text: white glyph pixels on the box's dark blue, in a band
  // across the box's upper half; the retry button's blue below it.
  int glyphPixels = 0, buttonPixels = 0;
  for (int y = 280; y < 360; ++y)
    for (int x = 380; x < 900; ++x)
      if (const Rgba8 p = picture->GetPixel(x, y); p.r > 200 && p.g > 200 && p.b > 200) ++glyphPixels;
  for (int y = 425; y < 485; ++y)
    for (int x = 545; x < 735; ++x)
      if (const Rgba8 p = picture->GetPixel(x, y); p.b > 200 && p.r < 100) ++buttonPixels;
  EXPECT_GT(glyphPixels, 1500) << "the message is drawn in real glyphs; see " << shot;
  EXPECT_LT(glyphPixels, 20000) << "... not as solid blocks";
  EXPECT_GT(buttonPixels, 5000);
}

TEST_F(ShellPictures, TheWindowRunsUnderTheOffscreenDriver) {
  const fs::path shot = m_dir / "window.png";
  // Launch.Start cannot run within 1 s (the chain waits 5), hence status 1.
  EXPECT_EQ(Run({SHELL_EXE, "--window", "--timeout", "1", "--screenshot", shot.string()}, {"SDL_VIDEODRIVER=offscreen"}), 1);
  EXPECT_EQ(Picture(shot)->Width(), 1280);
  std::ifstream log(m_dir / "output.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("window cannot"), std::string::npos) << text;
#if !defined(__aarch64__)  // under qemu-user llvmpipe may not run; the fallback below is tested everywhere
  EXPECT_NE(text.find("[info] the window draws with OpenGL ES: llvmpipe"), std::string::npos) << "GL by default\n" << text;
#endif
}

TEST_F(ShellPictures, AWindowWithoutGlSaysWhyAndDrawsWithTheSoftwareRenderer) {
  const fs::path shot = m_dir / "window.png";
  EXPECT_EQ(Run({SHELL_EXE, "--window", "--timeout", "1", "--screenshot", shot.string()},
                {"SDL_VIDEODRIVER=offscreen", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"}),
            1);
  std::ifstream log(m_dir / "output.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const auto at = text.find("[warning] the window draws with the software renderer: ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("the window draws", at + 20), std::string::npos) << "one line\n" << text;
  EXPECT_EQ(Picture(shot)->Width(), 1280);
}

TEST_F(ShellPictures, ScreenshotsWithRendererGlAreTheSoftwareRenderersPicture) {
  const fs::path soft = m_dir / "soft.png", gl = m_dir / "gl.png";
  EXPECT_EQ(Run({SHELL_EXE, "--timeout", "1", "--screenshot", soft.string()}), 1);
  EXPECT_EQ(Run({SHELL_EXE, "--timeout", "1", "--renderer", "gl", "--screenshot", gl.string()}), 1);
  std::ifstream log(m_dir / "output.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("software renderer"), std::string::npos) << text;
  EXPECT_TRUE(RenderersAgree(*Picture(soft), *Picture(gl), "shell_start_screen"));
}

TEST_F(ShellPictures, TheWindowRunsInARealXServer) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  // -a takes the first free display from -n on; a start of our own keeps
  // parallel test runs from racing for the same one.
  const std::string first = std::to_string(200 + getpid() % 5000);
  // Its own temporary folder too: xvfb-run exits 5 when it cannot clean
  // up, which a busy shared /tmp can cause after the shell ended well.
  fs::create_directories(m_dir / "tmp");
  const int status = Run({"xvfb-run", "-a", "-n", first, SHELL_EXE, "--window", "--timeout", "1"},
                         {"SDL_VIDEODRIVER=x11", "TMPDIR=" + (m_dir / "tmp").string()});
  std::ifstream log(m_dir / "output.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // xvfb-run itself sometimes fails to remove its folder after the X server
  // quits (status 5, whatever the shell did): then the shell's own summary says.
  const bool cleanupFailed = status == 5 && text.find("xvfb-run: error: problem while cleaning up") != std::string::npos;
  EXPECT_TRUE(status == 1 || (cleanupFailed && text.find("; exit status 1") != std::string::npos)) << status << "\n" << text;
  EXPECT_EQ(text.find("window cannot"), std::string::npos) << text;
#if !defined(__aarch64__)
  EXPECT_NE(text.find("[info] the window draws with OpenGL ES: "), std::string::npos) << text;
#endif
}

}  // namespace
