#pragma once
// Direction: the axis a VirtualList scrolls along. Stored as a 32-bit value;
// scene files name it "Horizontal" or "Vertical".
//
// A plain value type: no cost, any thread.

#include <cstdint>

enum class Direction : std::int32_t { Horizontal = 0, Vertical = 1 };
