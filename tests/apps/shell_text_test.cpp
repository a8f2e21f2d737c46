// Runs the real shell-text executable: the JSON it prints for each mode, stdin
// input, and a failing text that leaves the others to run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/render/png_codec.h"
#include "tests/engine/present/renderer_parity.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  // -1 marks a run whose shell did not exit normally, so it can match none of the exit codes the
  // tests expect.
  int status = -1;
  std::vector<nlohmann::json> lines;  // stdout, one JSON value per line (when asked for)
  std::string out;
  std::string err;
};

// Binary mode keeps PNG bytes unchanged. A file that cannot be opened reads as an empty string,
// not as an error, so a caller that needs content has to check for it.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellTextTool : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = fs::temp_directory_path() / ("shell-text-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_Dir);
  }
  void TearDown() override { fs::remove_all(m_Dir); }

  // The arguments hold no single quote, so quoting them whole is enough.
  // `env`: NAME=VALUE entries for the tool's environment.
  Result Run(const std::vector<std::string>& args, const std::string& input = "", bool json = true, const std::string& env = "") {
    // The temporary stream is closed at the end of this statement, so the input is complete before
    // the shell opens it. The file is written even for empty input: the redirection below needs it
    // to exist, and the tool then meets end of input at once.
    std::ofstream(m_Dir / "in", std::ios::binary) << input;
    // The whole of `env` becomes one quoted word for the env command, so a call can set one
    // variable.
    std::string command = (env.empty() ? "" : "env '" + env + "' ") + "'" + SHELL_TEXT_EXE + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " <'" + (m_Dir / "in").string() + "' >'" + (m_Dir / "out").string() + "' 2>'" +
               (m_Dir / "err").string() + "'";
    Result r;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; the code has to be taken out before it
    // can be compared with 0, 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(m_Dir / "out");
    std::istringstream out(r.out);
    // With `json` false the loop ends at once and `lines` stays empty. With it true, a line that
    // is not JSON makes parse throw and fails the test, so runs that print plain text must pass
    // false.
    for (std::string line; json && std::getline(out, line);) r.lines.push_back(nlohmann::json::parse(line));
    r.err = ReadFile(m_Dir / "err");
    return r;
  }

  fs::path m_Dir;
};

// nlohmann::json keeps object keys sorted, so the lists compared with this are alphabetical
// whatever order the tool printed them in.
std::vector<std::string> Keys(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(ShellTextTool, ChatJsonHasExactlyTheListedKeys) {
  const Result r = Run({"chat", "--json", "--width", "60", "--font-size", "20",
                        "<quad name=smile size=24 width=1 />ab<href data=\"name=Tomasz color=red\" />cdefgh"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u);
  const nlohmann::json& j = r.lines[0];
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"display", "images", "links"}));
  EXPECT_EQ(j["display"], "<quad name=smile size=24 width=1 />ab<color=red>Tomasz</color>cdefgh");
  const nlohmann::json& link = j["links"].at(0);
  EXPECT_EQ(Keys(link), (std::vector<std::string>{"boxes", "color", "data", "end", "name", "richEnd", "richStart",
                                                  "start"}));
  // "data" keeps the quotes around the attribute's value, while name and color are taken from
  // inside them.
  EXPECT_EQ(link["data"], "\"name=Tomasz color=red\"");
  EXPECT_EQ(link["name"], "Tomasz");
  EXPECT_EQ(link["color"], "red");
  // The offsets fit four vertices per character, with the image counted as one. Image, "a" and "b"
  // put the link at 3 * 4 = 12, and its six letters end at 9 * 4 - 1 = 35. The rich pair also
  // counts the 11 characters of "<color=red>": (3 + 11) * 4 = 56 and 20 * 4 - 1 = 79.
  EXPECT_EQ(link["start"], 12);
  EXPECT_EQ(link["end"], 35);
  EXPECT_EQ(link["richStart"], 56);
  EXPECT_EQ(link["richEnd"], 79);
  // 60 wide: the image alone, then "abToma", then "szcdef": the link wraps.
  EXPECT_EQ(link["boxes"].size(), 2u) << link["boxes"].dump();
  const nlohmann::json& image = j["images"].at(0);
  EXPECT_EQ(Keys(image), (std::vector<std::string>{"end", "name", "richEnd", "size"}));
  EXPECT_EQ(image["name"], "smile");
  EXPECT_EQ(image["size"], 24);
  EXPECT_EQ(image["end"], 3);
  EXPECT_EQ(image["richEnd"], 3);
}

TEST_F(ShellTextTool, FailingTagExitsTwoAndTheOtherTextsGoOn) {
  // No text is given as an argument, so the two lines of stdin are the texts. The first has a size
  // that is not a plain number and prints nothing on stdout; the second still gives its line,
  // which is why one result is expected along with status 2.
  const Result r = Run({"chat", "--json"}, "x<quad name=a size=24% width=1 />\n<href data=name=Al x />\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("24%"), std::string::npos) << r.err;
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0]["display"], "Al");
  EXPECT_TRUE(r.lines[0]["links"][0]["color"].is_null());
}

TEST_F(ShellTextTool, OutlineAndVerticalPrintGlyphsAndMesh) {
  Result r = Run({"outline", "--json", "--offset", "2,1", "ab"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(Keys(r.lines[0]), (std::vector<std::string>{"glyphs", "mesh"}));
  EXPECT_EQ(r.lines[0]["glyphs"].size(), 8u);
  EXPECT_EQ(r.lines[0]["glyphs"][0], (nlohmann::json{-200.0, 100.0}));
  // Nine layers of the 8 glyph vertices. Entry 0 is the first corner moved by the offset, (-200 +
  // 2, 100 + 1), in black; entry 32 comes after four layers and is the same corner unmoved, in
  // white.
  ASSERT_EQ(r.lines[0]["mesh"].size(), 72u);
  EXPECT_EQ(r.lines[0]["mesh"][0], (nlohmann::json{-198.0, 101.0, 0, 0, 0, 255})) << "first copy: (+X, +Y)";
  EXPECT_EQ(r.lines[0]["mesh"][32], (nlohmann::json{-200.0, 100.0, 255, 255, 255, 255})) << "the glyph";

  r = Run({"vertical", "--json", "--width", "100", "--height", "60"}, "ab\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines[0]["mesh"].size(), 8u) << "no outline without --offset";
  // Cells of 20 from (40, 20): "a" centred at (40, 20), "b" at (40, 0).
  EXPECT_EQ(r.lines[0]["mesh"][4], (nlohmann::json{35.0, 10.0, 255, 255, 255, 255}));
}

TEST_F(ShellTextTool, PngDrawsEachTextIntoItsOwnFile) {
  const std::string file = (m_Dir / "shot.png").string();
  const Result r = Run({"outline", "--json", "--png", file, "--width", "100", "--height", "30", "ab", "cd"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"shot.png", "shot-2.png"}) {
    const std::string png = ReadFile(m_Dir / name);
    ASSERT_GT(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    // PNG stores the size as big-endian 32-bit numbers, the width at byte 16 and the height at
    // byte 20, after the signature and the IHDR chunk's length and type. Each char goes through
    // uint8_t first because a negative char would be sign-extended and spoil the higher bytes.
    auto be32 = [&](std::size_t at) {
      return (unsigned(std::uint8_t(png[at])) << 24) | (unsigned(std::uint8_t(png[at + 1])) << 16) |
             (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 132u) << "the element and a 16-pixel margin on each side";
    EXPECT_EQ(be32(20), 62u);
  }
}

TEST_F(ShellTextTool, RendererGlDrawsThePictureTheSoftwareRendererDraws) {
  const std::string text = "网络 <color=#ffb040>please check</color> ✓";
  const fs::path soft = m_Dir / "soft.png", gl = m_Dir / "gl.png", fallback = m_Dir / "fallback.png";
  ASSERT_EQ(Run({"chat", "--png", soft.string(), text}, "", false).status, 0);
  const Result r = Run({"chat", "--png", gl.string(), "--renderer", "gl", text}, "", false);
  ASSERT_EQ(r.status, 0) << r.err;
  // The fallback exits with 0 as well, so the absent message is what shows that OpenGL drew this
  // picture.
  EXPECT_EQ(r.err.find("software renderer"), std::string::npos) << r.err;
  auto decode = [](const fs::path& p) {
    const std::string bytes = ReadFile(p);
    return PngCodec::Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), p.string());
  };
  EXPECT_TRUE(RenderersAgree(*decode(soft), *decode(gl), "shell_text_chat"));

  // No EGL vendor at all: one line says why, and the software renderer draws.
  const Result none = Run({"chat", "--png", fallback.string(), "--renderer", "gl", text}, "", false,
                          "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.err.find("[warning] the pictures are drawn with the software renderer: no headless OpenGL ES 3 context"),
            std::string::npos)
      << none.err;
  // Byte equality is fair here because the same renderer drew both; the OpenGL picture above goes
  // through RenderersAgree instead.
  EXPECT_EQ(ReadFile(fallback), ReadFile(soft));
}

TEST_F(ShellTextTool, PngFolderIsCheckedFirstAndAFailedPictureFailsTheRun) {
  // A folder that is not there: refused before any text runs, with the reason.
  Result r = Run({"chat", "--json", "--png", (m_Dir / "missing" / "shot.png").string(), "ab"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  // Empty stdout shows that the text "ab" was not printed before the folder was checked.
  EXPECT_TRUE(r.out.empty()) << r.out;
  // The second picture's name is a folder: the first text is drawn, the
  // second fails when its picture is written, and the run says so.
  fs::create_directories(m_Dir / "shot-2.png");
  r = Run({"chat", "--json", "--png", (m_Dir / "shot.png").string(), "ab", "cd"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("shot-2.png"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(m_Dir / "shot.png"));
}

// Each finding with its kind and its position; exit 1 when a text has one.
TEST_F(ShellTextTool, LintReportsWhatTheMarkupLeavesAndWhere) {
  Result r = Run({"lint", "--json", "x <href data=name=Tom x", "<quad name=a size=9% width=1 /><href data=id=1 x />",
                  "<href data=\"name=a color=bluish\" />", "fine <href data=\"name=a color=red\" />"});
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(r.lines.size(), 4u);
  auto found = [&](std::size_t text) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& f : r.lines[text]["findings"]) out.emplace_back(f["kind"], f["position"]);
    return out;
  };
  using Found = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(found(0), (Found{{"tag left as text", 2}}));
  // Positions are offsets into the text, counted from 0: the image tag is 31 characters long, so
  // the link after it starts at 31.
  EXPECT_EQ(found(1), (Found{{"bad image size", 0}, {"link without name", 31}}));
  EXPECT_EQ(found(2), (Found{{"unreadable colour", 0}}));
  EXPECT_EQ(found(3), Found{});
  EXPECT_NE(r.lines[2]["findings"][0]["message"].get<std::string>().find("bluish"), std::string::npos);

  r = Run({"lint", "plain text"}, "", false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok: plain text\n");
}

TEST_F(ShellTextTool, BadArgumentsExitTwo) {
  // An empty command line, an unknown mode, options the mode does not take, malformed or
  // out-of-range values, and a renderer that is unknown or given without --png. A failing text
  // also exits with 2, so the usage text on stderr is checked too.
  for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                {"draw"},
                                                                {"chat", "--offset", "1,1"},
                                                                {"outline", "--offset", "1"},
                                                                {"chat", "--font-size", "0"},
                                                                {"chat", "--width", "-5"},
                                                                {"lint", "--width", "5"},
                                                                {"chat", "--renderer", "gl", "x"},
                                                                {"chat", "--png", "x.png", "--renderer", "vulkan", "x"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
}

TEST_F(ShellTextTool, HelpGivesTheDefaultsAndVersionTheVersion) {
  Result r = Run({"--help"}, "", false);
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"usage: shell-text chat", "(default 1250)", "(default 400)", "(default 200)", "(default 20)",
                           "(default 1,1", "#5C667A", "lint"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
  r = Run({"--version"}, "", false);
  EXPECT_EQ(r.status, 0);
  // rfind with start 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("shell-text ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find('.'), std::string::npos) << r.out;
}

}  // namespace
