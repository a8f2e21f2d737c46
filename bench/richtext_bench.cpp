// richtext-bench: what the chat markup costs over a plain text, and whether
// the outline's mesh build allocates per glyph.
//
//   richtext-bench [--benchmark_* options]     (scripts/bench.sh: 10 repetitions, medians)
//
// Rows:
//   ChatTextSetAndRebuild   SetText + mesh rebuild of a 200-character chat
//                           message with 3 links and 2 images
//   TextSetAndRebuild       the same for a plain Text given that message's
//                           display text (the peer)
//   ChatTextOverText        both in one loop, one after the other, each timed
//                           on its own: counter "ratio" is ChatText's time
//                           over Text's, taken under the same conditions
//                           (the headline figure; the two rows above give
//                           the absolute times)
//   OutLineTextRebuild/N    the outlined mesh build of N glyphs; counters:
//                           allocations per build after the first, with the
//                           generator's layout cached (same text) and laid
//                           out again (alternating texts)
//   ChatTextHostileMarkup/K/N  SetText + rebuild of N code units of hostile
//                           markup of kind K (see Hostile below)
// After the run it prints the paired ChatText / Text ratio (target <= 1.5) and
// the outline's allocations per glyph (target 0), and per hostile kind the
// time per code unit at 4x the length over 1x (target <= 1.5: linear), with
// "yes" or "NO".
// Each iteration alternates between two texts that differ in one character,
// so both elements lay their text out every time.
//
// Allocations are counted by replacing the global operator new in this
// program, which libshell's allocations go through too.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text.h"
#include "richtext/chat_text.h"
#include "richtext/outline_text.h"

namespace {
std::atomic<long long> g_Allocations{0};
}  // namespace

// GCC cannot see that this operator new is malloc, and warns at every free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++g_Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// 200 code units of markup: 3 links (2 coloured) and 2 images.
std::u16string Message(char16_t variant) {
  std::u16string m = u"Hi ";
  m += variant;
  m += u" <href data=\"name=Alice color=#ff8800 id=1\" /> met <href data=\"name=Bob color=red id=2\" /> "
       u"<quad name=smile size=24 width=1 /> at <href data=\"name=the_map id=3\" /> "
       u"<quad name=cat size=20 width=1 /> ok, see you";
  while (m.size() < 200) m += u'.';
  return m;
}

struct Scene {
  Engine engine;
  std::shared_ptr<SceneObject> canvas = SceneObject::Create("Canvas");
  Scene() { canvas->AddComponent<Canvas>(); }
  template <class T>
  std::shared_ptr<T> Add() {
    auto t = SceneObject::Create("Element", canvas)->AddComponent<T>();
    t->SetFontSize(20);
    t->GetRectTransform()->SetSizeDelta({400, 300});
    return t;
  }
};

// The chat element with its two messages, and the plain element with their
// display texts.
struct Pair {
  Scene scene;
  std::shared_ptr<ChatText> chat = scene.Add<ChatText>();
  std::shared_ptr<Text> text = scene.Add<Text>();
  // An atlas lookup: the provider is asked again only when a name changes.
  std::map<std::string, std::shared_ptr<Sprite>> atlas;
  std::u16string markup[2] = {Message(u'a'), Message(u'b')};
  std::u16string display[2];

  Pair() {
    chat->SetTargetWidth(0);
    chat->onGetSprite = [this](const std::string& name) {
      auto& sprite = atlas[name];
      if (!sprite) {
        sprite = std::make_shared<Sprite>();
        sprite->Name = name;
      }
      return sprite;
    };
    for (int k = 0; k < 2; ++k) {
      chat->SetText(markup[k]);
      display[k] = chat->GetText();
    }
  }
  void Chat(std::size_t i) {
    chat->SetText(markup[i & 1]);
    chat->Rebuild();
    benchmark::DoNotOptimize(chat->Mesh().VertexCount());
  }
  void Plain(std::size_t i) {
    text->SetText(display[i & 1]);
    text->Rebuild();
    benchmark::DoNotOptimize(text->Mesh().VertexCount());
  }
};

void ChatTextSetAndRebuild(benchmark::State& state) {
  Pair pair;
  std::size_t i = 0;
  for (auto _ : state) pair.Chat(i++);
}
BENCHMARK(ChatTextSetAndRebuild);

void TextSetAndRebuild(benchmark::State& state) {
  Pair pair;
  std::size_t i = 0;
  for (auto _ : state) pair.Plain(i++);
}
BENCHMARK(TextSetAndRebuild);

void ChatTextOverText(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Pair pair;
  Clock::duration chat{}, plain{};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pair.Chat(i);
    const auto t1 = Clock::now();
    pair.Plain(i);
    chat += t1 - t0;
    plain += Clock::now() - t1;
    ++i;
  }
  state.counters["ratio"] = std::chrono::duration<double>(chat).count() / std::chrono::duration<double>(plain).count();
}
BENCHMARK(ChatTextOverText);

double g_AllocsPerGlyphCached[2] = {-1, -1};
double g_AllocsPerBuildRelaid[2] = {-1, -1};

void OutLineTextRebuild(benchmark::State& state) {
  const auto glyphs = static_cast<std::size_t>(state.range(0));
  Scene scene;
  auto text = scene.Add<OutLineText>();
  text->SetOutLine(true);
  text->SetOutLineOffset(1, 1);
  text->SetIsVirtical(true);
  const std::u16string a(glyphs, u'a');
  std::u16string b = a;
  b.back() = u'b';
  text->SetText(a);
  text->Rebuild();  // the first build sizes the stream
  text->SetText(b);
  text->Rebuild();

  long long cached = 0, relaid = 0, builds = 0;
  for (auto _ : state) {
    long long before = g_Allocations.load();
    text->SetVerticesDirty();
    text->Rebuild();  // same text: the generator's layout is reused
    cached += g_Allocations.load() - before;
    before = g_Allocations.load();
    text->SetText(builds & 1 ? b : a);
    text->Rebuild();  // another text of the same length: laid out again
    relaid += g_Allocations.load() - before;
    ++builds;
  }
  state.counters["allocs_cached"] = static_cast<double>(cached) / static_cast<double>(builds);
  state.counters["allocs_relaid"] = static_cast<double>(relaid) / static_cast<double>(builds);
  const int slot = glyphs == 50 ? 0 : 1;
  g_AllocsPerGlyphCached[slot] = static_cast<double>(cached) / static_cast<double>(builds) / static_cast<double>(glyphs);
  g_AllocsPerBuildRelaid[slot] = static_cast<double>(relaid) / static_cast<double>(builds);
}
BENCHMARK(OutLineTextRebuild)->Arg(50)->Arg(200);

// Hostile markup, set and laid out by a ChatText: each kind at 1x and 4x
// the length (both within the image limit, so that every row measures a
// set that goes through, but for kind 5), so that the time per code unit
// shows whether a set stays linear. Kinds: 0 plain text, 1 links side by side, 2 image tags side by
// side, 3 unclosed colour tags, 4 every tag side by side, 5 unclosed image
// tags (refused once a search reaches the pattern's match limit).
std::u16string Hostile(int kind, std::size_t length) {
  static constexpr std::u16string_view kUnits[] = {
      u"plain text ", u"<href data=name=a x />", u"<quad name=a size=1 width=1 />", u"<color=",
      u"<href data=name=a x /><quad name=a size=1 width=1 /><color=red>", u"<quad name="};
  const std::u16string_view unit = kUnits[kind];
  std::u16string text;
  while (text.size() + unit.size() <= length) text += unit;
  if (kind == 5) text += u" size=1 width=1 x/>";
  return text;
}

void ChatTextHostileMarkup(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::u16string text = Hostile(kind, static_cast<std::size_t>(state.range(1)));
  Scene scene;
  auto chat = scene.Add<ChatText>();
  chat->SetTargetWidth(0);
  for (auto _ : state) {
    chat->SetText(u"-");
    try {
      chat->SetText(text);
    } catch (const std::exception&) {
    }
    chat->Rebuild();
    benchmark::DoNotOptimize(chat->Mesh().VertexCount());
  }
  state.counters["units"] = static_cast<double>(text.size());
}
BENCHMARK(ChatTextHostileMarkup)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1792, 7168}});

// Console output without colour; keeps each row's CPU time (other work on the
// machine lengthens real time, not CPU time).
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median (reported after the runs) replaces the last run.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        Times[r.run_name.function_name] = r.GetAdjustedCPUTime();
        Times[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
        if (auto ratio = r.counters.find("ratio"); ratio != r.counters.end()) PairedRatio = ratio->second;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
  double PairedRatio = -1;
};

const char* Verdict(bool met) { return met ? "yes" : "NO"; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  const auto chat = recorder.Times.find("ChatTextSetAndRebuild");
  const auto text = recorder.Times.find("TextSetAndRebuild");
  if (chat != recorder.Times.end() && text != recorder.Times.end())
    std::printf("ChatText / Text, separate rows (CPU time): %.2fx\n", chat->second / text->second);
  if (recorder.PairedRatio > 0)
    std::printf("ChatText / Text (set + rebuild, 200 chars, 3 links, 2 images; paired in one loop): %.2fx  target <= 1.5x: %s\n",
                recorder.PairedRatio, Verdict(recorder.PairedRatio <= 1.5));
  if (g_AllocsPerGlyphCached[0] >= 0 && g_AllocsPerGlyphCached[1] >= 0) {
    // What grows from 50 to 200 glyphs is the per-glyph part; the rest is per build.
    const double cached = (g_AllocsPerGlyphCached[1] * 200 - g_AllocsPerGlyphCached[0] * 50) / 150.0;
    const double relaid = (g_AllocsPerBuildRelaid[1] - g_AllocsPerBuildRelaid[0]) / 150.0;
    std::printf("OutLineText mesh build, allocations per glyph after the first build: %.3f  target 0: %s\n", cached,
                Verdict(cached == 0));
    std::printf("  (per build: %.0f with the layout cached; laid out again %.3f per glyph, the generator's line "
                "list growing)\n",
                g_AllocsPerGlyphCached[1] * 200, relaid);
  }
  for (int kind = 0; kind <= 5; ++kind) {
    const auto small = recorder.Times.find("ChatTextHostileMarkup/" + std::to_string(kind) + "/1792");
    const auto large = recorder.Times.find("ChatTextHostileMarkup/" + std::to_string(kind) + "/7168");
    if (small == recorder.Times.end() || large == recorder.Times.end()) continue;
    const double perUnit = (large->second / 7168) / (small->second / 1792);
    std::printf("Hostile markup kind %d: time per unit at 4x the length / at 1x: %.2fx  linear (<= 1.5x): %s\n", kind,
                perUnit, Verdict(perUnit <= 1.5));
  }
  return 0;
}
