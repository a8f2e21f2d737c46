// InputField driven frame by frame with synthetic keys, text and composition
// through the EventSystem, as a window delivers them: editing moves, the
// character limit on surrogate pairs, selection, clipboard, composition,
// submit and end-edit, read-only and non-interactable, the caret's blink and
// scrolling, mouse placement and drag selection.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/utf.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/clipboard.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/text_caret.h"

namespace {

// Scripts of typed text, key presses and compositions are replayed against one input field, and
// its value, selection and events are checked afterwards. A script is a list of variants; the
// fixture's runner turns each entry into one injected event and ticks the engine, so a later step
// acts on the state an earlier one left. The fixture builds the canvas, box, text and placeholder
// and selects the box, because typed text reaches only a selected field. Positions are UTF-16 code
// units, so a surrogate pair counts as two there but as one towards the character limit.
struct Type {
  std::u16string Text;
};
struct Press {
  ::Key Code;
  std::uint8_t Mods = kModNone;
};
// A non-empty text is shown as pending input without entering the value; an empty one cancels what
// is pending.
struct Compose {
  std::u16string Text;
  int Cursor;
};
using Step = std::variant<Type, Press, Compose>;

// A 200 x 40 field at the centre of a 1280 x 720 overlay canvas (screen x
// 540..740, y 340..380); its Text fills it, font size 20: an ASCII glyph is
// 10 units wide.
class UiInputField : public ::testing::Test {
 protected:
  UiInputField() {
    // Set before each test, so no test inherits a backend from another. Cut, copy and paste must
    // still work with this empty one.
    Clipboard::SetBackend({});
    canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    box = SceneObject::Create("Input", canvas);
    box->AddComponent<RectTransform>()->SetSizeDelta({200, 40});
    box->AddComponent<Image>();
    auto textObject = SceneObject::Create("Text", box);
    auto rt = textObject->AddComponent<RectTransform>();
    // Anchors on opposite corners with a zero size delta stretch the Text over the whole box, so
    // its left edge is the field's and glyph boundaries fall at multiples of 10 from there.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    text = textObject->AddComponent<Text>();
    text->SetFontSize(20);
    text->SetAlignment(TextAnchor::MiddleLeft);
    auto hintObject = SceneObject::Create("Placeholder", box);
    hintObject->AddComponent<RectTransform>();
    placeholder = hintObject->AddComponent<Text>();
    placeholder->SetTextUtf8("Say something");
    field = box->AddComponent<InputField>();
    field->SetTextComponent(text);
    field->SetPlaceholder(placeholder);
    field->OnSubmit().AddListener([this](const std::u16string& v) { submitted.push_back(v); });
    field->OnEndEdit().AddListener([this](const std::u16string& v) { ended.push_back(v); });
    field->OnValueChanged().AddListener([this](const std::u16string&) { ++changes; });
    // Without this the injected keys and text would not reach the field; the pointer test clears
    // it again to show that a press selects.
    EventSystem::Current()->SetSelected(box);
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      auto* events = EventSystem::Current();
      if (auto* t = std::get_if<Type>(&s)) events->InjectTextInput(t->Text);
      else if (auto* p = std::get_if<Press>(&s)) events->InjectKey(p->Code, p->Mods);
      else if (auto* c = std::get_if<Compose>(&s)) events->InjectComposition(c->Text, c->Cursor);
      engine.Tick(1.0 / 30);  // one event a frame
    }
  }

  // Declared first, so it is constructed before the constructor body creates objects or asks for
  // the current EventSystem, and destroyed after the pointers below are released.
  Engine engine;
  std::shared_ptr<SceneObject> canvas, box;
  std::shared_ptr<Text> text, placeholder;
  std::shared_ptr<InputField> field;
  std::vector<std::u16string> submitted, ended;
  int changes = 0;
};

// A Limit of 0 means no limit. Anchor and Caret are code unit indices, equal when nothing is
// selected: "ab" and one emoji make three characters but put the caret at 4.
struct EditCase {
  const char* Name;
  int Limit;
  bool Multiline;
  std::vector<Step> Steps;
  std::u16string Value;
  int Anchor, Caret;
};

// Each row ends in a value and a selection. In "hello world", Ctrl+Left takes the caret from 11 to
// 6 and Ctrl+Backspace removes the six units before it, leaving "world" at 0. In "ab\nabcd", Down
// from index 1 keeps column 1 and lands on 4, then Shift+End moves only the caret, to 7.
TEST_F(UiInputField, EditsAsTheKeysSay) {
  const std::u16string smile = u"\U0001F600";  // one character, two code units
  const std::vector<EditCase> cases = {
      {"typing", 0, false, {Type{u"hello"}}, u"hello", 5, 5},
      {"word left, word backspace", 0, false,
       {Type{u"hello world"}, Press{Key::Left, kModCtrl}, Press{Key::Backspace, kModCtrl}}, u"world", 0, 0},
      {"word right, word delete", 0, false,
       {Type{u"ab cd ef"}, Press{Key::Home}, Press{Key::Right, kModCtrl}, Press{Key::Delete, kModCtrl}}, u"ab ef", 3, 3},
      {"a pair is one step", 0, false, {Type{u"a" + smile + u"b"}, Press{Key::Left}, Press{Key::Left}}, u"a" + smile + u"b", 1, 1},
      {"backspace takes the whole pair", 0, false, {Type{u"a" + smile + u"b"}, Press{Key::Left}, Press{Key::Backspace}}, u"ab", 1, 1},
      {"limit in characters", 3, false, {Type{u"ab" + smile + smile}}, u"ab" + smile, 4, 4},
      {"limit never splits a pair", 3, false, {Type{u"abc"}, Press{Key::Backspace}, Type{smile + smile}}, u"ab" + smile, 4, 4},
      {"shift extends, typing replaces", 0, false,
       {Type{u"abcd"}, Press{Key::Left, kModShift}, Press{Key::Left, kModShift}, Type{u"X"}}, u"abX", 3, 3},
      {"shift+home selects to the start", 0, false, {Type{u"abc"}, Press{Key::Home, kModShift}}, u"abc", 3, 0},
      {"an arrow collapses the selection", 0, false, {Type{u"abc"}, Press{Key::Home, kModShift}, Press{Key::Right}}, u"abc", 3, 3},
      {"select all, cut, paste twice", 0, false,
       {Type{u"abc"}, Press{KeyOf('a'), kModCtrl}, Press{KeyOf('x'), kModCtrl}, Press{KeyOf('v'), kModCtrl},
        Press{KeyOf('v'), kModCtrl}},
       u"abcabc", 6, 6},
      {"composition commits at the caret", 0, false,
       {Type{u"ab"}, Press{Key::Left}, Compose{u"ni", 2}, Type{u"\u4f60"}}, u"a\u4f60b", 2, 2},
      {"a cancelled composition leaves nothing", 0, false, {Type{u"a"}, Compose{u"ni", 2}, Compose{u"", 0}}, u"a", 1, 1},
      {"single line: pasted line feeds become spaces, controls go", 0, false, {Type{u"x\ny\tz\r\n"}}, u"x yz ", 5, 5},
      {"multi-line: Enter is a line feed", 0, true, {Type{u"ab"}, Press{Key::Enter}, Type{u"c"}}, u"ab\nc", 4, 4},
      {"multi-line: up keeps the column", 0, true,
       {Type{u"abcd"}, Press{Key::Enter}, Type{u"ef"}, Press{Key::Up}}, u"abcd\nef", 2, 2},
      {"multi-line: down to the end of a shorter line", 0, true,
       {Type{u"ab\nabcd"}, Press{Key::Home, kModCtrl}, Press{Key::Right}, Press{Key::Down}, Press{Key::End, kModShift}},
       u"ab\nabcd", 4, 7},
  };
  // All rows share one field, so line type, limit and value are set anew each time; otherwise a
  // limit of 3 would cut the text of the rows after it.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    field->SetLineType(c.Multiline ? InputField::LineType::MultiLine : InputField::LineType::SingleLine);
    field->SetCharacterLimit(c.Limit);
    field->SetValue(u"");
    Run(c.Steps);
    // Compared as UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(Utf16ToUtf8(field->Value()), Utf16ToUtf8(c.Value));
    EXPECT_EQ(field->SelectionAnchor(), c.Anchor);
    EXPECT_EQ(field->CaretPosition(), c.Caret);
    EXPECT_TRUE(field->Composition().empty());
  }
}

// Left puts the caret at 1, so the displayed text is "a" + "ni" + "b" while the value stays "ab".
// The commit arrives as ordinary typed text and replaces the pending letters at that same place.
TEST_F(UiInputField, CompositionShowsUnderlinedAtTheCaretUntilCommitted) {
  Run({Type{u"ab"}, Press{Key::Left}, Compose{u"ni", 1}});
  EXPECT_EQ(field->Value(), u"ab");
  EXPECT_EQ(text->GetText(), u"anib") << "shown at the caret, not in the value";
  EXPECT_FALSE(placeholder->IsActiveAndEnabled());
  // The fixture gives the Text no child of its own; this one comes from the engine and draws the
  // caret as well as the underlines.
  auto caret = text->Object().Children().front()->GetComponent<TextCaret>();
  ASSERT_NE(caret, nullptr);
  int underlines = 0;
  // The caret bar and the underlines come in one list, so height tells them apart: with font size
  // 20, a piece under 5 units is an underline.
  for (const auto& piece : caret->Rects())
    if (piece.Rect.height < 5) ++underlines;
  EXPECT_EQ(underlines, 2) << "one per composed glyph";
  Run({Type{u"\u4f60"}});
  EXPECT_EQ(text->GetText(), u"a\u4f60b");
  for (const auto& piece : caret->Rects()) EXPECT_GE(piece.Rect.height, 5) << "no underline after the commit";
}

// Submitting and ending the edit are separate: Enter submits but leaves the field selected, so the
// next keys still reach it, while Escape ends the edit and clears the selection without undoing
// the value.
TEST_F(UiInputField, SubmitEndEditAndTheEventsAroundThem) {
  Run({Type{u"hi"}, Press{Key::Enter}});
  EXPECT_EQ(submitted, std::vector<std::u16string>{u"hi"});
  EXPECT_EQ(changes, 1);
  field->SetLineType(InputField::LineType::MultiLine);
  // In a multi-line field the first Enter only adds a line feed; Ctrl+Enter submits, hence "hi\n"
  // as the second submission.
  Run({Press{Key::Enter}, Press{Key::Enter, kModCtrl}});
  EXPECT_EQ(submitted, (std::vector<std::u16string>{u"hi", u"hi\n"}));
  EXPECT_TRUE(ended.empty());
  Run({Press{Key::Escape}});
  EXPECT_EQ(ended, std::vector<std::u16string>{u"hi\n"});
  EXPECT_EQ(EventSystem::Current()->Selected(), nullptr);
  Run({Type{u"lost"}});
  EXPECT_EQ(field->Value(), u"hi\n") << "a deselected field takes no text";
}

// Selecting and copying still work when read-only, and the cut leaves the value alone. The change
// count of 0 also shows that SetValue from code does not raise the value-changed event.
TEST_F(UiInputField, ReadOnlyCopiesButNeverEditsAndNotInteractableTakesNothing) {
  field->SetValue(u"fixed");
  field->SetReadOnly(true);
  Run({Type{u"x"}, Press{Key::Backspace}, Press{KeyOf('a'), kModCtrl}, Press{KeyOf('c'), kModCtrl},
       Press{KeyOf('x'), kModCtrl}, Compose{u"ni", 2}});
  EXPECT_EQ(field->Value(), u"fixed");
  EXPECT_EQ(Clipboard::Text(), u"fixed");
  EXPECT_EQ(changes, 0);
  field->SetReadOnly(false);
  // Ctrl+A above left everything selected. Collapsing the selection at the end lets the last check
  // tell whether the next Ctrl+A was ignored.
  field->SetSelection(5, 5);
  field->SetInteractable(false);
  Run({Type{u"x"}, Press{KeyOf('a'), kModCtrl}, Press{Key::Backspace}});
  EXPECT_EQ(field->Value(), u"fixed");
  EXPECT_EQ(field->SelectionAnchor(), field->CaretPosition());
}

TEST_F(UiInputField, TheCaretBlinksAndALongTextScrollsWithIt) {
  Run({Type{u"a"}});
  std::vector<bool> seen;
  for (int i = 0; i < 60; ++i) {  // two seconds
    engine.Tick(1.0 / 30);
    seen.push_back(field->CaretVisible());
  }
  EXPECT_NE(std::count(seen.begin(), seen.end(), true), 0);
  EXPECT_NE(std::count(seen.begin(), seen.end(), false), 0);
  EXPECT_TRUE(placeholder->IsActiveAndEnabled() == false);

  // With the "a" already there, 41 glyphs put the caret at 410, so at least 210 units must scroll
  // out of view to keep it inside the field.
  Run({Type{std::u16string(40, u'x')}});  // 410 units in a 200-unit field
  EXPECT_GT(field->ScrollOffset().x, 200);
  EXPECT_NEAR(text->GetRectTransform()->AnchoredPosition().x, -field->ScrollOffset().x, 1e-3);
  Run({Press{Key::Home}});
  EXPECT_EQ(field->ScrollOffset().x, 0) << "back at the start, the start shows";
  // The placeholder must return at once, with no frame in between.
  field->SetValue(u"");
  EXPECT_TRUE(placeholder->IsActiveAndEnabled());
}

TEST_F(UiInputField, APressPlacesTheCaretAndADragSelects) {
  field->SetValue(u"abcdefghij");  // x from -100 to 0 in the field: screen 540..640
  // The fixture selected the box; clearing that makes the selection below the work of the press.
  EventSystem::Current()->SetSelected(nullptr);
  auto* events = EventSystem::Current();
  // 31 units from the left edge lies between the boundaries at 30 and 40, and the nearer one gives
  // caret 3.
  events->InjectPointerClick({540 + 31, 360});  // nearer the boundary after "abc"
  engine.Tick(1.0 / 30);
  EXPECT_EQ(events->Selected(), box);
  EXPECT_EQ(field->CaretPosition(), 3);
  EXPECT_EQ(field->SelectionAnchor(), 3);
  // The press at 12 rounds to boundary 1 and becomes the anchor; the move to 70 carries the caret
  // to 7. All three events are delivered in one frame.
  events->InjectPointerDown({540 + 12, 360});
  events->InjectPointerMove({540 + 70, 360});
  events->InjectPointerUp({540 + 70, 360});
  engine.Tick(1.0 / 30);
  EXPECT_EQ(field->SelectionAnchor(), 1);
  EXPECT_EQ(field->CaretPosition(), 7);
  EXPECT_EQ(Utf16ToUtf8(field->SelectedText()), "bcdefg");
}

}  // namespace
