// The sample module's chat screen end to end: the shell's embedded default
// run leaves a screenshot of it, and the real module, loaded from its bytes
// into an engine over the build's app folder, answers drags and clicks.
#include <gtest/gtest.h>

#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork, execv, chdir

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/android_callback_event.h"
#include "bridge/b2h_event_lib.h"
#include "core/log.h"
#include "core/utf.h"
#include "engine/engine.h"
#include "engine/hot_update_runtime.h"
#include "engine/present/frame_output.h"
#include "engine/present/gl_renderer.h"
#include "engine/render/png_codec.h"
#include "engine/present/software_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/render/font.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "richtext/chat_text.h"
#include "tests/engine/present/renderer_parity.h"
#include "widgets/virtual_list.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the pixels of `picture` inside [x0, x1) x [y0, y1) (rows from the
// top, as the picture stores them) that `match` accepts.
int Count(const Texture2D& picture, int x0, int y0, int x1, int y1, const std::function<bool(Rgba8)>& match) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (match(picture.GetPixel(x, y))) ++n;
  return n;
}

TEST(ChatScreen, TheDefaultRunLeavesAScreenshotOfTheChat) {
  const fs::path dir = fs::temp_directory_path() / ("chat-screen-test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir / "output.txt";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // No --screenshot: the embedded default writes one in the current folder.
    if (chdir(dir.c_str()) != 0 || !freopen(log.c_str(), "w", stdout)) _exit(126);
    execl(SHELL_EXE, SHELL_EXE, "--quit-after", "0.3", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const fs::path shot = fs::canonical(dir) / "shell-screenshot.png";
  EXPECT_NE(output.find("[info] screenshot written to " + shot.string()), std::string::npos) << output;
  EXPECT_NE(output.find("[info] goodbye from the sample module"), std::string::npos) << output;
  EXPECT_NE(output.find("module verified"), std::string::npos) << "the signed module still verifies\n" << output;

  auto picture = PngCodec::Decode(ReadBytes(shot), shot.string());
  ASSERT_EQ(picture->Width(), 1280);
  ASSERT_EQ(picture->Height(), 720);
  // The title: gold glyphs on the header bar, with their dark outline.
  EXPECT_GT(Count(*picture, 300, 12, 980, 76, [](Rgba8 p) { return p.r > 220 && p.g > 170 && p.b < 140; }), 800);
  EXPECT_GT(Count(*picture, 300, 12, 980, 76, [](Rgba8 p) { return p.r > 120 && p.r < 190 && p.g < 90 && p.b < 40; }), 300);
  // The vertical side label: a glyph in each of its four cells, one column.
  for (int row = 0; row < 4; ++row)
    EXPECT_GT(Count(*picture, 14, 318 + 42 * row, 58, 352 + 42 * row, [](Rgba8 p) { return p.b > 200 && p.r > 150; }), 30) << "cell " << row;
  // The list: the first cells' bubbles, and light glyphs on them.
  const auto bubble = [](Rgba8 p) { return p.r == 36 && p.g == 41 && p.b == 56; };
  EXPECT_GT(Count(*picture, 104, 180, 888, 520, bubble), 100000);
  EXPECT_GT(Count(*picture, 160, 180, 888, 520, [](Rgba8 p) { return p.r > 200 && p.g > 200 && p.b > 200; }), 2000);
  // Emoji from the sprite sheet: the yellow of a face in the first cell.
  EXPECT_GT(Count(*picture, 160, 176, 888, 244, [](Rgba8 p) { return p.r > 230 && p.g > 180 && p.g < 220 && p.b < 90; }), 100);
  fs::remove_all(dir);
}

// The real module in this process, over the build's packaged app.
class ModuleScreen : public ::testing::Test {
 protected:
  static constexpr double kDt = 1.0 / 60;

  void SetUp() override {
    EngineConfig config;
    config.ResourcesPath = SHELL_BINARY_DIR "/app/Resources";
    engine = std::make_unique<Engine>(config);
    previousFont = Font::Default();
    Font::SetDefault(FrameOutput::LoadAppFont());
    module = HotUpdateRuntime::LoadModule(ReadBytes(SHELL_BINARY_DIR "/app/StreamingAssets/Hotfix.dll"));
    Call("Start");
    engine->Tick(kDt);
    engine->Tick(kDt);
    SoftwareRenderer::Current().Render();  // a frame drawn: meshes and link boxes up to date
    list = SceneObject::Find("ChatScreen/ChatList/Content")->GetComponent<VirtualList>();
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    engine.reset();
    Font::SetDefault(previousFont);
  }
  void Call(std::string_view method) {
    auto launch = module->FindType("Launch");
    ASSERT_TRUE(launch);
    module->Invoke(*module->FindMethod(*launch, method));
  }
  // The index each shown cell shows.
  std::set<int> Shown() const {
    std::set<int> shown;
    for (const auto& [cell, index] : list->m_kCurrentActiveIndex)
      if (cell->ActiveSelf()) shown.insert(index);
    return shown;
  }

  std::unique_ptr<Engine> engine;
  std::shared_ptr<const Font> previousFont;
  std::shared_ptr<LoadedModule> module;
  std::shared_ptr<VirtualList> list;
};

TEST_F(ModuleScreen, TheGpuDrawsTheChatAsTheSoftwareRendererDoesInAFewDrawCalls) {
  std::unique_ptr<GlRenderer> gl;
  try {
    gl = GlRenderer::CreateHeadless();
  } catch (const std::exception& e) {
#if defined(__aarch64__)
    GTEST_SKIP() << "aarch64 (run under qemu-user here): " << e.what();
#else
    FAIL() << e.what() << " (scripts/setup.sh installs Mesa's EGL and llvmpipe)";
#endif
  }
  const Texture2D& gpu = gl->Render();
  const RenderStats stats = gl->Stats();
  const auto agree = RenderersAgree(SoftwareRenderer::Current().Render(), gpu, "chat_screen");
  std::printf("%s; %d draw calls, %zu vertices\n", agree.message(), stats.DrawCalls, stats.Vertices);
  EXPECT_TRUE(agree);
  EXPECT_LE(stats.DrawCalls, 12) << "the whole screen: the atlas, the emoji sheet and the clipped list between them";
  EXPECT_EQ(SoftwareRenderer::Current().Stats().Vertices, stats.Vertices) << "the same meshes";
  gl->Draw();
  EXPECT_EQ(gl->Stats().TextureBytesUploaded, 0u) << "a warm frame uploads nothing";
}

TEST_F(ModuleScreen, ADragOverFramesRebindsCells) {
  ASSERT_EQ(*Shown().begin(), 0);
  int rebinds = 0;
  list->m_kActiveItem.AddListener([&](const std::shared_ptr<SceneObject>&, int) { ++rebinds; });
  auto events = EventSystem::Current();
  Vec2 at{500, 200};
  events->InjectPointerDown(at);
  engine->Tick(kDt);
  for (int i = 0; i < 30; ++i) {
    at.y += 20;  // upwards: later messages come into view
    events->InjectPointerMove(at);
    engine->Tick(kDt);
  }
  events->InjectPointerUp(at);
  engine->Tick(kDt);
  EXPECT_GE(rebinds, 5);
  EXPECT_GE(*Shown().begin(), 5) << "the first messages left the view";
  // Each shown cell holds the message of the index it shows (filtering
  // keeps a message's length).
  std::ifstream in(SHELL_BINARY_DIR "/app/Resources/Chat/messages.json");
  const auto messages = nlohmann::json::parse(in)["messages"];
  for (const auto& [cell, index] : list->m_kCurrentActiveIndex) {
    if (!cell->ActiveSelf()) continue;
    const auto text = cell->FindChild("Text")->GetComponent<ChatText>();
    EXPECT_EQ(text->SourceText().size(), Utf8ToUtf16(messages[static_cast<std::size_t>(index)]["text"].get<std::string>()).size())
        << cell->Name() << " shows " << index;
  }
  const auto content = list->GetComponent<RectTransform>()->AnchoredPosition();
  EXPECT_GT(content.y, 500);
}

TEST_F(ModuleScreen, AMaskedWordIsDrawnAsAsterisks) {
  // The third message's "外挂" is a keyword of the packaged word list.
  std::shared_ptr<ChatText> text;
  for (const auto& [cell, index] : list->m_kCurrentActiveIndex)
    if (index == 2) text = cell->FindChild("Text")->GetComponent<ChatText>();
  ASSERT_TRUE(text);
  const std::size_t at = text->GetText().find(u"这个**太离谱了");
  ASSERT_NE(at, std::u16string::npos) << text->TextUtf8();
  const std::size_t star = at + 2;
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  // The star's glyph quad on the screen, rows from the top.
  const Vec3 a = text->Object().LocalToWorld(text->Mesh().GetVertex(4 * star).position);      // upper-left
  const Vec3 b = text->Object().LocalToWorld(text->Mesh().GetVertex(4 * star + 2).position);  // lower-right
  const int x0 = static_cast<int>(a.x), x1 = static_cast<int>(b.x) + 1;
  const int y0 = frame.Height() - static_cast<int>(a.y) - 1, y1 = frame.Height() - static_cast<int>(b.y);
  ASSERT_LT(x0, x1);
  ASSERT_LT(y0, y1);
  EXPECT_GT(Count(frame, x0, y0, x1, y1, [](Rgba8 p) { return p.r > 150 && p.g > 150 && p.b > 150; }), 4) << "the asterisk is drawn";
}

TEST_F(ModuleScreen, AClickOnALinkReachesTheModule) {
  // The fourth message holds the guild's sign-up link.
  std::shared_ptr<ChatText> text;
  for (const auto& [cell, index] : list->m_kCurrentActiveIndex)
    if (index == 3) text = cell->FindChild("Text")->GetComponent<ChatText>();
  ASSERT_TRUE(text);
  ASSERT_EQ(text->HrefInfos().size(), 1u);
  ASSERT_FALSE(text->HrefInfos()[0].boxes.empty());
  const RectF box = text->HrefInfos()[0].boxes[0];
  // The sender coloured a word before the link: the box still starts at the
  // name's first glyph and spans the name, measured by the generator alone.
  const std::u16string shown = text->GetText();
  const std::size_t name = shown.find(u"[公会战报名]");
  ASSERT_NE(name, std::u16string::npos);
  ASSERT_NE(shown.substr(0, name).find(u"<color="), std::u16string::npos) << "the message carries a sender's colour tag";
  const TextGenerationSettings settings = text->GetGenerationSettings({});
  const float ppu = text->PixelsPerUnit();
  const RectF rect = text->GetRectTransform()->Rect();
  EXPECT_NEAR(box.x, rect.x + TextGenerator::PreferredWidth(shown.substr(0, name), settings) / ppu, 3);
  EXPECT_NEAR(box.width, TextGenerator::PreferredWidth(u"[公会战报名]", settings) / ppu, 3);
  const Vec3 centre = text->Object().LocalToWorld({box.x + box.width / 2, box.y + box.height / 2, 0});
  LogCapture log;
  EventSystem::Current()->InjectPointerClick({centre.x, centre.y});
  engine->Tick(kDt);
  EXPECT_TRUE(log.Contains("chat screen: link [公会战报名] clicked, url=guild/war/signup")) << ::testing::PrintToString(log.Texts());
  log.Clear();
  Call("OnApplicationQuit");
  EXPECT_TRUE(log.Contains("goodbye from the sample module, 1 link clicked")) << ::testing::PrintToString(log.Texts());
}

// The text-size slider: every shown cell lays out again at the new size on
// the next frame (as wide as its text needs now, up to the bubble), and
// its emoji grow with the text.
TEST_F(ModuleScreen, ATextSizeChangeLaysTheShownCellsOutAgain) {
  auto slider = SceneObject::Find("ChatScreen/SidePanel/FontSlider")->GetComponent<Slider>();
  ASSERT_TRUE(slider);
  slider->SetValue(24);
  engine->Tick(kDt);
  int texts = 0, emoji = 0;
  for (const auto& [cell, index] : list->m_kCurrentActiveIndex) {
    if (!cell->ActiveSelf()) continue;
    auto text = cell->FindChild("Text")->GetComponent<ChatText>();
    EXPECT_EQ(text->FontSize(), 24);
    EXPECT_EQ(text->GetRectTransform()->SizeDelta().x, std::min(text->PreferredWidth(), text->TargetWidth())) << index;
    ++texts;
    for (std::size_t k = 0; k < text->ImagesVertexIndex().size(); ++k, ++emoji)
      EXPECT_EQ(text->ImagesPool()[k]->GetRectTransform()->SizeDelta(), (Vec2{30, 30})) << "26 at 21, so 30 at 24";
  }
  EXPECT_GT(texts, 3);
  EXPECT_GT(emoji, 0);
}

TEST_F(ModuleScreen, ATabClickShowsItsChannel) {
  LogCapture log;
  EventSystem::Current()->InjectPointerClick({96 + 160 + 80, 596});  // the second tab: the guild's
  engine->Tick(kDt);
  EXPECT_TRUE(log.ContainsSubstring("chat screen: tab guild, ")) << ::testing::PrintToString(log.Texts());
  const auto count = list->DataCount();
  EXPECT_GT(count, 0);
  EXPECT_LT(count, 3000) << "only the guild's messages";
  for (int i = 0; i < 30; ++i) engine->Tick(kDt);
  const auto name = SceneObject::Find("ChatScreen/ChatList/Content/Cell0/Name")->GetComponent<Text>();
  EXPECT_NE(name->TextUtf8().find("[公会]"), std::string::npos) << name->TextUtf8();
}

TEST_F(ModuleScreen, AnAndroidConnectShowsOnTheNextFrame) {
  const auto status = SceneObject::Find("ChatScreen/SidePanel/AndroidStatus")->GetComponent<Text>();
  LogCapture log;
  B2HEventLib::Broadcast(AndroidCallback_Event::AndroidCallBack_ConnectSuccess, {std::string("wifi")});
  EXPECT_TRUE(log.Contains("chat screen: Android reports AndroidCallBack_ConnectSuccess (wifi)")) << ::testing::PrintToString(log.Texts());
  EXPECT_EQ(status->TextUtf8().find("已连接"), std::string::npos) << "the listener leaves the UI to the frame";
  engine->Tick(kDt);
  EXPECT_EQ(status->TextUtf8(), "已连接 connected\nwifi");
  engine.reset();
  EXPECT_EQ(B2HEventLib::ListenerCount(AndroidCallback_Event::AndroidCallBack_ConnectSuccess), 0u) << "the screen unregistered";
}

}  // namespace
