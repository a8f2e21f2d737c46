#pragma once
// EglHeadlessContext: an OpenGL ES 3 context with no window and no surface,
// from Mesa's surfaceless EGL platform (EGL_PLATFORM_SURFACELESS_MESA). On a
// machine without a GPU Mesa's llvmpipe draws; GlRenderer renders into its
// own framebuffer object, so nothing else is needed.
//
//   auto context = EglHeadlessContext::Create();   // throws std::runtime_error with the reason
//   GlRenderer renderer(context);
//
// Create throws when there is no EGL, no surfaceless platform, no ES 3
// context or the context reports a version below 3.0: the message says which
// step failed and EGL's error code. Recreate() destroys the context and makes
// a new one, as a driver that lost its context does (Generation() moves on).
// One per thread; main thread only.

#include <memory>

#include "engine/present/gl_context.h"

class EglHeadlessContext : public GlContext {
 public:
  [[nodiscard]] static std::shared_ptr<EglHeadlessContext> Create();
  ~EglHeadlessContext() override;
  EglHeadlessContext(const EglHeadlessContext&) = delete;
  EglHeadlessContext& operator=(const EglHeadlessContext&) = delete;

  void MakeCurrent() override;
  [[nodiscard]] std::uint64_t Generation() const noexcept override { return m_Generation; }
  [[nodiscard]] std::string Description() const override;

  // Throws the context away and makes a new one (what a lost context leads to).
  void Recreate();

 private:
  EglHeadlessContext() = default;
  void MakeContext();

  void* m_Display = nullptr;  // EGLDisplay
  void* m_Context = nullptr;  // EGLContext
  std::uint64_t m_Generation = 0;
};
