#pragma once
// CanvasUpdater: the frame loop's rebuild step for the UI (FrameStep::Rebuild,
// after the late-step hooks). One per engine, as an engine service, installed
// by the first Canvas or Graphic created:
//
//   CanvasUpdater::Install();      // idempotent; Engine::Current() must exist
//   graphic->SetColor(red);        // queues the graphic (Graphic::SetVerticesDirty)
//   engine.Tick(1.0 / 30);         // its mesh is rebuilt in this frame's step
//
// Each run:
//   1. every enabled canvas (they enrol when enabled) that is a screen-space
//      root is fitted to its pixel rectangle;
//   2. every dirty LayoutController that is active and enabled rebuilds its
//      layout, parents before children (scene order); the default rebuilds
//      are collected and laid out together at the end of the walk
//      (LayoutRebuilder::Batch), each object once however many changes
//      reach it;
//   3. every graphic queued since the last run (a dirty graphic queues
//      itself) that is still active, enabled and dirty rebuilds its mesh, in
//      the order they were queued; graphics dirtied while meshes rebuild
//      wait for the next run.
// An exception from one canvas, layout or graphic is logged as an error and
// the others still run.
//
// Cost: a clean frame costs one walk of the scene for the layout
// controllers and nothing per graphic; a dirty graphic costs its rebuild, a
// layout change what it reaches (see LayoutRebuilder::RebuildChanged).
//
// Main thread only: graphics join its queue from their setters and it runs in
// the frame loop's rebuild step.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/frame_loop.h"

class Canvas;
class Graphic;

class CanvasUpdater {
 public:
  CanvasUpdater();   // registers the step on Engine::Current()'s loop
  ~CanvasUpdater();  // and removes it
  CanvasUpdater(const CanvasUpdater&) = delete;
  CanvasUpdater& operator=(const CanvasUpdater&) = delete;

  static CanvasUpdater& Install();
  // The current engine's updater when one is installed; nullptr otherwise.
  [[nodiscard]] static CanvasUpdater* TryCurrent() noexcept;
  // The step itself; public so that a test or a renderer can bring every
  // mesh up to date outside a frame.
  void Run();

  // A graphic whose mesh must be rebuilt in the next run (idempotent).
  void QueueRebuild(const std::shared_ptr<Graphic>& graphic);
  // Whether a graphic waits for the next run: what a renderer asks before it
  // runs the step again within a frame.
  [[nodiscard]] bool HasQueued() const noexcept { return !m_Queue.empty(); }
  // Names the queue now being filled: it changes when a run takes the queue,
  // and no two updaters share one. A graphic that noted it when it queued
  // itself knows it is still waiting and need not ask again.
  [[nodiscard]] std::uint64_t QueueToken() const noexcept { return m_Token; }
  // Canvases enrol while enabled.
  void Enrol(const std::shared_ptr<Canvas>& canvas);
  void Withdraw(const Canvas& canvas);

 private:
  FrameLoop& m_Loop;
  FrameLoop::HandlerId m_Handler;
  std::vector<std::weak_ptr<Canvas>> m_Canvases;
  std::vector<std::weak_ptr<Graphic>> m_Queue;
  // What m_Queue holds, by owner, so that a destroyed graphic's address
  // reused by a new one is not mistaken for it.
  std::set<std::weak_ptr<Graphic>, std::owner_less<std::weak_ptr<Graphic>>> m_Queued;
  std::uint64_t m_Token;
};
