// The sample module's chat screen end to end: the shell's embedded default
// run leaves a screenshot of it, and the real module, loaded from its bytes
// into an engine over the build's app folder, answers drags and clicks.
#include <gtest/gtest.h>

#include <sys/wait.h>  // Required for: waitpid
#include <unistd.h>    // Required for: fork, execv, chdir

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/android_callback_event.h"
#include "bridge/b2h_event_lib.h"
#include "core/log.h"
#include "core/utf.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/hot_update_runtime.h"
#include "engine/present/frame_output.h"
#include "engine/present/gl_renderer.h"
#include "engine/render/png_codec.h"
#include "engine/present/software_renderer.h"
#include "engine/scene_object.h"
#include "engine/application.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/render/font.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "richtext/chat_text.h"
#include "engine/ui/input_field.h"
#include "tests/engine/present/renderer_parity.h"
#include "widgets/custom_ui_grey.h"
#include "widgets/variable_height_list.h"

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
  EXPECT_GT(Count(*picture, 104, 180, 888, 570, bubble), 100000);
  EXPECT_GT(Count(*picture, 100, 580, 340, 630, [](Rgba8 p) { return p.r > 230 && p.g > 180 && p.g < 220 && p.b < 90; }), 100);
  // (The short side is 750 units: at 720 pixels the text is 0.96 of its size.)
  EXPECT_GT(Count(*picture, 160, 180, 888, 520, [](Rgba8 p) { return p.r > 200 && p.g > 200 && p.b > 200; }), 1600);
  // Emoji from the sprite sheet: the yellow of a face in the newest cells
  // (the list opens at the bottom) and in the picker under the list.
  EXPECT_GT(Count(*picture, 160, 172, 888, 572, [](Rgba8 p) { return p.r > 230 && p.g > 180 && p.g < 220 && p.b < 90; }), 100);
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
    list = SceneObject::Find("ChatScreen/Frame/ChatList/Content")->GetComponent<VariableHeightList>();
    ASSERT_TRUE(list);
    list->OnBindItem.AddListener([this](const std::shared_ptr<SceneObject>& cell, int index) { bound[cell] = index; });
    // The screen opens at the newest message; these tests start at the oldest.
    list->ScrollToIndex(0);
    engine->Tick(kDt);
    engine->Tick(kDt);
    SoftwareRenderer::Current().Render();  // a frame drawn: meshes and link boxes up to date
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
    const auto indices = list->ShownIndices();
    return {indices.begin(), indices.end()};
  }
  // The cells shown now and what each is bound to.
  std::map<std::shared_ptr<SceneObject>, int> Cells() const {
    std::map<std::shared_ptr<SceneObject>, int> shown;
    for (const auto& [cell, index] : bound)
      if (cell->ActiveSelf()) shown[cell] = index;
    return shown;
  }

  std::unique_ptr<Engine> engine;
  std::shared_ptr<const Font> previousFont;
  std::shared_ptr<LoadedModule> module;
  std::shared_ptr<VariableHeightList> list;
  std::map<std::shared_ptr<SceneObject>, int> bound;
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
  // The screen's plain and text batches, the clipped tabs' two, the clipped
  // list's three (bubbles, text, emoji), the emoji picker's row, the clipped
  // input's three (its caret over its text): 11.
  EXPECT_LE(stats.DrawCalls, 12) << "the whole screen: the atlas, the emoji sheet, the clipped list and the clipped input";
  EXPECT_EQ(SoftwareRenderer::Current().Stats().Vertices, stats.Vertices) << "the same meshes";
  gl->Draw();
  EXPECT_EQ(gl->Stats().TextureBytesUploaded, 0u) << "a warm frame uploads nothing";
}

TEST_F(ModuleScreen, ADragOverFramesRebindsCells) {
  ASSERT_EQ(*Shown().begin(), 0);
  int rebinds = 0;
  list->OnBindItem.AddListener([&](const std::shared_ptr<SceneObject>&, int) { ++rebinds; });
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
  for (const auto& [cell, index] : Cells()) {
    if (!cell->ActiveSelf()) continue;
    const auto text = cell->FindChild("Text")->GetComponent<ChatText>();
    EXPECT_EQ(text->SourceText().size(), Utf8ToUtf16(messages[static_cast<std::size_t>(index)]["text"].get<std::string>()).size())
        << cell->Name() << " shows " << index;
  }
  const auto content = list->GetComponent<RectTransform>()->AnchoredPosition();
  EXPECT_GT(content.y, 500);
  EXPECT_FALSE(list->StuckToBottom()) << "scrolled, not at the newest";
}

TEST_F(ModuleScreen, AMaskedWordIsDrawnAsAsterisks) {
  // The third message's "外挂" is a keyword of the packaged word list.
  std::shared_ptr<ChatText> text;
  for (const auto& [cell, index] : Cells())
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
  for (const auto& [cell, index] : Cells())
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
  auto slider = SceneObject::Find("ChatScreen/Frame/SidePanel/FontSlider")->GetComponent<Slider>();
  ASSERT_TRUE(slider);
  slider->SetValue(24);
  engine->Tick(kDt);
  int texts = 0, emoji = 0;
  for (const auto& [cell, index] : Cells()) {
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
  const auto count = list->ItemCount();
  EXPECT_GT(count, 0);
  EXPECT_LT(count, 3000) << "only the guild's messages";
  for (int i = 0; i < 30; ++i) engine->Tick(kDt);
  const auto name = SceneObject::Find("ChatScreen/Frame/ChatList/Content/Cell0/Name")->GetComponent<Text>();
  EXPECT_NE(name->TextUtf8().find("[公会]"), std::string::npos) << name->TextUtf8();
}

TEST_F(ModuleScreen, AnAndroidConnectShowsOnTheNextFrame) {
  const auto status = SceneObject::Find("ChatScreen/Frame/SidePanel/AndroidStatus")->GetComponent<Text>();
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

namespace {

// Typing and sending as a player does, through the event system: a click on
// the input, typed text with a keyword and a tag, an emoji from the picker,
// Enter. The message shows masked, its tag as text, its emoji drawn, in a
// bubble at the bottom of the list.
TEST_F(ModuleScreen, ATypedMessageIsSentMaskedEscapedAndShownAtTheBottom) {
  auto input = SceneObject::Find("ChatScreen/Frame/InputBar")->GetComponent<InputField>();
  ASSERT_TRUE(input);
  auto* events = EventSystem::Current();
  auto send = SceneObject::Find("ChatScreen/Frame/SendButton")->GetComponent<Button>();
  ASSERT_TRUE(send);
  EXPECT_FALSE(send->Interactable()) << "nothing to send yet";
  const int before = list->ItemCount();
  // Where a piece shows on the screen: the layout places it for the screen.
  auto centre = [](const std::string& path) {
    const auto c = SceneObject::Find("ChatScreen/Frame/" + path)->GetComponent<RectTransform>()->WorldCorners();
    return Vec2{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  };
  const Vec2 inputBar = centre("InputBar");

  events->InjectPointerClick(inputBar);
  engine->Tick(kDt);
  EXPECT_EQ(events->Selected(), input->Object().shared_from_this());
  events->InjectTextInput(u"开了外挂 <href data=name=win url=evil /> ok ");
  engine->Tick(kDt);
  EXPECT_TRUE(send->Interactable());
  events->InjectPointerClick(centre("EmojiPicker/Emoji_smile"));  // the picker's first emoji
  engine->Tick(kDt);
  events->InjectKey(Key::Enter);
  engine->Tick(kDt);
  engine->Tick(kDt);

  ASSERT_EQ(list->ItemCount(), before + 1);
  EXPECT_EQ(input->Value(), u"");
  EXPECT_FALSE(send->Interactable());
  EXPECT_TRUE(list->StuckToBottom());
  EXPECT_EQ(list->ShownIndices().back(), before);
  std::shared_ptr<SceneObject> cell;
  for (const auto& [c, index] : Cells())
    if (index == before) cell = c;
  ASSERT_TRUE(cell);
  auto text = cell->FindChild("Text")->GetComponent<ChatText>();
  const std::u16string sent = text->SourceText();
  EXPECT_EQ(sent.find(u"外挂"), std::u16string::npos) << Utf16ToUtf8(sent);
  EXPECT_NE(sent.find(u"**"), std::u16string::npos) << Utf16ToUtf8(sent);
  EXPECT_NE(sent.find(u"<quad name=smile size=26 width=1 />"), std::u16string::npos) << "the picker's emoji is an image";
  EXPECT_NE(text->GetText().find(u"href data=name=win url=evil"), std::u16string::npos) << "the typed tag shows as text";
  EXPECT_TRUE(text->HrefInfos().empty()) << "a typed tag is no link";
  EXPECT_EQ(text->ImagesVertexIndex().size(), 1u);
  const Texture2D& frame = SoftwareRenderer::Current().Render();
  if (const char* shot = std::getenv("CHAT_SEND_SHOT")) PngCodec::WriteFile(frame, shot);  // to look at by eye
  const auto corners = cell->GetComponent<RectTransform>()->WorldCorners();
  const int x0 = static_cast<int>(corners[0].x), x1 = static_cast<int>(corners[2].x);
  const int y0 = frame.Height() - static_cast<int>(corners[2].y), y1 = frame.Height() - static_cast<int>(corners[0].y);
  const auto listCorners = SceneObject::Find("ChatScreen/Frame/ChatList")->GetComponent<RectTransform>()->WorldCorners();
  EXPECT_GE(corners[0].y, listCorners[0].y - 1) << "the bubble ends above the list's bottom edge";
  EXPECT_GT(Count(frame, x0, y0, x1, y1, [](Rgba8 p) { return p.r == 36 && p.g == 41 && p.b == 56; }), 5000) << "its bubble";
  EXPECT_GT(Count(frame, x0, y0, x1, y1, [](Rgba8 p) { return p.r > 230 && p.g > 180 && p.g < 220 && p.b < 90; }), 100)
      << "its emoji";
  EXPECT_GT(Count(frame, x0, y0, x1, y1, [](Rgba8 p) { return p.r > 200 && p.g > 200 && p.b > 200; }), 400) << "its text";

  // A long message wraps, and its bubble grows to hold every line.
  std::u16string longText;
  for (int i = 0; i < 12; ++i) longText += u"这是一条很长的消息 ";
  events->InjectTextInput(longText);
  events->InjectKey(Key::Enter);
  engine->Tick(kDt);
  engine->Tick(kDt);
  const int last = before + 1;
  EXPECT_GT(list->ItemHeight(last), 76 + 40) << "taller than a one-line cell";
  for (const auto& [c, index] : Cells())
    if (index == last) {
      auto t = c->FindChild("Text")->GetComponent<ChatText>();
      EXPECT_LE(t->PreferredHeight() + 26, c->GetComponent<RectTransform>()->Rect().height + 1) << "the text fits its bubble";
    }

  // Muted: the input takes nothing and the button greys.
  events->InjectPointerClick(centre("SidePanel/MuteButton"));
  engine->Tick(kDt);
  EXPECT_FALSE(input->IsInteractable());
  EXPECT_TRUE(SceneObject::Find("ChatScreen/Frame/SendButton")->GetComponent<CustomUIGrey>()->isGray());
  events->InjectPointerClick(inputBar);
  events->InjectTextInput(u"hi");
  events->InjectKey(Key::Enter);
  engine->Tick(kDt);
  EXPECT_EQ(list->ItemCount(), before + 2);
  EXPECT_EQ(input->Value(), u"");
}

}  // namespace

namespace {

struct ScreenCase {
  const char* Name;
  int Width;
  int Height;
  RectF Safe;  // y up
};
const ScreenCase kScreens[] = {
    {"Phone16x9", 1334, 750, {0, 0, 1334, 750}},
    {"PhonePortrait", 750, 1334, {0, 0, 750, 1334}},
    // A notched phone held landscape: the notch on the left, the home bar below.
    {"NotchedLandscape", 2436, 1125, {132, 63, 2172, 1062}},
    // Held the other way: the notch on top, the home bar below.
    {"NotchedPortrait", 1125, 2436, {0, 102, 1125, 2202}},
    {"Desktop", 1920, 1080, {0, 0, 1920, 1080}},
    {"Tablet4x3", 1024, 768, {0, 0, 1024, 768}},
};
std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.Name; }

// A panel's rectangle in screen pixels.
RectF OnScreen(const char* path) {
  const auto object = SceneObject::Find(std::string("ChatScreen/Frame/") + path);
  if (!object) return {};
  const RectF local = object->GetComponent<RectTransform>()->Rect();
  const Vec3 a = object->LocalToWorld({local.x, local.y, 0});
  const Vec3 b = object->LocalToWorld({local.x + local.width, local.y + local.height, 0});
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

bool Within(const RectF& inner, const RectF& outer) {
  constexpr float kSlack = 0.5f;
  return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack && inner.x + inner.width <= outer.x + outer.width + kSlack &&
         inner.y + inner.height <= outer.y + outer.height + kSlack;
}

bool Overlap(const RectF& a, const RectF& b) {
  return a.x < b.x + b.width - 0.5f && b.x < a.x + a.width - 0.5f && a.y < b.y + b.height - 0.5f && b.y < a.y + a.height - 0.5f;
}

}  // namespace

namespace {

// The screen follows the screen size: its short side is 750 units, the
// header stays at the top, the input at the bottom, the send button at the
// right; a notch's safe area keeps the pieces clear of it.
TEST_F(ModuleScreen, TheLayoutFollowsAnyScreenSizeAndTheSafeArea) {
  struct Case {
    int Width, Height;
    RectF Safe;  // zero: the whole screen
  };
  const Case cases[] = {{750, 1334, {}}, {1334, 750, {}}, {1920, 1080, {}}, {2436, 1125, {132, 63, 2172, 1062}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    Screen::SetSize(c.Width, c.Height);
    if (c.Safe.width > 0) Screen::SetSafeArea(c.Safe);
    // The layout follows a changed screen on the next frame.
    engine->Tick(kDt);
    engine->Tick(kDt);
    const float width = static_cast<float>(c.Width), height = static_cast<float>(c.Height);
    const float scale = std::min(width, height) / 750.0f;
    const RectF safe = c.Safe.width > 0 ? c.Safe : RectF{0, 0, width, height};
    const float inset = std::max(safe.x, width - safe.xMax());  // both sides alike
    auto corners = [](const char* path) { return SceneObject::Find(path)->GetComponent<RectTransform>()->WorldCorners(); };
    const auto header = corners("ChatScreen/Frame/Header");
    const auto send = corners("ChatScreen/Frame/SendButton");
    const auto input = corners("ChatScreen/Frame/InputBar");
    const auto chatList = corners("ChatScreen/Frame/ChatList");
    EXPECT_NEAR(header[1].y, safe.yMax(), 1) << "the header at the top";
    EXPECT_NEAR(send[2].x, width - inset - 24 * scale, 2) << "the send button at the right";
    EXPECT_NEAR(input[0].y, safe.y + 24 * scale, 1) << "the input at the bottom, above the home bar";
    EXPECT_GE(header[0].x, inset - 1) << "clear of the notch";
    EXPECT_GT(chatList[2].y - chatList[0].y, 380 * scale) << "the list takes the room left";
    EXPECT_EQ(SoftwareRenderer::Current().Render().Width(), c.Width);
  }
  Screen::SetSize(1280, 720);
}

}  // namespace

// The screen is built at the default 1280 x 720 and then the screen changes,
// as a window resize or a turned phone changes it: the next frame fits it.
class ScreenShape : public ModuleScreen, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenShape, PanelsFitTheSafeAreaAndTextScalesWithTheShortSide) {
  const ScreenCase& c = GetParam();
  Screen::SetSize(c.Width, c.Height);
  Screen::SetSafeArea(c.Safe);
  engine->Tick(kDt);
  SoftwareRenderer::Current().Render();
  const RectF screen{0, 0, static_cast<float>(c.Width), static_cast<float>(c.Height)};
  const char* panels[] = {"Header", "SideBar", "TabBar", "ChatList", "SidePanel", "InputBar", "SendButton",
                          "SidePanel/FontSlider", "SidePanel/LinkStatus", "SidePanel/AndroidStatus", "SidePanel/Count"};
  for (const char* panel : panels) {
    const RectF r = OnScreen(panel);
    EXPECT_GT(r.width, 10) << panel;
    EXPECT_GT(r.height, 10) << panel;
    EXPECT_TRUE(Within(r, c.Safe)) << panel << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height << " leaves the safe area";
    EXPECT_TRUE(Within(r, screen)) << panel;
  }
  const std::pair<const char*, const char*> apart[] = {{"ChatList", "SidePanel"}, {"ChatList", "InputBar"},  {"ChatList", "TabBar"},
                                                       {"SidePanel", "SendButton"}, {"InputBar", "SendButton"}, {"SideBar", "ChatList"},
                                                       {"Header", "TabBar"},        {"SidePanel/LinkStatus", "SidePanel/FontSlider"}};
  for (const auto& [a, b] : apart) EXPECT_FALSE(Overlap(OnScreen(a), OnScreen(b))) << a << " overlaps " << b;
  // Portrait puts the settings under the list, landscape beside it.
  if (c.Height > c.Width) EXPECT_LE(OnScreen("SidePanel").y + OnScreen("SidePanel").height, OnScreen("ChatList").y + 0.5f);
  else EXPECT_GE(OnScreen("SidePanel").x, OnScreen("ChatList").x + OnScreen("ChatList").width - 0.5f);
  // The list takes most of the room: a wider or taller screen shows more chat.
  const RectF listRect = OnScreen("ChatList");
  EXPECT_GT(listRect.width * listRect.height, 0.25f * c.Safe.width * c.Safe.height);

  // Text keeps its proportion to the short side: 21 units are 21 px on a
  // 750-unit short side.
  const float scale = static_cast<float>(std::min(c.Width, c.Height)) / 750;
  int cells = 0;
  for (const auto& [cell, index] : Cells()) {
    if (!cell->ActiveSelf()) continue;
    const auto text = cell->FindChild("Text")->GetComponent<ChatText>();
    ASSERT_GE(text->Mesh().VertexCount(), 4u) << index;
    const Vec3 upper = text->Mesh().GetVertex(0).position, lower = text->Mesh().GetVertex(3).position;
    const float units = upper.y - lower.y;
    EXPECT_GT(units, 10) << index;
    EXPECT_NEAR(text->Object().LocalToWorld(upper).y - text->Object().LocalToWorld(lower).y, units * scale, 0.05f) << index;
    const RectF box = OnScreen(("ChatList/Content/" + cell->Name() + "/Text").c_str());
    EXPECT_LE(box.x + box.width, listRect.x + listRect.width + 0.5f) << "message " << index << " runs past the list's right edge";
    ++cells;
  }
  EXPECT_GT(cells, 3);
  EXPECT_NEAR(SceneObject::Find("ChatScreen")->GetComponent<Canvas>()->ScaleFactor(), scale, 1e-3f);
}
INSTANTIATE_TEST_SUITE_P(ChatScreen, ScreenShape, ::testing::ValuesIn(kScreens), CaseName);

namespace {

// Runs the shell in `dir` with `args`; the exit status, and its output in `output`.
int RunShell(const fs::path& dir, const std::vector<std::string>& args, std::string& output) {
  const fs::path log = dir / "output.txt";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
    std::vector<std::string> argv{SHELL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(SHELL_EXE, pointers.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// `shell --size ... --screenshot FILE`: the picture is of that screen, the
// notch's and the home bar's strips show only the background, and the chat
// fills the rest.
class ShellScreenshot : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ShellScreenshot, IsOfTheScreenAskedForAndLeavesTheUnsafeStripsBare) {
  const ScreenCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("chat-screenshot-test-" + std::to_string(getpid()) + "-" + c.Name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> args{"--size", std::to_string(c.Width) + "x" + std::to_string(c.Height), "--quit-after", "0.3",
                                "--screenshot", "shot.png"};
  const bool notched = c.Safe != RectF{0, 0, static_cast<float>(c.Width), static_cast<float>(c.Height)};
  if (notched) {
    char area[96];
    std::snprintf(area, sizeof area, "%g,%g,%g,%g", c.Safe.x, c.Safe.y, c.Safe.width, c.Safe.height);
    args.insert(args.end(), {"--safe-area", area});
  }
  std::string output;
  ASSERT_EQ(RunShell(dir, args, output), 0) << output;
  auto picture = PngCodec::Decode(ReadBytes(dir / "shot.png"), "shot.png");
  ASSERT_EQ(picture->Width(), c.Width);
  ASSERT_EQ(picture->Height(), c.Height);

  // Rows from the top, as the picture stores them.
  const int safeLeft = static_cast<int>(c.Safe.x), safeRight = static_cast<int>(c.Safe.x + c.Safe.width);
  const int safeTop = c.Height - static_cast<int>(c.Safe.y + c.Safe.height), safeBottom = c.Height - static_cast<int>(c.Safe.y);
  const auto background = [](Rgba8 p) { return p.r == 18 && p.g == 20 && p.b == 28; };
  const auto anything = [](Rgba8) { return true; };
  const std::array<std::array<int, 4>, 4> strips{{{0, 0, safeLeft, c.Height},
                                                  {safeRight, 0, c.Width, c.Height},
                                                  {0, 0, c.Width, safeTop},
                                                  {0, safeBottom, c.Width, c.Height}}};
  for (const auto& [x0, y0, x1, y1] : strips)
    EXPECT_EQ(Count(*picture, x0, y0, x1, y1, background), Count(*picture, x0, y0, x1, y1, anything))
        << "strip " << x0 << "," << y0 << " to " << x1 << "," << y1 << " shows more than the background";
  // The title's gold in the header, and the bubbles over much of the safe area.
  const float scale = static_cast<float>(std::min(c.Width, c.Height)) / 750;
  const int header = static_cast<int>(84 * scale);
  EXPECT_GT(Count(*picture, safeLeft, safeTop, safeRight, safeTop + header, [](Rgba8 p) { return p.r > 220 && p.g > 170 && p.b < 140; }),
            static_cast<int>(500 * scale * scale));
  const int bubbles = Count(*picture, safeLeft, safeTop, safeRight, safeBottom, [](Rgba8 p) { return p.r == 36 && p.g == 41 && p.b == 56; });
  EXPECT_GT(bubbles, (safeRight - safeLeft) * (safeBottom - safeTop) / 6);
  fs::remove_all(dir);
}

const ScreenCase kShots[] = {kScreens[0], kScreens[1], kScreens[2], kScreens[4]};
INSTANTIATE_TEST_SUITE_P(ChatScreen, ShellScreenshot, ::testing::ValuesIn(kShots), CaseName);
