#pragma once
// ChatText: the text element for chat messages, with clickable links and
// inline images written as tags in the text.
//
//   auto chat = SceneObject::Create("Chat", canvas)->AddComponent<ChatText>();
//   chat->onGetSprite = [&](const std::string& name) { return atlas.Find(name); };
//   chat->onHrefClick = [&](const ChatText::HyperlinkInfo& link) { Open(link.GetHrefAttribute(u"id")); };
//   chat->SetText(u"see <href data=\"name=Tom color=red id=7\" /> <quad name=smile size=24 width=1 />");
//
// Markup (attribute order, single spaces and the closing " />" are fixed; a
// tag written any other way stays in the text as it is):
//   <href data=DATA />         a link. DATA (no ">" and no line feed) holds
//                              key=value items separated by single spaces,
//                              optionally quoted as a whole; "name" is the
//                              text shown, "color" an optional colour tag
//                              value; other keys are for the module.
//   <quad name=N size=S width=W />   an inline image: a square of side S
//                              (a decimal number) showing the sprite
//                              onGetSprite gives for N; W is not read.
// The display text (what GetText() returns after a set) has each link
// replaced by its name, wrapped in "<color=C>" ... "</color>" when it has a
// colour, and keeps the image tags, which the text generator lays out as
// one placeholder quad each.
//
// Indices (see ChatMarkup for the full rule): a link's m_iStartIndex ..
// m_iEndIndex are the vertices of its name's glyphs in the mesh, counted as
// the text generator lays the display text out: each earlier image is one
// quad and no colour tag makes one, whether the markup inserted it or the
// sender wrote it, so links and images after a sender's colour tags keep
// their own glyphs. The "rich" indices count the colour tags' characters
// too. An image's m_iEndIndex is the last vertex (lower-left corner) of its
// placeholder quad, -1 when the generator lays out no placeholder for its
// tag (the image then stays where it was). Positions are UTF-16 code units:
// a character outside the BMP counts as two characters and owns two quads.
//
// What a set does, in order: keeps the markup (m_kSourceText), derives the
// display text and the link records, rebuilds the image records and the
// image objects, hands the display text to the base Text, fits the width
// (below) and marks everything dirty. A change of the font, its size or
// anything else that moves the glyphs fits the width again on the next
// frame (before the mesh rebuild), so the text wraps at the width it needs
// at the new size, not the old one. The next mesh rebuild builds each
// link's hit boxes (one per line it covers), places every image over its
// placeholder (raised by m_kImageOffest) and collapses the placeholder to a
// point. A click is converted to a local point through the camera of the
// press; when it falls in a box (left and lower edges in, right and upper
// edges out) onHrefClick is called with a copy of that link (the earliest
// link wins; the handler may set a new text) and its data is logged as an
// information line.
//
// Constants and settings (scene keys in quotes, besides Text's):
//   kDefaultTargetWidth  1250   "m_kTargetWidth": the element's width becomes
//                               min(preferred width, this) at every set; 0
//                               leaves the width alone
//   m_kImageOffest       0      "m_kImageOffest": units every image is raised
//   DoRefresh            false  "DoRefresh": the next frame re-applies the
//                               text first captured by a refresh
//   IsRightText          false  "IsRightText": kept for the module; unused here
//
// Image objects: the k-th image tag uses the k-th entry of a pool that only
// grows; images the current text does not use are disabled, never destroyed.
// When the pool is empty, Image components a designer placed under the
// element are adopted first; otherwise a new one is made with the engine's
// default image factory, as a child of the element that takes no pointer
// hits. The sprite provider is asked only when the name differs from the
// name of the sprite shown.
//
// Limits: the markup comes from other players, so a text may ask for only
// so much (ChatMarkup's constants, each checked before the work it bounds):
//   ChatMarkup::kMaxLength     65,536 code units of markup
//   ChatMarkup::kMaxLinks       1,024 links
//   ChatMarkup::kMaxImages        256 image tags (each an image object)
//   ChatMarkup::kMaxImageSize   1,024 units of image side
//   TagRegex::kMatchLimit      10,000 steps of a tag search from one start
//   TagRegex::kDepthLimit         100 nested backtracking points
// Within them a set is linear in the text's length.
//
// Failures: a text past a limit throws from SetText, std::length_error for
// the length and the counts, std::runtime_error for the search limits; an
// image size that is not a decimal number ("24%": the tag pattern admits
// it) or is above kMaxImageSize throws std::invalid_argument naming the
// tag. Each error names the limit or the tag, and the element then keeps
// its previous text, records and image objects: the whole text is read
// before anything changes. (A sprite provider that throws also fails the
// set; images before it may have their new sprite.) Attribute reading never
// fails: a missing or unreadable value is nullopt.
//
// Untrusted text: ChatMarkup::Escape turns what a player typed into markup
// that shows exactly that text, with no tag of theirs taking effect.
//
// The markup itself is read by ChatMarkup (richtext/chat_markup.h), a pure
// function this element runs on every set; the element keeps the
// component's side: the image pool, the hit boxes and the clicks.
//
// Cost: both tag patterns are compiled once for the class; each element
// keeps its own reader and lists, so a set allocates only its result
// strings and records once they have grown. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_events.h"
#include "engine/ui/text.h"
#include "richtext/chat_markup.h"
#include "richtext/tag_regex.h"

class ChatText : public Text, public PointerClickHandler {
 public:
  static constexpr float kDefaultTargetWidth = 1250;

  // One link of the current text.
  class HyperlinkInfo {
   public:
    // From a link tag match: the data is its group 1.
    explicit HyperlinkInfo(const TagMatch& match);
    // From text holding a link tag: the data of the first one, or "" when
    // there is none.
    explicit HyperlinkInfo(std::u16string_view data);

    // The value of key `attr`: the characters after the first occurrence of
    // `attr` in the data (anywhere, even inside another item) and the one
    // character after it, up to the next space, or, when no space follows,
    // up to the next double quote. nullopt when `attr` does not occur or
    // nothing ends the value, so the last item of unquoted data is unreadable.
    [[nodiscard]] std::optional<std::u16string> GetHrefAttribute(std::u16string_view attr) const;

    std::int32_t m_iStartIndex = 0;
    std::int32_t m_iEndIndex = 0;
    std::int32_t m_iRichStartIndex = 0;
    std::int32_t m_iRickEndIndex = 0;
    std::u16string m_kData;
    std::vector<RectF> boxes;  // mesh units; rebuilt at every mesh rebuild
  };

  // One image tag of the current text.
  class ImagelinkInfo {
   public:
    std::int32_t m_iEndIndex = 0;      // last vertex of the placeholder quad in the mesh
    std::int32_t m_iRichEndIndex = 0;  // the same, counting every character of the display text
  };

  ChatText();

  // Runs the set described above.
  void SetText(std::u16string value) override;

  // Rebuilds the link records for `outputText` and returns its display text.
  virtual std::u16string GetHreOutputText(std::u16string_view outputText);
  // `outputText` with each link tag replaced by its name (or nothing).
  virtual std::u16string ClearHreOutputText(std::u16string_view outputText);
  // `outputText` with each image tag replaced by "P".
  virtual std::u16string ClearQualOutputText(std::u16string_view outputText);

  // Rebuilds the image records and the image objects for the text last read
  // (by a set or GetHreOutputText).
  void UpdateQuadImage();
  // Builds every link's boxes from `toFill`.
  void CalHrefBounds(const VertexStream& toFill);
  void OnPointerClick(const PointerEvent& eventData) override;

  // Always false: the plain indices are the ones used.
  [[nodiscard]] static constexpr bool CalRichText() noexcept { return false; }

  [[nodiscard]] const std::u16string& SourceText() const noexcept { return m_kSourceText; }
  [[nodiscard]] const std::u16string& HreOutputText() const noexcept { return m_kHreOutputText; }
  [[nodiscard]] const std::vector<HyperlinkInfo>& HrefInfos() const noexcept { return m_HrefInfos; }
  [[nodiscard]] const std::vector<ImagelinkInfo>& ImagesVertexIndex() const noexcept { return m_ImagesVertexIndex; }
  [[nodiscard]] const std::vector<std::shared_ptr<Image>>& ImagesPool() const noexcept { return m_ImagesPool; }

  [[nodiscard]] float TargetWidth() const noexcept { return m_kTargetWidth; }
  void SetTargetWidth(float width) noexcept { m_kTargetWidth = width; }
  [[nodiscard]] float ImageOffset() const noexcept { return m_kImageOffest; }
  void SetImageOffset(float offset);
  // The element's own layout rectangle, fetched again once the cached one is gone.
  [[nodiscard]] std::shared_ptr<RectTransform> RectTrans();

  // The reader this element runs on its texts (its fast-path switches).
  [[nodiscard]] ChatMarkup& Markup() noexcept { return m_Markup; }

  // The class-wide patterns: link tags and image tags.
  [[nodiscard]] static const TagRegex& s_HrefRegex();
  [[nodiscard]] static const TagRegex& s_QuadRegex();

  // Gives the sprite for an image name; none leaves the image without one.
  std::function<std::shared_ptr<Sprite>(const std::string& name)> onGetSprite;
  // Told of the clicked link.
  std::function<void(const HyperlinkInfo& link)> onHrefClick;
  bool DoRefresh = false;
  bool IsRightText = false;

 protected:
  void OnUpdate() override;
  void OnPopulateMesh(VertexStream& toFill) override;
  // Anything that changes how the text lays out (font, size, spacing...)
  // also makes the next frame fit the width again.
  void SetLayoutDirty() override;
  // Settings of Text (its "text" is taken as it stands, markup included,
  // until a set or a refresh), plus the keys listed above.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  // The records of the text last read.
  void CopyLinks();
  // Sets the width to min(preferred width, m_kTargetWidth) when fitting is on.
  void FitWidth();
  // An image object for the pool: the default image, a child of this element.
  [[nodiscard]] std::shared_ptr<Image> CreatePoolImage();

  ChatMarkup m_Markup;
  // What m_Markup made of the text last read; a set moves its display text
  // and link data into the records, so only its images stay whole.
  ChatMarkup::Result m_Read;
  std::u16string m_kSourceText;
  std::u16string m_kHreOutputText;
  std::vector<HyperlinkInfo> m_HrefInfos;
  std::vector<ImagelinkInfo> m_ImagesVertexIndex;
  std::vector<std::shared_ptr<Image>> m_ImagesPool;
  float m_kTargetWidth = kDefaultTargetWidth;
  float m_kImageOffest = 0;
  std::optional<std::u16string> DevText;
  bool m_Fitted = false;      // a set has fitted the width
  bool m_FitPending = false;  // the layout changed since the width was fitted
  // What the last set replaced, put back when a set fails; scratch otherwise.
  struct Previous {
    std::u16string SourceText, OutputText;
    std::vector<HyperlinkInfo> HrefInfos;
    std::vector<ImagelinkInfo> Images;
  } m_Previous;
  std::weak_ptr<RectTransform> rectTrans;
};
