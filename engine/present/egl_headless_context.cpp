/*
 * Makes an OpenGL ES 3 context that is current without any surface, and keeps it usable. Create
 * checks the loader and the platform, initialises the display and leaves the context itself to
 * MakeContext, which Recreate runs again on the same display. Each context made moves the
 * generation on by one, so it is 1 after Create. MakeCurrent falls back to Recreate when the
 * context can no longer be bound, and Description goes through MakeCurrent before it asks GL
 * anything.
 */
#include "engine/present/egl_headless_context.h"

#include <epoxy/egl.h>  // Required for: EGL, through the same loader as GL
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char* step) {
  throw std::runtime_error(fmt::format("no headless OpenGL ES 3 context: {0} failed (EGL error 0x{1:04x})", step,
                                       static_cast<unsigned>(eglGetError())));
}

}  // namespace

std::shared_ptr<EglHeadlessContext> EglHeadlessContext::Create() {
  // The constructor is private, so std::make_shared could not call it. If a check below throws,
  // the destructor finds no display and does nothing.
  std::shared_ptr<EglHeadlessContext> context(new EglHeadlessContext);
  // Without a libEGL at all epoxy would abort on the first call: ask it first.
  if (!epoxy_has_egl()) throw std::runtime_error("no headless OpenGL ES 3 context: the EGL library cannot be loaded");
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    throw std::runtime_error("no headless OpenGL ES 3 context: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) Fail("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) Fail("eglInitialize");
  // Stored only once initialised: from here on the destructor has a display to unbind from, even
  // if MakeContext throws.
  context->m_Display = display;
  context->MakeContext();
  return context;
}

EglHeadlessContext::~EglHeadlessContext() {
  if (!m_Display) return;
  // Unbound first, because EGL puts off destroying a context for as long as it is current.
  eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (m_Context) eglDestroyContext(m_Display, m_Context);
  // The display is Mesa's, shared by every context of the process: terminating
  // it would pull it from under another one.
}

void EglHeadlessContext::MakeContext() {
  // This extension is what allows eglMakeCurrent with a context but no surfaces.
  if (!epoxy_has_egl_extension(m_Display, "EGL_KHR_surfaceless_context"))
    throw std::runtime_error("no headless OpenGL ES 3 context: EGL_KHR_surfaceless_context is missing");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) Fail("eglBindAPI(EGL_OPENGL_ES_API)");
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(m_Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) Fail("eglCreateContext (OpenGL ES 3.0, no config)");
  if (!eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(m_Display, context);
    Fail("eglMakeCurrent (no surface)");
  }
  // Epoxy reports 10 * major + minor for the current context, so this must follow eglMakeCurrent:
  // 30 is 3.0, and 20 would be reported as version 2.0.
  if (epoxy_gl_version() < 30) {
    eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_Display, context);
    throw std::runtime_error(fmt::format("no headless OpenGL ES 3 context: the context is version {0}.{1}",
                                         epoxy_gl_version() / 10, epoxy_gl_version() % 10));
  }
  // Set after the last check, since the failure paths above destroy the local handle themselves.
  m_Context = context;
  ++m_Generation;
}

void EglHeadlessContext::MakeCurrent() {
  if (eglGetCurrentContext() == m_Context) return;
  if (!eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context)) Recreate();
}

void EglHeadlessContext::Recreate() {
  eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (m_Context) eglDestroyContext(m_Display, m_Context);
  // Cleared before MakeContext, which may throw: the destructor must not destroy the old handle a
  // second time.
  m_Context = nullptr;
  MakeContext();
}

std::string EglHeadlessContext::Description() const {
  // glGetString needs a current context. Binding may recreate it, hence the cast away from const.
  const_cast<EglHeadlessContext*>(this)->MakeCurrent();
  auto text = [](GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return std::string(s ? s : "?");
  };
  return text(GL_RENDERER) + ", " + text(GL_VERSION);
}
