// Chat markup from other players: whatever the text, every combination of
// the fast paths must give exactly the plain path's result (or the same
// refusal), nothing may grow beyond what the text accounts for, and every
// image's placeholder index must be the quad the generator makes there.
//
// The input is read byte by byte: bytes 1 to 16 stand for tag pieces (so
// that tags are common enough to collide with one another), a zero byte
// takes the next two bytes as one UTF-16 code unit (lone surrogates
// included), and every other byte is that character. Plain markup is
// therefore its own seed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/ui/text_tags.h"
#include "richtext/chat_markup.h"

namespace {

constexpr std::u16string_view kPieces[] = {
    u"<href data=", u" />", u"<quad name=", u" size=", u" width=", u"name=", u"color=", u"<color=", u"</color>",
    u"\"", u" size=24 width=1 />", u"\n", u"24", u".5", u"%", u"\U0001F600",
};

std::u16string TextOf(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b >= 1 && b <= std::size(kPieces)) {
      text.append(kPieces[b - 1]);
    } else if (b == 0) {
      if (i + 2 < size) text.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
      i += 2;
    } else {
      text.push_back(static_cast<char16_t>(b));
    }
  }
  return text;
}

struct Outcome {
  bool Refused = false;
  std::string Error;
  ChatMarkup::Result Result;
};

Outcome Run(ChatMarkup& markup, std::u16string_view text) {
  Outcome o;
  try {
    markup.Parse(text, o.Result);
  } catch (const std::exception& e) {
    o.Refused = true;
    o.Error = e.what();
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Short enough that no search of either path reaches the patterns' match
  // limit (a start costs a few steps per unit), which could then refuse a
  // text on one path and not on the other.
  const std::u16string text = TextOf(data, size).substr(0, 2000);
  static ChatMarkup plain(ChatMarkup::FastPaths::Plain());
  const Outcome want = Run(plain, text);
  if (!want.Refused) {
    // A link tag (15 units at least) shows as its name and colour, both
    // from its data, plus 16 units of colour tag; an image is one tag (30
    // units at least) of the display text, a link one tag of the source.
    if (want.Result.Display.size() > 3 * text.size() + 16 || want.Result.Images.size() > want.Result.Display.size() / 30 + 1 ||
        want.Result.Links.size() > text.size() / 15 + 1)
      std::abort();
    // An image's placeholder is the generator's quad at its tag, counted
    // here by the plain walk over the display text before it.
    for (const auto& image : want.Result.Images) {
      if (image.m_iEndIndex < 0) continue;
      const auto start = static_cast<std::size_t>(image.m_iRichEndIndex - 3) / 4;
      if (image.m_iEndIndex != static_cast<std::int32_t>(4 * TextTagReader::CountQuads(
                                   std::u16string_view(want.Result.Display).substr(0, start)) + 3))
        std::abort();
    }
  }
  for (int combination = 1; combination < 4; ++combination) {
    static ChatMarkup fast;
    fast.SetFast({(combination & 1) != 0, (combination & 2) != 0});
    const Outcome got = Run(fast, text);
    if (got.Refused != want.Refused || got.Error != want.Error || (!got.Refused && !(got.Result == want.Result)))
      std::abort();
  }
  return 0;
}
