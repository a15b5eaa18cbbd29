#pragma once
// An OpenGL ES 2.0 context without a window (Mesa's surfaceless platform), for tests,
// tools and benchmarks. The application draws in the interface's own context instead; a
// worker that builds GL objects beside it takes a context of its own on the same display.

#include <EGL/egl.h>

#include <string>

class EglContext {
public:
    // Creates the context and makes it current; null (with the reason) when EGL fails.
    static EglContext* createSurfaceless(std::string* error = nullptr);
    // A context on the display and with the configuration of the context current on this
    // thread, sharing nothing with it, for another thread to make current (without a
    // surface; a 1 x 1 pixel buffer where the display cannot do without). Null (with the
    // reason) when none is current or EGL fails. Not made current here.
    static EglContext* createBesideCurrent(std::string* error = nullptr);
    // The context current on this thread, for another thread to make a context beside it:
    // none when none is current.
    struct Share {
        EGLDisplay display = EGL_NO_DISPLAY;
        EGLContext context = EGL_NO_CONTEXT;
        EGLint configId = 0;
        bool valid() const { return context != EGL_NO_CONTEXT; }
    };
    static Share currentShare();
    // createBesideCurrent for like's context, on any thread (while like's context is current
    // elsewhere).
    static EglContext* createBeside(const Share& like, std::string* error = nullptr);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool makeCurrent();
    EGLDisplay display() const { return display_; }
    EGLContext handle() const { return context_; }

private:
    EglContext(EGLDisplay display, EGLContext context, EGLSurface surface = EGL_NO_SURFACE)
        : display_(display), context_(context), surface_(surface)
    {
    }
    EGLDisplay display_;
    EGLContext context_;
    EGLSurface surface_;
};
