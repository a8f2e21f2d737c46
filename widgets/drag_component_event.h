#pragma once
// DragComponentEvent: event names the module uses for the gestures a
// DragComponent relays; the shell neither raises nor handles them.
//
//   drag->RegisterDownCallback([](Vec2 p) { bus.Raise(DragComponentEvent::DragDown, p); });
//   drag->RegisterDragCallback([](Vec2 p) { bus.Raise(DragComponentEvent::Draging, p); });
//   drag->RegisterUpCallback([](Vec2 p) { bus.Raise(DragComponentEvent::DragUp, p); });
//
// Constants only: no cost, any thread.

class DragComponentEvent {
 public:
  static constexpr const char* DragDown = "DragDown";
  static constexpr const char* Draging = "Draging";
  static constexpr const char* DragUp = "DragUp";
};
