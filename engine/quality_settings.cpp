/*
 * Forwards the vertical sync count to the current engine's state, looked up anew per call.
 */
#include "engine/quality_settings.h"

#include "engine/engine.h"

namespace {
ApplicationState& State() { return Engine::Current().State(); }
}  // namespace

void QualitySettings::SetVSyncCount(int count) { State().VSyncCount = count; }
int QualitySettings::VSyncCount() { return State().VSyncCount; }

