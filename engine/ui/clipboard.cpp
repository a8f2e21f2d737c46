/*
 * Routes copy and paste to the installed backend, testing Get and Set separately and using one
 * process-local string in place of whichever is empty.
 */
#include "engine/ui/clipboard.h"

#include <utility>

namespace {

struct State {
  Clipboard::Backend Backend;
  std::u16string Local;
};

State& Current() {
  static State state;
  return state;
}

}  // namespace

std::u16string Clipboard::Text() {
  State& s = Current();
  return s.Backend.Get ? s.Backend.Get() : s.Local;
}

void Clipboard::SetText(const std::u16string& text) {
  State& s = Current();
  if (s.Backend.Set) s.Backend.Set(text);
  else s.Local = text;
}

void Clipboard::SetBackend(Backend backend) { Current().Backend = std::move(backend); }
