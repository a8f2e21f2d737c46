#pragma once
// ChatMarkup: the chat markup read as a pure function, from the source text
// to the display text, the link records and the image records. No scene, no
// mesh: ChatText (the component) places images and builds hit boxes from
// what this gives; shell-text and the fuzz target run it on its own.
//
//   ChatMarkup markup;
//   ChatMarkup::Result r;
//   markup.Parse(u"ab<href data=name=Tom color=red id=7 /> <quad name=smile size=24 width=1 />", r);
//   r.Display;              // u"ab<color=red>Tom</color> <quad name=smile size=24 width=1 />"
//   r.Links[0].m_iStartIndex;  // 8: "T" is the third glyph of the mesh
//
// Grammar (attribute order, single spaces and the closing " />" are fixed; a
// tag written any other way stays in the text as it is):
//   <href data=DATA />               a link. DATA (no ">" and no line feed)
//                                    holds key=value items separated by
//                                    single spaces, optionally quoted as a
//                                    whole; "name" is the text shown,
//                                    "color" an optional colour tag value.
//   <quad name=N size=S width=W />   an inline image of side S (a decimal
//                                    number; W is matched, never read). N is
//                                    the shortest run after which the rest of
//                                    the tag matches, other tags included.
// The display text has each link replaced by its name, wrapped in
// "<color=C>" ... "</color>" when it has a colour, and keeps the image tags.
//
// Record indices address the vertices of the glyph mesh the text generator
// makes of the display text, 4 per glyph quad, counted as the generator
// lays them out (TextTagReader, engine/ui/text_tags.h): no quad for a colour
// tag, whether this markup inserted it or the sender wrote it, one quad for
// an image tag, one per code unit otherwise. A link's plain indices are its
// name's glyphs, measured in the display text with each image tag collapsed
// to one character (the links are found there, as images cannot hold
// links); its rich indices count every character of that text instead. An
// image's end index is the last vertex (lower-left corner) of the quad the
// generator makes at its tag, or -1 when the generator reads no image tag
// there (a sender's "<color=" swallowed it, or its name holds a ">"): it
// has no placeholder. Its rich end index counts every character of the
// display text.
//
// Fast paths: the plain path searches each text it needs with the tag
// patterns (the source for images and links, the collapsed text for the
// links' indices, the display text for the images). The fast paths derive
// those matches from the source's instead, where they can prove the search
// would find the same; each sits behind one switch of FastPaths, and the
// fuzz target chat_markup_fuzzer checks that every combination gives the
// plain path's result exactly. (The plain path's extra searches may meet
// the match limit below on a text the fast paths set; the fuzz target keeps
// its texts short enough that no search comes near it.)
//
// Limits: markup comes from other players, so one text may ask for only so
// much, and each limit is checked before the work it bounds:
//   kMaxLength     65,536 code units of source; checked before any search
//   kMaxLinks       1,024 link records
//   kMaxImages        256 image records (each needs an image object)
//   kMaxImageSize   1,024 units: an image's side (finite, 0 to this)
//   the tag patterns' searches run under TagRegex's match and depth limits
//   (10,000 steps and depth 100 from one starting position), so no text can
//   make a search cost more than that per start.
// Within them a parse is linear in the text (the searches, one pass per
// derived text, the generator's tags read with TextTagReader) where PCRE2
// has its JIT, as on x86-64 and Arm64; its interpreter may spend up to the
// match limit on each start of a tag that never closes.
//
// Failures: a text past kMaxLength, kMaxLinks or kMaxImages throws
// std::length_error naming the count and the limit; an image size the
// number reader rejects ("24%": the pattern admits it) or one above
// kMaxImageSize throws std::invalid_argument naming the tag; a search that
// hits the pattern limits throws std::runtime_error naming the pattern and
// the position. Parse writes its result only at its end, so `out` then
// holds what it held before (and ChatText keeps its text).
//
// Cost: Parse reuses its lists and `out`'s storage, so a parse into the
// same Result allocates nothing once they have grown. An object is used
// by one thread at a time; the compiled patterns are shared by every object
// and their searches must not overlap (the chat markup runs on the main
// thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "richtext/tag_regex.h"

class ChatMarkup {
 public:
  static constexpr std::size_t kMaxLength = 65'536;
  static constexpr std::size_t kMaxLinks = 1'024;
  static constexpr std::size_t kMaxImages = 256;
  static constexpr float kMaxImageSize = 1'024;

  // One link, in text order.
  struct Link {
    std::int32_t m_iStartIndex = 0;      // first vertex of the name's first glyph
    std::int32_t m_iEndIndex = 0;        // m_iStartIndex + 4 x name length - 1
    std::int32_t m_iRichStartIndex = 0;  // the same, counting inserted colour tags' characters
    std::int32_t m_iRickEndIndex = 0;
    std::u16string m_kData;  // the tag's data, verbatim
    friend bool operator==(const Link&, const Link&) = default;
  };

  // One image tag of the display text, in text order.
  struct Image {
    std::int32_t m_iEndIndex = 0;      // last vertex (lower-left) of its placeholder quad; -1: none
    std::int32_t m_iRichEndIndex = 0;  // the same, counting every character of the display text
    std::u16string Name;
    float Size = 0;
    friend bool operator==(const Image&, const Image&) = default;
  };

  struct Result {
    std::u16string Display;
    std::vector<Link> Links;
    std::vector<Image> Images;
    friend bool operator==(const Result&, const Result&) = default;
  };

  // Each switch turns one fast path on; off runs the plain search instead.
  struct FastPaths {
    bool LinksPastImages = true;      // index links moved from the source's, not searched again
    bool ImagesPastLinks = true;      // display images moved from the source's
    static constexpr FastPaths Plain() { return {false, false}; }
  };

  ChatMarkup() = default;
  explicit ChatMarkup(FastPaths fast) : m_Fast(fast) {}

  // Reads `source` into `out` (see above); a text refused by a limit or a
  // bad image size throws and leaves `out` as it was.
  void Parse(std::u16string_view source, Result& out);
  // The same into a new Result.
  [[nodiscard]] Result Parse(std::u16string_view source);

  [[nodiscard]] FastPaths Fast() const noexcept { return m_Fast; }
  void SetFast(FastPaths fast) noexcept { m_Fast = fast; }

  // Markup that shows exactly `text` with no tag taking effect, for text a
  // player typed: every "<" becomes "<color=><</color>", a "<" inside a
  // colour tag whose value keeps the current colour, so no link, image or
  // colour tag of the markup or the text generator can start at it. The
  // glyphs, their count and their colour are those of `text` (the inserted
  // tags make no quad); the text grows by 16 units per "<". Linear; any
  // thread.
  [[nodiscard]] static std::u16string Escape(std::u16string_view text);

  // What a module author would want to know about a markup text, each
  // with the code-unit position in the source where it starts.
  struct Diagnostic {
    enum class Kind {
      TagLeftAsText,     // "<href" or "<quad" that no tag match covers: shown as typed
      LinkWithoutName,   // a link whose "name" is missing, unreadable or empty: nothing to see or click
      UnreadableColour,  // a link's colour, or a sender's colour tag, the text cannot use
      BadImageSize,      // an image size that is no decimal number or is past kMaxImageSize: the text is refused
      NoPlaceholder,     // an image tag the generator lays out as text: the image has no place
      OverLimit,         // the text breaks a limit above: it is refused
    };
    Kind What;
    std::size_t Position;
    std::string Message;  // one line, UTF-8, naming the tag and what happens to it
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
  };
  // Every diagnostic of `source`, in order of position. Never throws for a
  // text (a text Parse refuses gives the reason as a diagnostic); linear.
  [[nodiscard]] static std::vector<Diagnostic> Diagnose(std::u16string_view source);

  // `text` with each link tag replaced by its name (or nothing).
  [[nodiscard]] static std::u16string ClearLinks(std::u16string_view text);
  // `text` with each image tag replaced by "P".
  [[nodiscard]] static std::u16string ClearImages(std::u16string_view text);

  // The value of key `attr` in link data: the characters after the first
  // occurrence of `attr` (anywhere, even inside another item) and the one
  // character after it, up to the next space, or, when no space follows, up
  // to the next double quote. nullopt when `attr` does not occur or nothing
  // ends the value, so the last item of unquoted data is unreadable.
  [[nodiscard]] static std::optional<std::u16string_view> ReadAttribute(std::u16string_view data,
                                                                       std::u16string_view attr);
  // The data of the first link tag in `text`, or "" when it holds none.
  [[nodiscard]] static std::u16string_view FirstLinkData(std::u16string_view text);

  // The compiled tag patterns, shared by every object.
  [[nodiscard]] static const TagRegex& HrefRegex();
  [[nodiscard]] static const TagRegex& QuadRegex();

  // A stretch of a derived text that stands for one tag of another: a
  // colour tag the text pass inserted, or what it put in place of a link.
  struct Span {
    std::size_t Start, Length;
  };

 private:
  struct LinkText {
    std::u16string_view Name;
    std::optional<std::u16string_view> Color;
  };
  struct Read {
    std::u16string_view Data;
    LinkText Text;
  };
  [[nodiscard]] static LinkText ReadLinkText(std::u16string_view data);

  FastPaths m_Fast;
  // Scratch reused from parse to parse; views point into the source, the
  // collapsed text, the display text or the bare-name text of this parse.
  std::vector<TagMatch> m_SourceImages, m_SourceLinks, m_IndexLinks, m_DisplayImages;
  std::vector<Read> m_Reads;
  std::vector<Span> m_Shown;
  std::vector<std::size_t> m_NameBounds;  // each link name's start and end in m_IndexDisplay
  std::u16string m_Collapsed, m_IndexDisplay;
  Result m_Next;
};
