#pragma once
// The chat markup's worked cases: source, display text and records, shared
// by the reader's tests and the element's.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct MarkupCase {
  const char* Name;
  std::u16string Source;
  std::u16string Display;
  struct Indices {
    int Start, End, RichStart, RichEnd;
  };
  std::vector<Indices> Links;
  std::vector<std::pair<int, int>> Images;  // end, rich end
};

inline void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.Name; }

inline const MarkupCase kMarkupCases[] = {
    {"NoTags", u"plain <b>text</b>", u"plain <b>text</b>", {}, {}},
    {"ColouredLink", u"ab<href data=name=Tom color=red id=7 />c", u"ab<color=red>Tom</color>c", {{8, 19, 52, 63}}, {}},
    {"TwoImages", u"<quad name=smile size=24 width=1 />hi<quad name=cat size=24 width=1 />",
     u"<quad name=smile size=24 width=1 />hi<quad name=cat size=24 width=1 />", {}, {{3, 3}, {15, 151}}},
    {"ColourLastUnquotedIsUnreadable", u"<href data=name=Tom color=red />!", u"Tom!", {{0, 11, 0, 11}}, {}},
    {"QuotedDataReadsTheLastItem", u"<href data=\"name=Tom color=red\" />", u"<color=red>Tom</color>",
     {{0, 11, 44, 55}}, {}},
    // The second link's plain start skips the first one's colour tag; its
    // rich start counts it.
    {"TwoColouredLinks", u"<href data=name=A color=red x />-<href data=name=B color=#00ff00 x />",
     u"<color=red>A</color>-<color=#00ff00>B</color>", {{0, 3, 44, 47}, {8, 11, 144, 147}}, {}},
    {"ImageBeforeLinkCountsAsOneQuad", u"<quad name=smile size=24 width=1 />a<href data=name=Tom x />",
     u"<quad name=smile size=24 width=1 />aTom", {{8, 19, 8, 19}}, {{3, 3}}},
    {"ImageAfterColouredLink", u"<href data=name=Tom color=red x /><quad name=a size=9 width=1 />",
     u"<color=red>Tom</color><quad name=a size=9 width=1 />", {{0, 11, 44, 55}}, {{15, 91}}},
    {"LineFeedInDataPreventsTheLink", u"<href data=name=A\n x />", u"<href data=name=A\n x />", {}, {}},
    {"LinkWithoutNameShowsNothing", u"x<href data=id=3 y />z", u"xz", {{4, 3, 4, 3}}, {}},
    // An image tag without size and width swallows the next tag's name.
    {"IncompleteImageTagMerges", u"<quad name=a /><quad name=b size=24 width=1 />!",
     u"<quad name=a /><quad name=b size=24 width=1 />!", {}, {{3, 3}}},
    {"TagWrittenOtherwiseStays", u"<href  data=name=A x /><quad size=2 name=a width=1 />",
     u"<href  data=name=A x /><quad size=2 name=a width=1 />", {}, {}},
    // Collapsing an image changes the links the index pass finds: here it
    // loses the link that swallowed the image...
    {"LinkSwallowingAnImageIsNotIndexed", u"<href data=name=x y<quad name=a size=1 width=1 />", u"x", {}, {}},
    // ...and here it gains one, whose data ended at a ">" in the image's
    // name. That ">" also keeps the generator from reading the image tag as
    // one: the image has no placeholder (end -1).
    {"CollapsedImageCompletesALink", u"<href data=name=x <quad name=a>b size=1 width=1 /> />",
     u"<href data=name=x <quad name=a>b size=1 width=1 /> />", {{0, 3, 0, 3}}, {{-1, 75}}},
    // The display text's one image is the second tag: its placeholder is the
    // generator's quad 30, after the 6 + 6 + 18 glyphs of the first tag's
    // text, which the inserted colour tag keeps from being an image.
    {"BareNameCompletesAnImageTag",
     u"<quad <href data=\"name=name=x color=red\" /> size=1 width=1 /><quad name=b size=2 width=2 />",
     u"<quad <color=red>name=x</color> size=1 width=1 /><quad name=b size=2 width=2 />", {{24, 47, 68, 91}},
     {{123, 199}}},
    // Colour tags the sender wrote make no quads, as the generator draws
    // them: the link is glyphs 2 to 4 and the image glyph 6.
    {"SenderColourTagsMakeNoQuads",
     u"<color=red>ab</color><href data=name=Tom x /><color=#00ff00>y</color><quad name=a size=10 width=1 />",
     u"<color=red>ab</color>Tom<color=#00ff00>y</color><quad name=a size=10 width=1 />", {{8, 19, 84, 95}},
     {{27, 195}}},
    // A colour tag whose ">" is the image tag's: the generator reads one
    // colour tag up to there, so the image has no placeholder.
    {"ColourTagSwallowsAnImage", u"<color=<quad name=a size=10 width=1 />xy",
     u"<color=<quad name=a size=10 width=1 />xy", {}, {{-1, 31}}},
    // The link's name completes an image tag of the display text that the
    // source did not have.
    {"LinkNameCompletesAnImageTag", u"<quad <href data=name=name=x y /> size=1 width=1 />",
     u"<quad name=x size=1 width=1 />", {{24, 47, 24, 47}}, {{3, 3}}},
    // A character outside the BMP is two code units, two quads.
    {"SurrogatePairCountsTwice", u"\U0001F600<href data=name=Tom x />", u"\U0001F600Tom", {{8, 19, 8, 19}}, {}},
};

