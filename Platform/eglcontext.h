#pragma once
// An OpenGL ES 2.0 context without a window (Mesa's surfaceless platform), for tests,
// tools and benchmarks. The application draws in the interface's own context instead.

#include <EGL/egl.h>

#include <string>

class EglContext {
public:
    // Creates the context and makes it current; null (with the reason) when EGL fails.
    static EglContext* createSurfaceless(std::string* error = nullptr);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool makeCurrent();

private:
    EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    EGLDisplay display_;
    EGLContext context_;
};
