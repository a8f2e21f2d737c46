#pragma once
// InputField: an editable text box. Selected (a press on it, or Tab), it
// takes keys, typed text and the input method's composition; it shows its
// value in a Text, a caret that blinks, the selection's highlight and the
// composition underlined at the caret until it is committed.
//
//   auto field = box->AddComponent<InputField>();      // box: an Image the press hits
//   field->SetTextComponent(valueText);                 // a Text child of box
//   field->SetPlaceholder(hintText);                    // shown while the value is empty
//   field->SetCharacterLimit(60);
//   field->OnSubmit().AddListener([&](const std::u16string& v) { Send(v); });
//
// Editing. Typed text is inserted at the caret, replacing the selection.
// Keys: Left / Right by character (a surrogate pair is one), with Ctrl by
// word; Up / Down by line (multi-line); Home / End to the line's ends, with
// Ctrl to the text's; Shift with any of them extends the selection;
// Backspace / Delete erase the selection or one character (Ctrl: a word);
// Ctrl+A selects all, Ctrl+C / X / V copy, cut and paste through the
// Clipboard. Enter submits a single-line field (OnSubmit); a multi-line one
// takes it as a line feed and submits on Ctrl+Enter. Escape ends the edit
// (deselects). A press puts the caret at the character nearest the pointer,
// a drag selects. Keys it does not use (Tab, Up / Down in a single line)
// navigate as the EventSystem says.
//
// The value never holds more than CharacterLimit() characters (code points,
// 0: no limit): typed or pasted text is cut at the last whole character that
// fits, never inside a surrogate pair. A single-line value holds no line
// feed (pasted ones become spaces); control characters other than the line
// feed are dropped.
//
// States: ReadOnly() keeps the caret, selection and copy but edits nothing;
// a field that is not interactable (Selectable) takes no input at all.
//
// Events: OnValueChanged after each change of the value (not on
// SetValue's), OnSubmit on submit, OnEndEdit when the field loses the
// selection (or on Escape); each with the value.
//
// Display. The Text shows the value, with any composition inserted at the
// caret, its rich text switched off so that a typed tag shows as typed. The
// caret, highlight and underline are a TextCaret on a child of the Text's
// object. The text element scrolls inside the field's rectangle so the caret
// stays in view: sideways in a single-line field (the Text is set not to
// wrap), up and down in a multi-line one; the field's object carries a
// ClipRect, so what scrolled out is not drawn. Caret: CaretWidth() units
// wide, the Text's colour, on for half of each 1 / CaretBlinkRate() seconds
// and steady for that long after each edit or move; hidden while a
// selection is shown.
//
// Costs: an edit or a caret move lays the text out once (TextGenerator);
// a frame without input does no layout. Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "core/event.h"
#include "core/types.h"
#include "engine/ui/input_events.h"
#include "engine/ui/pointer_events.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text_generator.h"

class Graphic;
class RectTransform;
class Text;
class TextCaret;

class InputField : public Selectable,
                   public PotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public KeyHandler,
                   public TextInputHandler {
 public:
  enum class LineType { SingleLine, MultiLine };

  static constexpr float kDefaultCaretBlinkRate = 0.85f;  // blinks per second
  static constexpr float kDefaultCaretWidth = 2;
  static constexpr ColorF kDefaultSelectionColor{0.66f, 0.81f, 1.0f, 0.75f};

  [[nodiscard]] const std::u16string& Value() const noexcept { return m_Value; }
  [[nodiscard]] std::string ValueUtf8() const;
  // Replaces the value (cut to the limit and the line type), caret at its
  // end; fires no event.
  void SetValue(std::u16string_view value);

  void SetTextComponent(std::shared_ptr<Text> text);
  [[nodiscard]] const std::shared_ptr<Text>& TextComponent() const noexcept { return m_Text; }
  void SetPlaceholder(std::shared_ptr<Graphic> placeholder);

  [[nodiscard]] int CharacterLimit() const noexcept { return m_CharacterLimit; }
  // Applies to the current value as well.
  void SetCharacterLimit(int limit);
  [[nodiscard]] LineType GetLineType() const noexcept { return m_LineType; }
  void SetLineType(LineType type);
  [[nodiscard]] bool ReadOnly() const noexcept { return m_ReadOnly; }
  void SetReadOnly(bool value) noexcept { m_ReadOnly = value; }

  float CaretBlinkRate = kDefaultCaretBlinkRate;
  float CaretWidth = kDefaultCaretWidth;
  ColorF SelectionColor = kDefaultSelectionColor;

  // Code-unit positions: the caret, and the selection's other end (equal to
  // the caret when nothing is selected).
  [[nodiscard]] int CaretPosition() const noexcept { return m_Caret; }
  [[nodiscard]] int SelectionAnchor() const noexcept { return m_Anchor; }
  // Both clamped into the value and off the middle of a surrogate pair.
  void SetSelection(int anchor, int caret);
  [[nodiscard]] std::u16string SelectedText() const;
  // The input method's text being composed, shown but not in the value.
  [[nodiscard]] const std::u16string& Composition() const noexcept { return m_Composition; }
  // Whether the caret is drawn this frame.
  [[nodiscard]] bool CaretVisible() const noexcept { return m_CaretShown; }
  // How far the text is scrolled inside the field, in units (x: left, y: up).
  [[nodiscard]] Vec2 ScrollOffset() const noexcept { return m_Scroll; }

  [[nodiscard]] Event<const std::u16string&>& OnValueChanged() noexcept { return m_OnValueChanged; }
  [[nodiscard]] Event<const std::u16string&>& OnSubmit() noexcept { return m_OnSubmit; }
  [[nodiscard]] Event<const std::u16string&>& OnEndEdit() noexcept { return m_OnEndEdit; }

  void OnSelect() override;
  void OnDeselect() override;
  void OnPointerDown(const PointerEvent& event) override;
  void OnPotentialDrag(PointerEvent& event) override { event.UseDragThreshold = false; }
  void OnBeginDrag(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  void OnKeyDown(KeyEvent& event) override;
  void OnTextInput(const TextInputEvent& event) override;
  void OnComposition(const CompositionEvent& event) override;

 protected:
  void OnCreated() override;
  void OnUpdate() override;
  // Settings of Selectable, plus "characterLimit", "lineType" ("SingleLine",
  // "MultiLine"), "readOnly".
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override;

 private:
  [[nodiscard]] bool Editable() const { return IsInteractable() && !m_ReadOnly; }
  [[nodiscard]] bool Multiline() const noexcept { return m_LineType == LineType::MultiLine; }
  void Insert(std::u16string_view text);
  void EraseSelection();
  void Erase(int from, int to);
  void MoveCaret(int to, bool extend);
  void Changed();
  [[nodiscard]] std::u16string Sanitize(std::u16string_view text) const;
  [[nodiscard]] int CharacterCount(std::u16string_view text) const;
  [[nodiscard]] int PreviousStop(int from, bool word) const;
  [[nodiscard]] int NextStop(int from, bool word) const;

  // Layout of what the Text shows, in the text element's local units.
  void Layout();
  [[nodiscard]] Vec2 CaretPoint(int shownIndex, float* lineHeight = nullptr) const;
  [[nodiscard]] int LineOf(int shownIndex) const;
  [[nodiscard]] int LineStart(int line) const;
  [[nodiscard]] int LineEnd(int line) const;
  [[nodiscard]] int IndexAt(Vec2 local) const;
  [[nodiscard]] int IndexAtScreen(const PointerEvent& event) const;
  [[nodiscard]] int Shown(int valueIndex) const;  // value index -> index in the shown text
  void Refresh();
  void ScrollToCaret();
  void DrawCaret();

  std::u16string m_Value;
  std::u16string m_Composition;
  int m_CompositionCursor = 0;
  int m_Caret = 0;
  int m_Anchor = 0;
  int m_CharacterLimit = 0;
  LineType m_LineType = LineType::SingleLine;
  bool m_ReadOnly = false;
  bool m_Focused = false;
  bool m_CaretShown = false;
  double m_BlinkStart = 0;
  float m_PreferredColumn = -1;  // x kept through Up / Down moves
  Vec2 m_Scroll;

  std::shared_ptr<Text> m_Text;
  std::shared_ptr<Graphic> m_Placeholder;
  std::shared_ptr<TextCaret> m_CaretGraphic;
  std::u16string m_Shown;
  TextGenerator m_Generator;
  float m_PixelsPerUnit = 1;
  Vec2 m_TextBase;  // the text element's anchored position before scrolling

  Event<const std::u16string&> m_OnValueChanged;
  Event<const std::u16string&> m_OnSubmit;
  Event<const std::u16string&> m_OnEndEdit;
};
