/*
 * Makes a large RGBA texture on a worker thread and hands its storage to the asking thread's
 * context as an EGL image. The constructor looks up the image calls and, only when all three
 * exist, starts a worker that allocates the texture in a context kept for all workers and turns it
 * into an image. The worker's context is guarded by a lock, so one worker uses it at a time. take
 * joins the worker, makes a texture in the current context and binds the image to it; with no
 * image, or a failed bind, it allocates the storage then. The destructor joins and lets go of an
 * image not taken.
 */
#include "textureahead.h"
#include "AppLog.h"

#include "eglcontext.h"
#include "platform/platform.h"

#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// All three stay null unless both extensions are named; the constructor treats any null as no
// hand-over.
struct ImageCalls {
    PFNEGLCREATEIMAGEKHRPROC create = nullptr;
    PFNEGLDESTROYIMAGEKHRPROC destroy = nullptr;
    PFNGLEGLIMAGETARGETTEXTURE2DOESPROC bind = nullptr;
};

// The calls that hand a texture's storage over, where the display and the context offer them.
ImageCalls imageCalls(EGLDisplay display)
{
    ImageCalls calls;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "EGL_KHR_gl_texture_2D_image") || !glExtensions ||
        !std::strstr(glExtensions, "GL_OES_EGL_image"))
        return calls;
    calls.create = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
    calls.destroy = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
    calls.bind = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    return calls;
}

// Storage for level 0 with no data; the renderer clears it here, the slow step this class moves
// off the asking thread.
void allocate(int w, int h)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// The workers' context, made by the first and kept for the next (one worker at a time): making
// a context holds the display's lock, which the asking thread's every EGL call then waits for.
// It lives as long as the process (never destroyed after the display is gone).
std::mutex workerContextLock;
EglContext* workerContext = nullptr;
EGLDisplay workerContextDisplay = EGL_NO_DISPLAY;
EGLint workerContextConfig = 0;

// The workers' context made current for a context like like's, or null (with the reason).
EglContext* currentWorkerContext(const EglContext::Share& like, std::string* error)
{
    // The kept context is reused only for the same display and config and only if it can be made
    // current; otherwise a new one replaces it.
    if (workerContext && workerContextDisplay == like.display && workerContextConfig == like.configId &&
        workerContext->makeCurrent())
        return workerContext;
    delete workerContext;
    workerContext = EglContext::createBeside(like, error);
    workerContextDisplay = like.display;
    workerContextConfig = like.configId;
    // On failure the context is null, so the next call tries to make one again.
    if (workerContext && !workerContext->makeCurrent()) {
        if (error) *error = "its context could not be made current";
        delete workerContext;
        workerContext = nullptr;
    }
    return workerContext;
}

} // namespace

TextureAhead::TextureAhead(int w, int h) : width_(w), height_(h)
{
    const EglContext::Share like = EglContext::currentShare();
    const ImageCalls calls = like.valid() ? imageCalls(like.display) : ImageCalls();
    // done_ is set at once so ready() is true with no worker; take then allocates itself.
    if (!calls.create || !calls.destroy || !calls.bind) {
        done_.store(true, std::memory_order_release);
        return;
    }
    display_ = like.display;
    destroyImage_ = calls.destroy;
    bindImage_ = calls.bind;
    thread_ = std::thread([this, like, calls] {
        // Held across making, using and releasing the context, so no two workers have it current
        // at once.
        std::lock_guard<std::mutex> one(workerContextLock);
        std::string error;
        EglContext* context = currentWorkerContext(like, &error);
        if (context) {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            allocate(width_, height_);
            // Only an allocation that succeeded becomes an image; otherwise image_ stays empty and
            // take allocates.
            if (glGetError() == GL_NO_ERROR) {
                const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
                image_ = calls.create(display_, context->handle(), EGL_GL_TEXTURE_2D_KHR,
                                      reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)), attributes);
            }
            // The image keeps the storage when the texture goes.
            glDeleteTextures(1, &texture);
            // glFinish waits until the allocation is done before done_ is set; releasing the
            // context lets the next worker's thread make it current.
            glFinish();
            eglMakeCurrent(like.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (image_ == EGL_NO_IMAGE_KHR)
            LOG_WARNING(Engine, "TextureAhead: no texture made ahead (%s); it is made when taken\n",
                        !context ? error.c_str() : "its image could not be made");
        done_.store(true, std::memory_order_release);
    });
}

TextureAhead::~TextureAhead()
{
    if (thread_.joinable()) thread_.join();
    if (image_ != EGL_NO_IMAGE_KHR) destroyImage_(display_, image_);
}

GLuint TextureAhead::take()
{
    // A second take gives 0.
    if (taken_) return 0;
    taken_ = true;
    if (thread_.joinable()) thread_.join();
    const GLuint texture = createTexture(GL_CLAMP_TO_EDGE);
    if (image_ != EGL_NO_IMAGE_KHR) {
        // Drains older errors so the check after binding sees only the bind's.
        while (glGetError() != GL_NO_ERROR) {
        }
        bindImage_(GL_TEXTURE_2D, image_);
        // The bound texture keeps the storage; clearing image_ keeps the destructor from
        // destroying the image again.
        destroyImage_(display_, image_);
        image_ = EGL_NO_IMAGE_KHR;
        if (glGetError() == GL_NO_ERROR) {
            madeAhead_ = true;
            return texture;
        }
        LOG_WARNING(Engine, "%s", "TextureAhead: the texture made ahead could not be taken; it is made now\n");
    }
    allocate(width_, height_);
    return texture;
}
