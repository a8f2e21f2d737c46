// shell-text: what the rich-text elements make of a text, for module authors.
//
//   shell-text chat     [--json] [--width W] [--font-size N] [--png FILE [--renderer R]] [TEXT...]
//   shell-text outline  [--json] [--width W] [--height H] [--font-size N] [--offset X,Y] [--png FILE [--renderer R]] [TEXT...]
//   shell-text vertical [--json] [--width W] [--height H] [--font-size N] [--offset X,Y] [--png FILE [--renderer R]] [TEXT...]
//   shell-text lint     [--json] [TEXT...]
//   shell-text --help | --version
//
// Each TEXT (UTF-8), or each line of stdin when there is none, is set on a
// fresh element laid out with the fixed-metrics font (default size 20) on a
// canvas at scale 1, and its mesh is built.
//   chat      a ChatText; W is its target width (default 1250), so the
//             element is as wide as the text up to W. Images get a sprite
//             named after the tag, as a module's provider would give. Prints
//             the display text, the links (data, name, color, indices, hit
//             boxes in mesh units) and the images (name, size, indices).
//   outline   an OutLineText with the outline on, offsets X,Y (default 1,1).
//   vertical  an OutLineText laid out vertically; the outline is on only
//             with --offset.
//   For both: W x H is the element's size (default 400 x 200); prints the
//   generator's glyph vertices and the final mesh (positions and colours).
//   lint      what ChatMarkup::Diagnose finds in a chat markup text: tags
//             left as plain text, links with no visible name, colours that
//             cannot be read, bad image sizes, each with its code-unit
//             position; exit status 1 when a text has any.
// With --json each text gives one JSON object on one line: chat
//   {"display", "links": [{"data", "name", "color", "start", "end",
//   "richStart", "richEnd", "boxes": [[x, y, w, h]...]}], "images": [{"name",
//   "size", "end", "richEnd"}]}, the others {"glyphs": [[x, y]...], "mesh":
//   [[x, y, r, g, b, a]...]}, lint {"text", "findings": [{"kind",
//   "position", "message"}]}; absent attributes are null.
// --png FILE lays the texts out with the FreeType font (the Debian faces)
// instead and draws each element (with the software renderer, or with
// --renderer gl OpenGL ES 3 on a headless context) on a screen just
// larger than the element, over a grey panel, into FILE (the first text) and
// FILE's name with "-2", "-3", ... before its extension (the others); inline
// images show as plain yellow squares (a module's sprites are not at hand).
// FILE's folder is checked before any text runs (exit 2 with the reason); a
// picture that cannot be written at the end makes the exit status 2.
// A text that fails (an image size such as "24%") prints the failure on
// stderr and the run goes on with the next text; the exit status is then 2.
// Bad arguments also exit with 2. Log lines go to stderr.

#include <fcntl.h>   // Required for: open
#include <unistd.h>  // Required for: access, close, unlink

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/option_parser.h"
#include "core/log.h"
#include "engine/render/free_type_font.h"
#include "engine/present/gl_renderer.h"
#include "engine/present/software_renderer.h"
#include "engine/screen.h"
#include "engine/ui/image.h"
#include "core/utf.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "richtext/chat_markup.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"

namespace {

constexpr const char* kUsage =
    "usage: shell-text chat [--json] [--width W] [--font-size N] [--png FILE [--renderer R]] [TEXT...]\n"
    "       shell-text outline|vertical [--json] [--width W] [--height H] [--font-size N]\n"
    "                  [--offset X,Y] [--png FILE [--renderer R]] [TEXT...]\n"
    "       shell-text lint [--json] [TEXT...]\n"
    "       shell-text --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Shows what a rich-text element makes of each text (the arguments, or one text a line\n"
    "from stdin), laid out with the fixed-metrics font as the tests lay it out.\n"
    "  chat          the display text, the links (data, name, colour, indices, hit boxes)\n"
    "                and the inline images of a ChatText\n"
    "  outline       the glyph positions and the final mesh of an OutLineText, outlined\n"
    "  vertical      the same with the vertical layout (outlined only with --offset)\n"
    "  lint          what the chat markup leaves as plain text (an unclosed <href, a <quad\n"
    "                whose size does not read), links with no visible name, colours that\n"
    "                cannot be read, each with its position in code units; exit 1 if any\n"
    "  --json        one JSON object per text instead of readable lines\n"
    "  --width W     chat: the widest the element grows to fit its text (default 1250);\n"
    "                outline, vertical: the element's width (default 400)\n"
    "  --height H    outline, vertical: the element's height (default 200)\n"
    "  --font-size N the text size, a whole number from 1 (default 20)\n"
    "  --offset X,Y  outline, vertical: the outline's offsets in units (default 1,1 for\n"
    "                outline; vertical has no outline without it)\n"
    "  --png FILE    draw each element with the FreeType font into FILE, then FILE-2, ...:\n"
    "                a margin of 16 px on a grey panel (#5C667A), inline images as yellow\n"
    "                squares (#FAC440); FILE's folder must exist and be writable\n"
    "  --renderer R  what draws the pictures: software (default) or gl (OpenGL ES 3; where\n"
    "                no GL context can be made, one line says why and software draws)\n"
    "  --version     print the version\n"
    "Markup: <href data=DATA /> is a link (DATA: key=value items, \"name\" shown, \"color\"\n"
    "its colour); <quad name=N size=S width=W /> an image of side S; <color=C>...</color>\n"
    "colours text. Attribute order and single spaces are fixed (see the README).\n"
    "Exit status: 0; 1 when lint finds anything; 2 when a text fails (its tags, or its\n"
    "picture) or an option is wrong (the other texts still run).\n";

enum class Mode { Chat, Outline, Vertical, Lint };

struct Options {
  Mode mode = Mode::Chat;
  bool json = false;
  std::optional<float> width, height;
  int fontSize = 20;
  std::optional<Vec2> offset;
  std::optional<std::string> png;
  RendererKind renderer = RendererKind::Software;
  std::vector<std::string> texts;
};

// Element sizes and offsets in canvas units: wide enough for any chat line,
// small enough that a --png picture stays a picture.
constexpr double kMaxSize = 10000;
constexpr double kMaxOffset = 100;

float ParseFloat(std::string_view option, std::string_view value, double min, double max) {
  return static_cast<float>(ParseNumber(option, value, min, max));
}

Options ParseArguments(int argc, char** argv) {
  if (argc < 2) throw OptionError("no mode given");
  Options o;
  const std::string mode = argv[1];
  if (mode == "chat") o.mode = Mode::Chat;
  else if (mode == "outline") o.mode = Mode::Outline;
  else if (mode == "vertical") o.mode = Mode::Vertical;
  else if (mode == "lint") o.mode = Mode::Lint;
  else throw OptionError("unknown mode \"" + mode + "\"");
  if (o.mode == Mode::Lint) {
    const ParsedOptions parsed = OptionParser({{"--json"}}).Parse(argc, argv, 2);
    o.texts = parsed.Operands();
    o.json = parsed.Has("--json");
    return o;
  }
  // chat has no height and no outline offset.
  const ParsedOptions parsed =
      o.mode == Mode::Chat
          ? OptionParser({{"--json"},
                          {"--png", OptionKind::Value},
                          {"--renderer", OptionKind::Value},
                          {"--width", OptionKind::Value},
                          {"--font-size", OptionKind::Value}})
                .Parse(argc, argv, 2)
          : OptionParser({{"--json"},
                          {"--png", OptionKind::Value},
                          {"--renderer", OptionKind::Value},
                          {"--width", OptionKind::Value},
                          {"--height", OptionKind::Value},
                          {"--font-size", OptionKind::Value},
                          {"--offset", OptionKind::Value}})
                .Parse(argc, argv, 2);
  o.texts = parsed.Operands();
  o.json = parsed.Has("--json");
  o.png = parsed.Value("--png");
  if (o.png && o.png->empty()) throw OptionError("--png needs a file");
  if (auto v = parsed.Value("--renderer")) {
    const auto kind = Renderer::ParseKind(*v);
    if (!kind) throw OptionError("--renderer needs gl or software, not \"" + *v + "\"");
    if (!o.png) throw OptionError("--renderer draws the --png picture; give --png FILE");
    o.renderer = *kind;
  }
  if (auto v = parsed.Value("--width")) o.width = ParseFloat("--width", *v, 1, kMaxSize);
  if (auto v = parsed.Value("--font-size")) o.fontSize = static_cast<int>(ParseWhole("--font-size", *v, 1, 1000));
  if (o.mode == Mode::Chat) return o;
  if (auto v = parsed.Value("--height")) o.height = ParseFloat("--height", *v, 1, kMaxSize);
  if (auto v = parsed.Value("--offset")) {
    const std::size_t comma = v->find(',');
    if (comma == std::string::npos) throw OptionError("--offset needs X,Y, got \"" + *v + "\"");
    o.offset = Vec2{ParseFloat("--offset", v->substr(0, comma), -kMaxOffset, kMaxOffset),
                    ParseFloat("--offset", v->substr(comma + 1), -kMaxOffset, kMaxOffset)};
  }
  return o;
}

std::string Shown(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// One element per text, under one canvas.
class Runner {
 public:
  // Grey, so that a black outline shows against it.
  static constexpr ColorF kPanelColor{0.36f, 0.4f, 0.48f, 1};
  // Screen pixels around the element in a picture.
  static constexpr int kMargin = 16;
  // What every inline image shows.
  static constexpr Rgba8 kImageColor{250, 196, 64, 255};

  explicit Runner(const Options& options) : m_Options(options) {
    m_Canvas = SceneObject::Create("Canvas");
    m_Canvas->AddComponent<Canvas>();
    if (options.png) {
      m_Font = FreeTypeFont::Load("UI", FreeTypeFont::SystemFaces());
      auto panel = SceneObject::Create("Panel", m_Canvas)->AddComponent<Image>();
      panel->SetColor(kPanelColor);
      m_Panel = panel->GetRectTransform();
      m_Renderer = &SoftwareRenderer::Current();
      if (options.renderer == RendererKind::Gl) {
        try {
          m_Gl = GlRenderer::CreateHeadless();
          m_Renderer = m_Gl.get();
        } catch (const std::exception& e) {
          Log::Warning(std::string("the pictures are drawn with the software renderer: ") + e.what());
        }
      }
    }
  }

  // Prints what the element makes of `text` (and draws it with --png);
  // throws what the set throws.
  void Run(const std::string& text) {
    auto object = SceneObject::Create("Text", m_Canvas);
    struct Cleanup {
      std::shared_ptr<SceneObject> Object;
      ~Cleanup() { SceneObject::Destroy(Object); }
    } cleanup{object};
    if (m_Options.mode == Mode::Lint) {
      Lint(text);
      return;
    }
    const nlohmann::json result = m_Options.mode == Mode::Chat ? Chat(*object, text) : Outline(*object, text);
    if (m_Options.png) Draw(*object->GetComponent<Text>());
    if (m_Options.json) {
      std::cout << result.dump() << '\n';
      return;
    }
    PrintPlain(result);
  }

  // Texts lint found something in.
  [[nodiscard]] int Findings() const noexcept { return m_Findings; }

 private:
  void Lint(const std::string& text) {
    static constexpr const char* kKinds[] = {"tag left as text", "link without name", "unreadable colour",
                                             "bad image size", "image without placeholder", "over a limit"};
    const auto found = ChatMarkup::Diagnose(Utf8ToUtf16(text));
    if (!found.empty()) ++m_Findings;
    if (m_Options.json) {
      nlohmann::json findings = nlohmann::json::array();
      for (const auto& d : found)
        findings.push_back({{"kind", kKinds[static_cast<int>(d.What)]}, {"position", d.Position}, {"message", d.Message}});
      std::cout << nlohmann::json{{"text", text}, {"findings", findings}}.dump() << '\n';
      return;
    }
    std::cout << (found.empty() ? "ok: " : "lint: ") << text << '\n';
    for (const auto& d : found)
      std::cout << "  at " << d.Position << ": " << kKinds[static_cast<int>(d.What)] << ": " << d.Message << '\n';
  }

  nlohmann::json Chat(SceneObject& object, const std::string& text) {
    auto chat = object.AddComponent<ChatText>();
    if (m_Font) chat->SetFont(m_Font);
    chat->SetFontSize(m_Options.fontSize);
    const float width = m_Options.width.value_or(ChatText::kDefaultTargetWidth);
    chat->GetRectTransform()->SetSizeDelta({width, 100});
    chat->SetTargetWidth(width);
    chat->onGetSprite = [this](const std::string& name) {
      auto sprite = std::make_shared<Sprite>();
      sprite->Name = name;
      sprite->Texture = m_ImageTexture;  // a picture of its own, so nothing looks the name up in a sheet
      return sprite;
    };
    // The records come from the markup reader itself; the element only
    // lays the text out, for the hit boxes and the picture.
    const std::u16string source = Utf8ToUtf16(text);
    const ChatMarkup::Result read = ChatMarkup().Parse(source);
    chat->SetText(source);
    // As tall as the text at its width, so that no line falls outside.
    chat->GetRectTransform()->SetSizeDelta({chat->GetRectTransform()->SizeDelta().x, chat->PreferredHeight()});
    chat->Rebuild();

    nlohmann::json links = nlohmann::json::array();
    for (std::size_t i = 0; i < read.Links.size(); ++i) {
      const ChatMarkup::Link& link = read.Links[i];
      nlohmann::json boxes = nlohmann::json::array();
      for (const RectF& b : chat->HrefInfos().at(i).boxes) boxes.push_back({b.x, b.y, b.width, b.height});
      auto attribute = [&](std::u16string_view key) {
        const auto value = ChatMarkup::ReadAttribute(link.m_kData, key);
        return value ? nlohmann::json(Utf16ToUtf8(*value)) : nlohmann::json(nullptr);
      };
      links.push_back({{"data", Utf16ToUtf8(link.m_kData)},
                       {"name", attribute(u"name")},
                       {"color", attribute(u"color")},
                       {"start", link.m_iStartIndex},
                       {"end", link.m_iEndIndex},
                       {"richStart", link.m_iRichStartIndex},
                       {"richEnd", link.m_iRickEndIndex},
                       {"boxes", boxes}});
    }
    nlohmann::json images = nlohmann::json::array();
    for (const ChatMarkup::Image& image : read.Images)
      images.push_back({{"name", Utf16ToUtf8(image.Name)},
                        {"size", image.Size},
                        {"end", image.m_iEndIndex},
                        {"richEnd", image.m_iRichEndIndex}});
    return {{"display", Utf16ToUtf8(read.Display)}, {"links", links}, {"images", images}};
  }

  nlohmann::json Outline(SceneObject& object, const std::string& text) {
    auto outline = object.AddComponent<OutLineText>();
    if (m_Font) outline->SetFont(m_Font);
    outline->SetFontSize(m_Options.fontSize);
    outline->GetRectTransform()->SetSizeDelta({m_Options.width.value_or(400), m_Options.height.value_or(200)});
    const bool outlined = m_Options.mode == Mode::Outline || m_Options.offset;
    const Vec2 offset = m_Options.offset.value_or(Vec2{1, 1});
    outline->SetOutLine(outlined);
    outline->SetOutLineOffset(offset.x, offset.y);
    outline->SetIsVirtical(m_Options.mode == Mode::Vertical);
    outline->SetTextUtf8(text);
    outline->Rebuild();

    const float upp = 1 / outline->PixelsPerUnit();
    nlohmann::json glyphs = nlohmann::json::array();
    for (const UiVertex& v : outline->CachedTextGenerator().Vertices())
      glyphs.push_back({v.position.x * upp, v.position.y * upp});
    nlohmann::json mesh = nlohmann::json::array();
    for (const UiVertex& v : outline->Mesh().Vertices())
      mesh.push_back({v.position.x, v.position.y, v.color.r, v.color.g, v.color.b, v.color.a});
    return {{"glyphs", glyphs}, {"mesh", mesh}};
  }

  // The picture of the `m_Drawn`-th text: FILE, then FILE-2, FILE-3, ...
  [[nodiscard]] std::string PicturePath() const {
    const std::string& file = *m_Options.png;
    if (m_Drawn == 1) return file;
    const std::size_t slash = file.find_last_of('/');
    std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = file.size();
    return file.substr(0, dot) + "-" + std::to_string(m_Drawn) + file.substr(dot);
  }

  void Draw(Text& element) {
    ++m_Drawn;
    const Vec2 size = element.GetRectTransform()->SizeDelta();
    const int width = static_cast<int>(std::ceil(size.x)) + 2 * kMargin;
    const int height = static_cast<int>(std::ceil(size.y)) + 2 * kMargin;
    Screen::SetSize(width, height);
    m_Panel->SetSizeDelta({static_cast<float>(width), static_cast<float>(height)});
    m_Renderer->Screenshot(PicturePath());
  }

  static void PrintPlain(const nlohmann::json& r) {
    if (r.contains("display")) {
      std::cout << "display: " << r["display"].get<std::string>() << '\n';
      for (const auto& l : r["links"]) {
        std::cout << "  link " << l["data"].get<std::string>() << ": name " << Shown(l["name"]) << ", color "
                  << Shown(l["color"]) << ", vertices " << l["start"] << ".." << l["end"] << " (rich "
                  << l["richStart"] << ".." << l["richEnd"] << "), boxes " << l["boxes"].dump() << '\n';
      }
      for (const auto& i : r["images"])
        std::cout << "  image " << Shown(i["name"]) << ": size " << i["size"] << ", end " << i["end"] << " (rich "
                  << i["richEnd"] << ")\n";
      return;
    }
    std::cout << r["glyphs"].size() / 4 << " glyphs, " << r["mesh"].size() / 4 << " quads\n";
    const auto& mesh = r["mesh"];
    for (std::size_t q = 0; q + 3 < mesh.size(); q += 4)
      std::cout << "  quad " << q / 4 << ": " << mesh[q].dump() << ' ' << mesh[q + 2].dump() << '\n';
  }

  const Options& m_Options;
  std::shared_ptr<SceneObject> m_Canvas;
  std::shared_ptr<const Font> m_Font;  // with --png: the FreeType font
  std::shared_ptr<RectTransform> m_Panel;
  std::unique_ptr<GlRenderer> m_Gl;  // with --renderer gl
  Renderer* m_Renderer = nullptr;    // what draws the pictures
  std::shared_ptr<Texture2D> m_ImageTexture = std::make_shared<Texture2D>("image", 1, 1, kImageColor);
  int m_Drawn = 0;
  int m_Findings = 0;
};

// Whether `file` can be written, before any work: "" or the OS's reason. A
// file that is not there yet is created and removed again.
std::string CannotWrite(const std::string& file) {
  const bool existed = ::access(file.c_str(), F_OK) == 0;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (!existed) ::unlink(file.c_str());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "shell-text " << SHELL_PROJECT_VERSION << '\n';
    return 0;
  }
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const OptionError& e) {
    return ReportBadOptions("shell-text", e, kUsage);
  }
  if (options.png) {
    if (const std::string reason = CannotWrite(*options.png); !reason.empty()) {
      std::cerr << "shell-text: --png " << *options.png << ": cannot write the picture there: " << reason << '\n';
      return 2;
    }
  }
  // stdout carries the results only.
  const int sink = Log::AddSink([](LogLevel level, std::string_view text) {
    std::cerr << '[' << LogLevelName(level) << "] " << text << '\n';
  });
  int status = 0;
  int findings = 0;
  {
    Engine engine;
    Runner runner(options);
    auto runOne = [&](const std::string& text) {
      try {
        runner.Run(text);
      } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "shell-text: \"" << text << "\": " << e.what() << '\n';
        status = 2;
      }
    };
    if (!options.texts.empty()) {
      for (const std::string& t : options.texts) runOne(t);
    } else {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        runOne(line);
      }
    }
    findings = runner.Findings();
  }
  Log::RemoveSink(sink);
  std::cout.flush();
  if (status == 0 && options.mode == Mode::Lint && findings > 0) status = 1;
  return status;
}
