#pragma once
// CanvasUpdater: the frame loop's rebuild step for the UI (FrameStep::Rebuild,
// after the late-step hooks). One per engine, as an engine service, installed
// by the first Canvas or Graphic created:
//
//   CanvasUpdater::Install();      // idempotent; Engine::Current() must exist
//
// Each run, over the current scene in scene order:
//   1. every screen-space root canvas is fitted to the screen;
//   2. every dirty LayoutController that is active and enabled rebuilds its
//      layout, parents before children;
//   3. every dirty Graphic that is active and enabled rebuilds its mesh.
// An exception from one layout or graphic is logged as an error and the
// others still run.

#include "engine/frame_loop.h"

class CanvasUpdater {
 public:
  CanvasUpdater();   // registers the step on Engine::Current()'s loop
  ~CanvasUpdater();  // and removes it
  CanvasUpdater(const CanvasUpdater&) = delete;
  CanvasUpdater& operator=(const CanvasUpdater&) = delete;

  static CanvasUpdater& Install();
  // The step itself; public so that a test or a renderer can bring every
  // mesh up to date outside a frame.
  void Run();

 private:
  FrameLoop& m_Loop;
  FrameLoop::HandlerId m_Handler;
};
