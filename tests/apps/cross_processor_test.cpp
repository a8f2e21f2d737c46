// This build's programs against a build of the same source for the other
// processor (SHELL_PEER_BUILD_DIR, an x86-64 build beside the aarch64 one):
// what one writes the other reads, and both draw the same picture.

#include <gtest/gtest.h>

#include <sys/wait.h>  // Required for: WEXITSTATUS of std::system

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/render/png_codec.h"
#include "engine/render/texture2d.h"
#include "tests/engine/present/golden.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CrossProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = fs::temp_directory_path() / ("cross-processor-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
  }
  void TearDown() override { fs::remove_all(m_Dir); }

  // Runs `program` with `args` in `cwd` (no argument holds a single quote),
  // stdin from `input`; returns the exit status and leaves stdout in `out`.
  int Run(const std::string& program, const std::vector<std::string>& args, const std::string& input, std::string& out,
          const fs::path& cwd = {}) {
    std::ofstream(m_Dir / "in", std::ios::binary) << input;
    std::string command = cwd.empty() ? "" : "cd '" + cwd.string() + "' && ";
    command += "'" + program + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " <'" + (m_Dir / "in").string() + "' >'" + (m_Dir / "out").string() + "' 2>&1";
    const int raw = std::system(command.c_str());
    out = ReadFile(m_Dir / "out");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  fs::path m_Dir;
};

const std::string kPeerKeywords = SHELL_PEER_BUILD_DIR "/shell-keywords";
const std::string kPeerShell = SHELL_PEER_BUILD_DIR "/shell";

// The automaton file is the same bytes whichever processor wrote it, and
// each processor searches with the other's file as with its own. The words
// reach past the first plane (surrogate pairs), through every pattern form
// and into many nodes, so a width, sign or padding difference would show.
TEST_F(CrossProcessor, AutomatonFileIsTheSameBytesAndLoadsOnBoth) {
  std::string words = "外挂\n代(练|打)\n[fF]uck\n法*功\n(傻|煞)[逼比笔]\n😀笑\n";
  for (int i = 0; i < 3000; ++i) words += "词" + std::to_string(i * 7919 % 100003) + (i % 3 ? "段\n" : "(甲|乙)\n");
  std::ofstream(m_Dir / "words.txt", std::ios::binary) << words;
  const std::string here = (m_Dir / "here.kwa").string(), peer = (m_Dir / "peer.kwa").string();
  std::string out;
  ASSERT_EQ(Run(SHELL_KEYWORDS_EXE, {"build", (m_Dir / "words.txt").string(), "-o", here}, "", out), 0) << out;
  ASSERT_EQ(Run(kPeerKeywords, {"build", (m_Dir / "words.txt").string(), "-o", peer}, "", out), 0) << out;
  const std::string hereBytes = ReadFile(here), peerBytes = ReadFile(peer);
  ASSERT_GT(hereBytes.size(), 10000u);
  ASSERT_EQ(hereBytes.size(), peerBytes.size());
  const auto [a, b] = std::mismatch(hereBytes.begin(), hereBytes.end(), peerBytes.begin());
  EXPECT_TRUE(a == hereBytes.end()) << "the files differ first at byte " << (a - hereBytes.begin());

  const std::string texts = "他开外挂还找人代打\nFuck 法轮功 😀笑死 词7919段 词23757乙 词2甲\n傻比 法功 无事\n";
  const struct {
    const char* Op;
    const char* Shows;  // in the output of every run
  } ops[] = {{"find-all", "外挂"}, {"mask", "****** ******* 词2甲"}};
  for (const auto& [op, shows] : ops) {
    std::string reference, crossed, reversed;
    ASSERT_EQ(Run(kPeerKeywords, {op, "--json", "-a", peer}, texts, reference), 0) << reference;
    ASSERT_EQ(Run(SHELL_KEYWORDS_EXE, {op, "--json", "-a", peer}, texts, crossed), 0) << crossed;
    ASSERT_EQ(Run(kPeerKeywords, {op, "--json", "-a", here}, texts, reversed), 0) << reversed;
    EXPECT_NE(reference.find(shows), std::string::npos) << op << ": " << reference;
    EXPECT_EQ(crossed, reference) << op << " with the other processor's file";
    EXPECT_EQ(reversed, reference) << op << " of the other processor with this one's file";
  }
}

// The embedded default (download, verification, load, the module's chat
// screen) leaves the same screenshot on both processors.
TEST_F(CrossProcessor, EmbeddedDefaultDrawsTheSamePicture) {
  std::vector<std::shared_ptr<Texture2D>> pictures;
  for (const std::string& shell : {kPeerShell, std::string(SHELL_EXE)}) {
    const fs::path run = m_Dir / (pictures.empty() ? "peer" : "here");
    fs::create_directories(run);
    std::string out;
    // Two seconds of frames, so the screen has settled (cells measured, texts
    // fitted) even when the emulated run gets only a few frames a second.
    ASSERT_EQ(Run(shell, {"--quit-after", "2"}, "", out, run), 0) << shell << ":\n" << out;
    EXPECT_NE(out.find("module verified"), std::string::npos) << out;
    const std::string shot = (run / "shell-screenshot.png").string();
    const std::string bytes = ReadFile(shot);
    ASSERT_FALSE(bytes.empty()) << shell << " wrote no screenshot:\n" << out;
    pictures.push_back(PngCodec::Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), shot));
  }
  const Texture2D& peer = *pictures[0];
  const Texture2D& here = *pictures[1];
  ASSERT_EQ(here.Width(), peer.Width());
  ASSERT_EQ(here.Height(), peer.Height());
  int worst = 0;
  double sum = 0;
  const auto p = peer.Pixels(), h = here.Pixels();
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int d[] = {std::abs(p[i].r - h[i].r), std::abs(p[i].g - h[i].g), std::abs(p[i].b - h[i].b), std::abs(p[i].a - h[i].a)};
    for (int v : d) {
      worst = std::max(worst, v);
      sum += v;
    }
  }
  const double mean = sum / (4.0 * static_cast<double>(p.size()));
  const GoldenTolerance tolerance;
  EXPECT_LE(worst, tolerance.MaxChannel) << "largest channel difference between the two processors' screenshots";
  EXPECT_LE(mean, tolerance.MeanChannel) << "mean channel difference between the two processors' screenshots";
}

}  // namespace
