/*
 * Edits a UTF-16 value with a caret, a selection and an input method's composition, and shows it
 * through a Text and a caret graphic. m_Caret and m_Anchor index code units of m_Value, while
 * layout works on m_Shown, the value with the composition spliced in at the caret. Shown converts
 * to that second index space; IndexAt, LineStart and LineEnd convert back. Edits go through Insert
 * and Erase, which end in Changed, and every edit or caret move ends in Refresh. Line and glyph
 * queries read the last Layout, so it must run before them.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/utf.h"
#include "engine/application.h"
#include "engine/scene_object.h"
#include "engine/settings_reader.h"
#include "engine/ui/clip_rect.h"
#include "engine/ui/clipboard.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/text_caret.h"

namespace {

// A word is a run of anything but spaces and punctuation; CJK characters
// count as word characters, so Ctrl+Left crosses a run of them at once.
bool IsWordChar(char16_t c) {
  if (c == u' ' || c == u'\t' || c == u'\n') return false;
  // In ASCII only letters, digits and the underscore join a word: foo_bar is one word, foo-bar is
  // two.
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
  return !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF0F);  // CJK punctuation
}

}  // namespace

// ---------------------------------------------------------------- the value

std::string InputField::ValueUtf8() const { return Utf16ToUtf8(m_Value); }

// Replaces the value from code: it does not check Editable and does not invoke m_OnValueChanged,
// unlike Insert and Erase.
void InputField::SetValue(std::u16string_view value) {
  std::u16string clean = Sanitize(value);
  if (m_CharacterLimit > 0) {
    std::size_t end = 0;
    // Steps over a surrogate pair as one character, so the cut never splits it. With a limit of 2,
    // a letter, a pair and a letter (4 units) give end 1, then 3, and the last letter goes.
    for (int chars = 0; end < clean.size() && chars < m_CharacterLimit; ++chars)
      end += (IsHighSurrogate(clean[end]) && end + 1 < clean.size() && IsLowSurrogate(clean[end + 1])) ? 2 : 1;
    clean.resize(end);
  }
  m_Value = std::move(clean);
  m_Composition.clear();
  m_Caret = m_Anchor = static_cast<int>(m_Value.size());
  m_Scroll = {};
  Refresh();
}

void InputField::SetCharacterLimit(int limit) {
  m_CharacterLimit = std::max(0, limit);
  // SetValue does the trimming, which also drops the composition and puts the caret at the end. A
  // value within the limit is left as it is.
  if (m_CharacterLimit > 0 && CharacterCount(m_Value) > m_CharacterLimit) SetValue(std::u16string(m_Value));
}

void InputField::SetLineType(LineType type) {
  m_LineType = type;
  if (m_Text) m_Text->SetHorizontalOverflow(Multiline() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow);
  // Sanitize turns the line feeds into spaces here; it reads m_LineType, so the new type has to be
  // stored first.
  if (!Multiline() && m_Value.find(u'\n') != std::u16string::npos) SetValue(std::u16string(m_Value));
  Refresh();
}

// Normalises line breaks and drops control characters, so the result is never longer than the
// input. CR LF and a lone CR both count as one break, which a single-line field turns into a
// space.
std::u16string InputField::Sanitize(std::u16string_view text) const {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') continue;  // CR LF is one line feed
      c = u'\n';
    }
    if (c == u'\n') {
      out.push_back(Multiline() ? u'\n' : u' ');
      continue;
    }
    // Tabs fall in this range too, so they vanish from pasted text.
    if (c < 0x20 || c == 0x7F) continue;
    out.push_back(c);
  }
  return out;
}

// Counts a surrogate pair as one character and a lone half as one. The truncating loops in
// SetValue and Insert step the same way and must keep agreeing with it.
int InputField::CharacterCount(std::u16string_view text) const {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++n)
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  return n;
}

void InputField::SetSelection(int anchor, int caret) {
  // Clamps an index into the value and moves it off the middle of a surrogate pair: in a value
  // that is one pair, 1 becomes 0. Later substr, replace and erase calls use both indices
  // unchecked.
  auto fix = [&](int p) {
    p = std::clamp(p, 0, static_cast<int>(m_Value.size()));
    if (p > 0 && p < static_cast<int>(m_Value.size()) && IsLowSurrogate(m_Value[static_cast<std::size_t>(p)]) &&
        IsHighSurrogate(m_Value[static_cast<std::size_t>(p - 1)]))
      --p;
    return p;
  };
  m_Anchor = fix(anchor);
  m_Caret = fix(caret);
  m_BlinkStart = Time::Now();
  Refresh();
}

std::u16string InputField::SelectedText() const {
  const int a = std::min(m_Anchor, m_Caret), b = std::max(m_Anchor, m_Caret);
  return m_Value.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

// Replaces the selection with the typed text, or inserts at the caret when nothing is selected.
void InputField::Insert(std::u16string_view typed) {
  if (!Editable()) return;
  std::u16string text = Sanitize(typed);
  const int a = std::min(m_Anchor, m_Caret), b = std::max(m_Anchor, m_Caret);
  if (m_CharacterLimit > 0) {
    // Selected characters count as free because they are about to be replaced: with a limit of 10,
    // a full value and 3 characters selected, there is room for 3.
    const int room = m_CharacterLimit - CharacterCount(m_Value) +
                     CharacterCount(std::u16string_view(m_Value).substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
    std::size_t end = 0;
    for (int chars = 0; end < text.size() && chars < room; ++chars)
      end += (IsHighSurrogate(text[end]) && end + 1 < text.size() && IsLowSurrogate(text[end + 1])) ? 2 : 1;
    text.resize(end);
  }
  // With no selection, text that was filtered or cut to nothing ends here without a change event.
  // With one, the replace below still removes the selected part.
  if (text.empty() && a == b) return;
  m_Value.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), text);
  m_Caret = m_Anchor = a + static_cast<int>(text.size());
  Changed();
}

// The range is not clamped, so callers pass indices inside the value. An empty range, such as
// Backspace at index 0, returns without a change event.
void InputField::Erase(int from, int to) {
  if (!Editable() || from >= to) return;
  m_Value.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  m_Caret = m_Anchor = from;
  Changed();
}

void InputField::EraseSelection() { Erase(std::min(m_Anchor, m_Caret), std::max(m_Anchor, m_Caret)); }

void InputField::Changed() {
  m_BlinkStart = Time::Now();
  m_PreferredColumn = -1;
  Refresh();
  // Listeners run last, so they find the value, the caret and the display already updated.
  m_OnValueChanged.Invoke(m_Value);
}

// Extending leaves the anchor where it is, so the selection grows or shrinks from there. Unlike
// SetSelection this does not step off the middle of a surrogate pair; callers pass whole-character
// positions.
void InputField::MoveCaret(int to, bool extend) {
  m_Caret = std::clamp(to, 0, static_cast<int>(m_Value.size()));
  if (!extend) m_Anchor = m_Caret;
  m_BlinkStart = Time::Now();
  Refresh();
}

// A word step skips separators first and then the word, landing on the word's start: in "foo bar"
// followed by two spaces, 9 goes to 7 and then to 4.
int InputField::PreviousStop(int from, bool word) const {
  if (from <= 0) return 0;
  if (!word) {
    --from;
    if (from > 0 && IsLowSurrogate(m_Value[static_cast<std::size_t>(from)]) && IsHighSurrogate(m_Value[static_cast<std::size_t>(from - 1)])) --from;
    return from;
  }
  while (from > 0 && !IsWordChar(m_Value[static_cast<std::size_t>(from - 1)])) --from;
  while (from > 0 && IsWordChar(m_Value[static_cast<std::size_t>(from - 1)])) --from;
  return from;
}

// A word step goes the other way round, over the word and then the separators, to the start of the
// next word: in "foo bar", 0 goes to 3 and then to 4.
int InputField::NextStop(int from, bool word) const {
  const int n = static_cast<int>(m_Value.size());
  if (from >= n) return n;
  if (!word) {
    ++from;
    if (from < n && IsLowSurrogate(m_Value[static_cast<std::size_t>(from)]) && IsHighSurrogate(m_Value[static_cast<std::size_t>(from - 1)])) ++from;
    return from;
  }
  while (from < n && IsWordChar(m_Value[static_cast<std::size_t>(from)])) ++from;
  while (from < n && !IsWordChar(m_Value[static_cast<std::size_t>(from)])) ++from;
  return from;
}

// ---------------------------------------------------------------- input

void InputField::OnSelect() {
  Selectable::OnSelect();
  // A field that is not interactable can be selected but never gains focus, and the key, text and
  // drag handlers ignore input without it.
  if (!IsInteractable()) return;
  m_Focused = true;
  m_BlinkStart = Time::Now();
  Refresh();
}

void InputField::OnDeselect() {
  Selectable::OnDeselect();
  if (!m_Focused) return;
  // Cleared before Refresh so that neither caret nor selection is drawn, and before the callback
  // so that a second OnDeselect returns early and editing ends once.
  m_Focused = false;
  m_Composition.clear();
  m_Anchor = m_Caret;
  Refresh();
  m_OnEndEdit.Invoke(m_Value);
}

void InputField::OnPointerDown(const PointerEvent& event) {
  Selectable::OnPointerDown(event);
  if (!IsInteractable()) return;
  // The composition goes first and the layout is redone, so the press is measured against the
  // plain value.
  m_Composition.clear();
  Layout();
  MoveCaret(IndexAtScreen(event), false);
}

void InputField::OnBeginDrag(const PointerEvent& event) { OnDrag(event); }

void InputField::OnDrag(const PointerEvent& event) {
  if (!IsInteractable() || !m_Focused) return;
  // The anchor stays where the press put it, so dragging selects from there to the pointer.
  MoveCaret(IndexAtScreen(event), true);
}

void InputField::OnKeyDown(KeyEvent& e) {
  if (!IsInteractable() || !m_Focused) return;
  const bool extend = e.Shift(), word = e.Command();
  const bool hasSelection = m_Anchor != m_Caret;
  const int lo = std::min(m_Anchor, m_Caret), hi = std::max(m_Anchor, m_Caret);
  // Claims the key up front so that it does not navigate; the cases that leave a key to navigation
  // take the claim back.
  e.Used = true;
  switch (e.Code) {
    case Key::Left:
      m_PreferredColumn = -1;
      // A plain Left with a selection only collapses it to its start: with 2 to 5 selected the
      // caret goes to 2, and Right takes it to 5.
      MoveCaret(hasSelection && !extend ? lo : PreviousStop(m_Caret, word), extend);
      return;
    case Key::Right:
      m_PreferredColumn = -1;
      MoveCaret(hasSelection && !extend ? hi : NextStop(m_Caret, word), extend);
      return;
    case Key::Up:
    case Key::Down: {
      if (!Multiline()) {
        e.Used = false;  // a single line leaves them to navigation
        return;
      }
      Layout();
      float lineHeight = 0;
      const Vec2 at = CaretPoint(Shown(m_Caret), &lineHeight);
      if (m_PreferredColumn < 0) m_PreferredColumn = at.x;
      const int line = LineOf(Shown(m_Caret)) + (e.Code == Key::Up ? -1 : 1);
      int to = 0;
      // Up from the first line goes to the start of the value, Down from the last line to its end.
      // Otherwise the target is the middle of the neighbouring line: with the line's top at 40 and
      // a height of 20, Up aims at y 50 and Down at y 10.
      if (line < 0) to = 0;
      else if (line >= m_Generator.LineCount()) to = static_cast<int>(m_Value.size());
      else to = IndexAt({m_PreferredColumn, at.y - lineHeight / 2 + (e.Code == Key::Up ? lineHeight : -lineHeight)});
      const float column = m_PreferredColumn;
      MoveCaret(to, extend);
      m_PreferredColumn = column;
      return;
    }
    case Key::Home:
    case Key::End: {
      m_PreferredColumn = -1;
      if (word) {
        MoveCaret(e.Code == Key::Home ? 0 : static_cast<int>(m_Value.size()), extend);
        return;
      }
      Layout();
      // These are laid-out lines, so in wrapped text Home and End stop at the wrapped row, not at
      // the paragraph.
      const int line = LineOf(Shown(m_Caret));
      MoveCaret(e.Code == Key::Home ? LineStart(line) : LineEnd(line), extend);
      return;
    }
    case Key::Backspace:
      if (hasSelection) EraseSelection();
      else Erase(PreviousStop(m_Caret, word), m_Caret);
      return;
    case Key::Delete:
      if (hasSelection) EraseSelection();
      else Erase(m_Caret, NextStop(m_Caret, word));
      return;
    case Key::Enter:
      // Enter breaks the line only in a multi-line field without Ctrl or the command key;
      // otherwise it submits, and the field keeps its focus.
      if (Multiline() && !e.Command()) {
        Insert(u"\n");
        return;
      }
      m_OnSubmit.Invoke(m_Value);
      return;
    case Key::Escape:
      // While a composition is open, Escape cancels only that; the next one leaves the field.
      if (!m_Composition.empty()) {
        m_Composition.clear();
        Refresh();
        return;
      }
      // Clearing the selection brings OnDeselect to this field. When another object is the
      // selected one, OnDeselect is called directly.
      if (auto* events = EventSystem::Current(); events && events->Selected().get() == &Object()) events->SetSelected(nullptr);
      else OnDeselect();
      return;
    default:
      break;
  }
  if (e.Command()) {
    if (e.Code == KeyOf('a')) {
      SetSelection(0, static_cast<int>(m_Value.size()));
      return;
    }
    if (e.Code == KeyOf('c') || e.Code == KeyOf('x')) {
      // Without a selection the clipboard keeps its content. When the field is not Editable, Erase
      // returns early and a cut only copies.
      if (hasSelection) Clipboard::SetText(SelectedText());
      if (e.Code == KeyOf('x') && hasSelection) EraseSelection();
      return;
    }
    if (e.Code == KeyOf('v')) {
      Insert(Clipboard::Text());
      return;
    }
  }
  // Printable keys arrive again as text input; they are the field's too.
  e.Used = e.Code != Key::Tab;
}

void InputField::OnTextInput(const TextInputEvent& event) {
  if (!IsInteractable() || !m_Focused) return;
  m_Composition.clear();
  Insert(event.Text);
  // Insert can return before refreshing, for example at the character limit, and the cleared
  // composition must still leave the screen.
  Refresh();
}

void InputField::OnComposition(const CompositionEvent& event) {
  if (!Editable() || !m_Focused) return;
  // The first composed text replaces the selection at once, not at the commit. An empty
  // composition, which is a cancel, leaves the selection alone.
  if (!event.Text.empty() && m_Anchor != m_Caret) EraseSelection();
  m_Composition = Sanitize(event.Text);
  // Sanitize may have shortened the text, so the cursor is clamped to what is left.
  m_CompositionCursor = std::clamp(event.Cursor, 0, static_cast<int>(m_Composition.size()));
  m_BlinkStart = Time::Now();
  Refresh();
}

// ---------------------------------------------------------------- display

void InputField::OnCreated() {
  Selectable::OnCreated();
  // Text longer than the field is scrolled by moving it, so the part outside must be clipped.
  if (!Object().GetComponent<ClipRect>()) Object().AddComponent<ClipRect>();
}

void InputField::SetTextComponent(std::shared_ptr<Text> text) {
  m_Text = std::move(text);
  m_CaretGraphic.reset();
  if (!m_Text) return;
  // Markup has to show as typed, and the glyphs have to match the characters of m_Shown one for
  // one.
  m_Text->SetSupportRichText(false);
  m_Text->SetHorizontalOverflow(Multiline() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow);
  auto textRect = m_Text->GetRectTransform();
  // The resting position; ScrollToCaret offsets the text from here.
  m_TextBase = textRect ? textRect->AnchoredPosition() : Vec2{};
  auto caretObject = SceneObject::Create("Caret", m_Text->Object().shared_from_this());
  auto rt = caretObject->AddComponent<RectTransform>();
  // Stretched over the text's rectangle with the same pivot, the caret object shares its local
  // coordinates, so CaretPoint results need no conversion. As a child of the text it also scrolls
  // with it.
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetOffsetMin({0, 0});
  rt->SetOffsetMax({0, 0});
  if (textRect) rt->SetPivot(textRect->Pivot());
  m_CaretGraphic = caretObject->AddComponent<TextCaret>();
  Refresh();
}

void InputField::SetPlaceholder(std::shared_ptr<Graphic> placeholder) {
  m_Placeholder = std::move(placeholder);
  Refresh();
}

// The caret's own index stays in front of the composition and later ones move behind it: with the
// caret at 3 and 2 composed units, 3 stays 3 and 4 becomes 6.
int InputField::Shown(int valueIndex) const {
  return valueIndex > m_Caret ? valueIndex + static_cast<int>(m_Composition.size()) : valueIndex;
}

void InputField::Layout() {
  m_Shown.assign(m_Value, 0, static_cast<std::size_t>(m_Caret));
  m_Shown += m_Composition;
  m_Shown.append(m_Value, static_cast<std::size_t>(m_Caret));
  // Without a text or font m_Shown is still up to date, but the generator keeps its previous
  // layout.
  if (!m_Text || !m_Text->GetFont()) return;
  auto rect = m_Text->GetRectTransform();
  m_PixelsPerUnit = m_Text->PixelsPerUnit();
  m_Generator.Populate(m_Shown, m_Text->GetGenerationSettings(rect ? rect->Rect().Size() : Vec2{}));
}

// Finds the last line that starts at or before the index, so an index equal to a line's start
// belongs to that line. With no lines the result is 0.
int InputField::LineOf(int shownIndex) const {
  const auto& lines = m_Generator.Lines();
  int line = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (lines[static_cast<std::size_t>(i)].StartTextIndex <= shownIndex) line = i;
  return line;
}

int InputField::LineStart(int line) const {
  const auto& lines = m_Generator.Lines();
  if (line < 0 || line >= static_cast<int>(lines.size())) return 0;
  const int shown = lines[static_cast<std::size_t>(line)].StartTextIndex;
  // Converts back to a value index, with positions inside the composition falling on the caret:
  // with the caret at 3 and 2 composed units, 7 becomes 5, while 4 and 5 become 3.
  return shown > m_Caret + static_cast<int>(m_Composition.size()) ? shown - static_cast<int>(m_Composition.size())
                                                                 : std::min(shown, m_Caret);
}

int InputField::LineEnd(int line) const {
  const auto& lines = m_Generator.Lines();
  if (line + 1 >= static_cast<int>(lines.size())) return static_cast<int>(m_Value.size());
  int next = lines[static_cast<std::size_t>(line) + 1].StartTextIndex;
  // A line feed belongs to the line it ends, so End stops in front of it.
  if (next > 0 && next <= static_cast<int>(m_Shown.size()) && m_Shown[static_cast<std::size_t>(next - 1)] == u'\n') --next;
  return next > m_Caret + static_cast<int>(m_Composition.size()) ? next - static_cast<int>(m_Composition.size())
                                                               : std::min(next, m_Caret);
}

// Returns the left edge and the top of the caret at a shown index, in the text's local units; the
// generator's pixels are scaled by `upp`.
Vec2 InputField::CaretPoint(int i, float* lineHeight) const {
  const float upp = 1 / m_PixelsPerUnit;
  const auto& lines = m_Generator.Lines();
  const auto& verts = m_Generator.Vertices();
  const int n = m_Generator.CharacterCountVisible();
  auto rect = m_Text ? m_Text->GetRectTransform() : nullptr;
  const float left = rect ? rect->Rect().xMin() : 0;
  const int line = LineOf(i);
  // Without a laid-out line the caret sits at the rectangle's top with the font size as its
  // height.
  float top = rect ? rect->Rect().yMax() : 0, height = m_Text ? static_cast<float>(m_Text->FontSize()) : 0;
  if (line < static_cast<int>(lines.size())) {
    top = lines[static_cast<std::size_t>(line)].TopY * upp;
    height = lines[static_cast<std::size_t>(line)].Height * upp;
  }
  if (lineHeight) *lineHeight = height;
  float x = left;
  const bool startsLine = line < static_cast<int>(lines.size()) && lines[static_cast<std::size_t>(line)].StartTextIndex == i;
  // Each character has four vertices, 0 at its left edge and 1 at its right. The caret takes the
  // left edge of the character at `i`, or past the last one the right edge of the character
  // before: with two characters, index 2 reads vertex 5. After a trailing line feed it stays at
  // the rectangle's left.
  if (i < n && (startsLine || i == 0 || m_Shown[static_cast<std::size_t>(i - 1)] != u'\n'))
    x = verts[static_cast<std::size_t>(i) * 4].position.x * upp;
  else if (i > 0 && i - 1 < n && m_Shown[static_cast<std::size_t>(i - 1)] != u'\n')
    x = verts[static_cast<std::size_t>(i - 1) * 4 + 1].position.x * upp;
  return {x, top};
}

int InputField::IndexAt(Vec2 local) const {
  const auto& lines = m_Generator.Lines();
  if (lines.empty()) return 0;
  const float upp = 1 / m_PixelsPerUnit;
  int line = static_cast<int>(lines.size()) - 1;
  // Takes the first line whose bottom is not above the point. A point above the text therefore
  // gives the first line, and one below it keeps the last.
  for (int l = 0; l < static_cast<int>(lines.size()); ++l)
    if (local.y >= (lines[static_cast<std::size_t>(l)].TopY - lines[static_cast<std::size_t>(l)].Height) * upp) {
      line = l;
      break;
    }
  const int start = lines[static_cast<std::size_t>(line)].StartTextIndex;
  int end = line + 1 < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(line) + 1].StartTextIndex
                                                       : static_cast<int>(m_Shown.size());
  // Leaves out the line's final character when it is a line feed or the text wraps there, since
  // the index after it already belongs to the next line.
  if (end > start && end <= static_cast<int>(m_Shown.size()) && (m_Shown[static_cast<std::size_t>(end - 1)] == u'\n' || line + 1 < static_cast<int>(lines.size())))
    --end;
  const auto& verts = m_Generator.Vertices();
  int shown = end;
  for (int i = start; i < end && i < m_Generator.CharacterCountVisible(); ++i) {
    // The glyph's middle decides: for one from x 10 to 20, a point at 14 puts the caret before it
    // and one at 16 goes on to the next.
    const float mid = (verts[static_cast<std::size_t>(i) * 4].position.x + verts[static_cast<std::size_t>(i) * 4 + 1].position.x) / 2 * upp;
    if (local.x < mid) {
      shown = i;
      break;
    }
  }
  // Back to a value index; a point inside the composition is the caret.
  const int composition = static_cast<int>(m_Composition.size());
  int value = shown > m_Caret + composition ? shown - composition : std::min(shown, m_Caret);
  if (value > 0 && value < static_cast<int>(m_Value.size()) && IsLowSurrogate(m_Value[static_cast<std::size_t>(value)])) --value;
  return value;
}

int InputField::IndexAtScreen(const PointerEvent& event) const {
  if (!m_Text) return m_Caret;
  auto rect = m_Text->GetRectTransform();
  Vec2 local;
  // Without a text or a usable conversion the caret stays where it is. The locked camera lives
  // until the condition has been evaluated, so the raw pointer is valid during the call.
  if (!rect || !ScreenPointToLocalPointInRectangle(*rect, event.Position, local, event.PressCamera.lock().get())) return m_Caret;
  return IndexAt(local);
}

// Layout comes first because scrolling and drawing read its lines and glyphs. The placeholder is
// enabled only while there is neither a value nor a composition.
void InputField::Refresh() {
  Layout();
  if (m_Text) m_Text->SetText(m_Shown);
  if (m_Placeholder) m_Placeholder->SetEnabled(m_Value.empty() && m_Composition.empty());
  ScrollToCaret();
  DrawCaret();
}

void InputField::ScrollToCaret() {
  if (!m_Text) return;
  auto rect = m_Text->GetRectTransform();
  if (!rect) return;
  const RectF r = rect->Rect();
  float lineHeight = 0;
  // While composing, the view follows the input method's cursor inside the composition.
  const Vec2 caret = CaretPoint(Shown(m_Caret) + m_CompositionCursor * !m_Composition.empty(), &lineHeight);
  if (Multiline()) {
    m_Scroll.x = 0;
    const float bottom = caret.y - lineHeight;
    // Scrolls only as far as needed: with the rectangle's bottom at -50 and the caret's at -70,
    // the text moves up by 20. A caret already in view leaves the scroll as it was.
    if (bottom < r.yMin() - m_Scroll.y) m_Scroll.y = r.yMin() - bottom;
    if (caret.y > r.yMax() - m_Scroll.y) m_Scroll.y = r.yMax() - caret.y;
    m_Scroll.y = std::max(0.0f, m_Scroll.y);
  } else {
    m_Scroll.y = 0;
    // Keeps the caret's width in view too: with the right edge at 100, the caret at 120 and a
    // width of 1, the scroll becomes 21.
    if (caret.x + CaretWidth > r.xMax() + m_Scroll.x) m_Scroll.x = caret.x + CaretWidth - r.xMax();
    if (caret.x < r.xMin() + m_Scroll.x) m_Scroll.x = caret.x - r.xMin();
    m_Scroll.x = std::max(0.0f, m_Scroll.x);
  }
  // Measured from the resting position and not the current one, so repeated calls do not add up.
  rect->SetAnchoredPosition(m_TextBase + Vec2{-m_Scroll.x, m_Scroll.y});
}

// Rebuilds the whole list of rectangles: the selection, the composition's underline, then the
// caret. A selection hides the caret.
void InputField::DrawCaret() {
  if (!m_CaretGraphic || !m_Text) return;
  std::vector<TextCaret::Piece> pieces;
  const ColorF textColor = m_Text->Color();
  if (m_Focused && m_Anchor != m_Caret) {
    const int a = Shown(std::min(m_Anchor, m_Caret)), b = Shown(std::max(m_Anchor, m_Caret));
    for (int line = LineOf(a); line <= LineOf(b); ++line) {
      // Each line gets its own rectangle, cut to the part of the selection on that line.
      const int from = std::max(a, m_Generator.Lines()[static_cast<std::size_t>(line)].StartTextIndex);
      const int to = line == LineOf(b) ? b : m_Generator.Lines()[static_cast<std::size_t>(line) + 1].StartTextIndex;
      float h = 0;
      const Vec2 p = CaretPoint(from, &h);
      float x1 = CaretPoint(to).x;
      if (line != LineOf(b) || CaretPoint(to).y != p.y) {
        // To the end of this line: past its last glyph.
        const int last = std::max(from, to - 1);
        const auto& verts = m_Generator.Vertices();
        x1 = last < m_Generator.CharacterCountVisible() ? verts[static_cast<std::size_t>(last) * 4 + 1].position.x / m_PixelsPerUnit : p.x;
      }
      if (x1 > p.x) pieces.push_back({{p.x, p.y - h, x1 - p.x, h}, SelectionColor});
    }
  }
  if (!m_Composition.empty()) {
    const int a = m_Caret, b = m_Caret + static_cast<int>(m_Composition.size());
    // One piece per code unit lets the underline follow the composition across a line wrap.
    for (int i = a; i < b; ++i) {
      float h = 0;
      const Vec2 p = CaretPoint(i, &h);
      const float x1 = i < m_Generator.CharacterCountVisible()
                           ? m_Generator.Vertices()[static_cast<std::size_t>(i) * 4 + 1].position.x / m_PixelsPerUnit
                           : p.x;
      // A sixteenth of the line height, but at least 1: a height of 32 gives 2, a height of 10
      // gives 1.
      const float thickness = std::max(1.0f, std::round(h / 16));
      if (x1 > p.x) pieces.push_back({{p.x, p.y - h, x1 - p.x, thickness}, textColor});
    }
  }
  m_CaretShown = false;
  if (m_Focused && m_Anchor == m_Caret) {
    const double period = CaretBlinkRate > 0 ? 1.0 / CaretBlinkRate : 0;
    // Visible for the first half of each period: a rate of 2 gives 0.5 seconds, 0.25 of them
    // shown. Edits and caret moves reset m_BlinkStart, so the caret shows right after them. A rate
    // of 0 or less keeps it steady.
    m_CaretShown = period <= 0 || std::fmod(Time::Now() - m_BlinkStart, period) < period / 2;
  }
  if (m_CaretShown) {
    float h = 0;
    const Vec2 p = CaretPoint(Shown(m_Caret) + (m_Composition.empty() ? 0 : m_CompositionCursor), &h);
    pieces.push_back({{p.x - CaretWidth / 2, p.y - h, CaretWidth, h}, textColor});
  }
  m_CaretGraphic->SetRects(std::move(pieces));
}

void InputField::OnUpdate() {
  if (!m_Focused) return;
  const double period = CaretBlinkRate > 0 ? 1.0 / CaretBlinkRate : 0;
  // Has to match the test in DrawCaret, which records its result in m_CaretShown; the graphic is
  // then redrawn only when the blink flips, not on every frame.
  const bool shown = m_Anchor == m_Caret && (period <= 0 || std::fmod(Time::Now() - m_BlinkStart, period) < period / 2);
  if (shown != m_CaretShown) DrawCaret();
}

void InputField::Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) {
  Selectable::Deserialize(settings, ctx);
  SettingsReader read(settings, ctx, *this);
  // Fills the fields directly, without the trimming and refresh of the setters. SetTextComponent
  // takes the wrap mode from the line type when a text is attached later.
  read.Read("characterLimit", m_CharacterLimit);
  read.Read("readOnly", m_ReadOnly);
  read.ReadEnum("lineType", m_LineType, {{"SingleLine", LineType::SingleLine}, {"MultiLine", LineType::MultiLine}});
}
