/*
 * Creates OpenGL ES 2 contexts with EGL: either on Mesa's surfaceless platform and made current at
 * once, or on the display and configuration of a context current on some thread, left for the
 * caller to make current. EglContext owns its context and any pixel buffer and destroys both.
 * currentShare captures what createBeside needs, so the capture and the creation can happen on
 * different threads.
 */
#include "eglcontext.h"

#include <EGL/eglext.h>

#include <cstring>

EglContext* EglContext::createSurfaceless(std::string* error)
{
    auto fail = [error](const char* why) -> EglContext* {
        if (error) *error = why;
        return nullptr;
    };
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return fail("eglGetPlatformDisplayEXT is not available");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return fail("eglInitialize failed");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("OpenGL ES is not available");

    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The result is not checked: when no configuration matches, count stays 0 and the context is
    // made without one.
    eglChooseConfig(display, configAttributes, &config, 1, &count);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
    // Made current without a surface; when that fails, deleting the object destroys the context.
    auto* result = new EglContext(display, context);
    if (!result->makeCurrent()) {
        delete result;
        return fail("eglMakeCurrent failed");
    }
    return result;
}

EglContext* EglContext::createBesideCurrent(std::string* error)
{
    const Share current = currentShare();
    if (!current.valid()) {
        if (error) *error = "no EGL context is current";
        return nullptr;
    }
    return createBeside(current, error);
}

EglContext::Share EglContext::currentShare()
{
    Share share;
    share.display = eglGetCurrentDisplay();
    share.context = eglGetCurrentContext();
    if (share.display == EGL_NO_DISPLAY || share.context == EGL_NO_CONTEXT) return Share();
    // The configuration ID lets another thread find the same EGLConfig; when it cannot be queried
    // the Share comes back empty.
    if (!eglQueryContext(share.display, share.context, EGL_CONFIG_ID, &share.configId)) return Share();
    return share;
}

EglContext* EglContext::createBeside(const Share& like, std::string* error)
{
    auto fail = [error](const char* why) -> EglContext* {
        if (error) *error = why;
        return nullptr;
    };
    const EGLDisplay display = like.display;
    // A context made without a configuration (EGL_KHR_no_config_context) has none to copy.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With ID 0 the context is made with EGL_NO_CONFIG_KHR.
    if (like.configId != 0) {
        const EGLint configAttributes[] = {EGL_CONFIG_ID, like.configId, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
            return fail("the current context's configuration cannot be chosen");
    }
    // The bound API is per thread, so it is set on the calling thread here.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("OpenGL ES is not available");
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
    EGLSurface surface = EGL_NO_SURFACE;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Without EGL_KHR_surfaceless_context a context needs a surface to be made current; a 1 x 1
    // pixel buffer serves, and it needs a real configuration.
    if (!extensions || !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        if (config != EGL_NO_CONFIG_KHR) surface = eglCreatePbufferSurface(display, config, size);
        if (surface == EGL_NO_SURFACE) {
            eglDestroyContext(display, context);
            return fail("the display needs a surface and gives no pixel buffer");
        }
    }
    return new EglContext(display, context, surface);
}

EglContext::~EglContext()
{
    // Releases the context when it is current on this thread, then destroys the context and the
    // surface.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
}

bool EglContext::makeCurrent()
{
    // The same surface, or none, serves for drawing and reading.
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}
