// shell-text: what the rich-text elements make of a text, for module authors.
//
//   shell-text chat     [--json] [--width W] [--font-size N] [--png FILE] [TEXT...]
//   shell-text outline  [--json] [--width W] [--height H] [--font-size N] [--offset X,Y] [--png FILE] [TEXT...]
//   shell-text vertical [--json] [--width W] [--height H] [--font-size N] [--offset X,Y] [--png FILE] [TEXT...]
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
// With --json each text gives one JSON object on one line: chat
//   {"display", "links": [{"data", "name", "color", "start", "end",
//   "richStart", "richEnd", "boxes": [[x, y, w, h]...]}], "images": [{"name",
//   "size", "end", "richEnd"}]}, the others {"glyphs": [[x, y]...], "mesh":
//   [[x, y, r, g, b, a]...]}; absent attributes are null.
// --png FILE lays the texts out with the FreeType font (the Debian faces)
// instead and draws each element with the software renderer on a screen just
// larger than the element, over a grey panel, into FILE (the first text) and
// FILE's name with "-2", "-3", ... before its extension (the others); inline
// images show as plain yellow squares (a module's sprites are not at hand).
// A text that fails (an image size such as "24%") prints the failure on
// stderr and the run goes on with the next text; the exit status is then 2.
// Bad arguments also exit with 2. Log lines go to stderr.

#include <cmath>
#include <cstdio>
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
#include "engine/application.h"
#include "engine/render/free_type_font.h"
#include "engine/present/software_renderer.h"
#include "engine/ui/image.h"
#include "core/utf.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"

namespace {

constexpr const char* kUsage =
    "usage: shell-text chat [--json] [--width W] [--font-size N] [--png FILE] [TEXT...]\n"
    "       shell-text outline|vertical [--json] [--width W] [--height H] [--font-size N]\n"
    "                  [--offset X,Y] [--png FILE] [TEXT...]\n";

constexpr const char* kHelp =
    "\n"
    "Shows what a rich-text element makes of each text (the arguments, or one text a line\n"
    "from stdin), laid out with the fixed-metrics font as the tests lay it out.\n"
    "  chat       the display text, the links (data, name, colour, indices, hit boxes)\n"
    "             and the inline images of a ChatText\n"
    "  outline    the glyph positions and the final mesh of an OutLineText\n"
    "  vertical   the same with the vertical layout\n"
    "  --json     one JSON object per text instead of readable lines\n"
    "  --png FILE draw the element with the FreeType font into FILE\n"
    "Exit status: 0, or 2 when a text's tags fail or an option is wrong (the other texts\n"
    "still run).\n";

enum class Mode { Chat, Outline, Vertical };

struct Options {
  Mode mode = Mode::Chat;
  bool json = false;
  std::optional<float> width, height;
  int fontSize = 20;
  std::optional<Vec2> offset;
  std::optional<std::string> png;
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
  else throw OptionError("unknown mode \"" + mode + "\"");
  // chat has no height and no outline offset.
  const ParsedOptions parsed =
      o.mode == Mode::Chat
          ? OptionParser({{"--json"}, {"--png", OptionKind::Value}, {"--width", OptionKind::Value}, {"--font-size", OptionKind::Value}})
                .Parse(argc, argv, 2)
          : OptionParser({{"--json"},
                          {"--png", OptionKind::Value},
                          {"--width", OptionKind::Value},
                          {"--height", OptionKind::Value},
                          {"--font-size", OptionKind::Value},
                          {"--offset", OptionKind::Value}})
                .Parse(argc, argv, 2);
  o.texts = parsed.Operands();
  o.json = parsed.Has("--json");
  o.png = parsed.Value("--png");
  if (o.png && o.png->empty()) throw OptionError("--png needs a file");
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

nlohmann::json OrNull(const std::optional<std::u16string>& value) {
  return value ? nlohmann::json(Utf16ToUtf8(*value)) : nlohmann::json(nullptr);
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
    const nlohmann::json result = m_Options.mode == Mode::Chat ? Chat(*object, text) : Outline(*object, text);
    if (m_Options.png) Draw(*object->GetComponent<Text>());
    if (m_Options.json) {
      std::cout << result.dump() << '\n';
      return;
    }
    PrintPlain(result);
  }

 private:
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
    chat->SetTextUtf8(text);
    // As tall as the text at its width, so that no line falls outside.
    chat->GetRectTransform()->SetSizeDelta({chat->GetRectTransform()->SizeDelta().x, chat->PreferredHeight()});
    chat->Rebuild();

    nlohmann::json links = nlohmann::json::array();
    for (const ChatText::HyperlinkInfo& link : chat->HrefInfos()) {
      nlohmann::json boxes = nlohmann::json::array();
      for (const RectF& b : link.boxes) boxes.push_back({b.x, b.y, b.width, b.height});
      links.push_back({{"data", Utf16ToUtf8(link.m_kData)},
                       {"name", OrNull(link.GetHrefAttribute(u"name"))},
                       {"color", OrNull(link.GetHrefAttribute(u"color"))},
                       {"start", link.m_iStartIndex},
                       {"end", link.m_iEndIndex},
                       {"richStart", link.m_iRichStartIndex},
                       {"richEnd", link.m_iRickEndIndex},
                       {"boxes", boxes}});
    }
    nlohmann::json images = nlohmann::json::array();
    for (std::size_t k = 0; k < chat->ImagesVertexIndex().size(); ++k) {
      const auto& image = chat->ImagesPool().at(k);
      const auto& sprite = image->GetSprite();
      images.push_back({{"name", sprite ? nlohmann::json(sprite->Name) : nlohmann::json(nullptr)},
                        {"size", image->GetRectTransform()->SizeDelta().x},
                        {"end", chat->ImagesVertexIndex()[k].m_iEndIndex},
                        {"richEnd", chat->ImagesVertexIndex()[k].m_iRichEndIndex}});
    }
    return {{"display", chat->TextUtf8()}, {"links", links}, {"images", images}};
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
    SoftwareRenderer::Current().Screenshot(PicturePath());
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
  std::shared_ptr<Texture2D> m_ImageTexture = std::make_shared<Texture2D>("image", 1, 1, kImageColor);
  int m_Drawn = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const OptionError& e) {
    return ReportBadOptions("shell-text", e, kUsage);
  }
  // stdout carries the results only.
  const int sink = Log::AddSink([](LogLevel level, std::string_view text) {
    std::cerr << '[' << LogLevelName(level) << "] " << text << '\n';
  });
  int status = 0;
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
  }
  Log::RemoveSink(sink);
  std::cout.flush();
  return status;
}
