#pragma once
// Keyboard, text and selection events: what a handler is told, and the
// handler interfaces a component implements to take them.
//
//   class Field : public Selectable, public KeyHandler, public TextInputHandler {
//     void OnKeyDown(KeyEvent& e) override { if (e.Code == Key::Backspace) { Erase(); e.Used = true; } }
//     void OnTextInput(const TextInputEvent& e) override { Insert(e.Text); }
//   };
//
// The EventSystem gives these events to its selected object (SetSelected, or
// the object a press lands on), routed like the pointer handlers: to the
// selected object or its nearest ancestor that takes the kind of event
// (PointerRouting). A key down nobody marks Used then navigates: Enter
// submits (SubmitHandler), Escape cancels (CancelHandler), Tab and Shift+Tab
// select the next and previous Selectable, the arrow keys go to a
// MoveHandler, or without one select the nearest Selectable that way.
//
// Key codes are the engine's own: the window maps its platform's codes onto
// them. Letters and digits are their lower-case ASCII values.

#include <cstdint>
#include <string>

#include "core/types.h"

enum class Key : std::int32_t {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Enter = 13,
  Escape = 27,
  Space = 32,
  // '0'..'9' and 'a'..'z' are their ASCII values.
  Delete = 127,
  Left = 0x1000,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Other,  // a key the engine has no name for
};

// The letter or digit key of `c` ('a'..'z', '0'..'9').
[[nodiscard]] constexpr Key KeyOf(char c) noexcept { return static_cast<Key>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

enum KeyModifier : std::uint8_t {
  kModNone = 0,
  kModShift = 1,
  kModCtrl = 2,
  kModAlt = 4,
  kModSuper = 8,  // the command key on a Mac
};

struct KeyEvent {
  Key Code = Key::None;
  std::uint8_t Modifiers = kModNone;  // KeyModifier bits
  bool Down = true;                   // false: the key's release
  bool Repeat = false;                // sent by the key's auto-repeat
  // A handler sets it to stop the key navigating.
  bool Used = false;

  [[nodiscard]] bool Shift() const noexcept { return (Modifiers & kModShift) != 0; }
  // Ctrl, or the command key: what shortcuts (copy, word moves) take.
  [[nodiscard]] bool Command() const noexcept { return (Modifiers & (kModCtrl | kModSuper)) != 0; }
};

// Committed text: a typed character, or what an input method committed.
struct TextInputEvent {
  std::u16string Text;
};

// The input method's text being composed, not yet committed: shown at the
// caret, replaced by the next composition event, ended by a TextInputEvent
// (the commit) or by an empty composition (cancelled).
struct CompositionEvent {
  std::u16string Text;
  int Cursor = 0;  // the method's cursor inside Text, in code units
};

enum class MoveDirection { Left, Right, Up, Down };

struct MoveEvent {
  MoveDirection Direction = MoveDirection::Left;
  // A handler sets it to keep the selection from moving on.
  bool Used = false;
};

// Selection changes: OnSelect when an object becomes the selected one,
// OnDeselect on the one it replaces.
class SelectHandler {
 public:
  virtual ~SelectHandler() = default;
  virtual void OnSelect() = 0;
};

class DeselectHandler {
 public:
  virtual ~DeselectHandler() = default;
  virtual void OnDeselect() = 0;
};

class KeyHandler {
 public:
  virtual ~KeyHandler() = default;
  virtual void OnKeyDown(KeyEvent& event) = 0;
  virtual void OnKeyUp(KeyEvent& /*event*/) {}
};

class TextInputHandler {
 public:
  virtual ~TextInputHandler() = default;
  virtual void OnTextInput(const TextInputEvent& event) = 0;
  virtual void OnComposition(const CompositionEvent& /*event*/) {}
};

class SubmitHandler {
 public:
  virtual ~SubmitHandler() = default;
  virtual void OnSubmit() = 0;
};

class CancelHandler {
 public:
  virtual ~CancelHandler() = default;
  virtual void OnCancel() = 0;
};

class MoveHandler {
 public:
  virtual ~MoveHandler() = default;
  virtual void OnMove(MoveEvent& event) = 0;
};
