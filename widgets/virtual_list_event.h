#pragma once
// VirtualListEvent: what a VirtualList fires each time it binds a cell to a
// data index and shows it: (the cell's object, the data index). Listeners
// run in the order they subscribed (core/event.h).
//
//   list->m_kActiveItem.AddListener([&](const std::shared_ptr<SceneObject>& cell, int index) {
//     cell->GetComponent<Text>()->SetTextUtf8(names[index]);
//   });
//
// Cost: a call per listener when fired. Main thread only.

#include <cstdint>
#include <memory>

#include "core/event.h"

class SceneObject;

class VirtualListEvent : public Event<std::shared_ptr<SceneObject>, std::int32_t> {};
