/*
 * Forwards the multi-touch flag to engine state, keeping no copy.
 */
#include "engine/input.h"

#include "engine/engine.h"

namespace {
// Fetched anew per call, so no reference outlives its engine.
ApplicationState& State() { return Engine::Current().State(); }
}  // namespace

void Input::SetMultiTouchEnabled(bool value) { State().MultiTouchEnabled = value; }
bool Input::MultiTouchEnabled() { return State().MultiTouchEnabled; }

