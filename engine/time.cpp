/*
 * Forwards each call to the current engine's frame loop and keeps no state itself.
 */
#include "engine/time.h"

#include "engine/engine.h"
#include "engine/frame_loop.h"

double Time::DeltaTime() { return Engine::Current().Loop().DeltaTime(); }
double Time::Now() { return Engine::Current().Loop().Now(); }
std::uint64_t Time::FrameCount() { return Engine::Current().Loop().FrameCount(); }
