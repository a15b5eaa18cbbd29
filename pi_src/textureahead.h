#pragma once
// A large texture made on a thread of its own. The renderer clears a new texture's memory
// as it makes it: for a photo-size texture tens of milliseconds, which a thread that must
// answer its events cannot spend at once. The worker makes the texture in a GL context of
// its own, which shares nothing with the asking context (a context that shared its objects
// would hold their common lock for as long as the clearing takes, and every draw of the
// asking context waits for that lock), and hands its storage over as an EGL image; taking
// it binds that storage to a new texture of the asking context, the same memory, nothing
// copied. The workers' context is made once and kept for the rest of the run (making one
// holds the display's lock, which every EGL call of the asking thread would wait for).
//
// Asked for and taken on one thread, with the same context current. Where no context can be
// made beside it or the display cannot hand textures over (EGL_KHR_gl_texture_2D_image),
// the texture is made when taken, as glTexImage2D would.

#include "platform/gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>

#include <atomic>
#include <thread>

class TextureAhead {
public:
    // Starts making a w x h RGBA texture of bytes without data.
    TextureAhead(int w, int h);
    // Waits for the worker; what it made and was not taken is let go.
    ~TextureAhead();
    TextureAhead(const TextureAhead&) = delete;
    TextureAhead& operator=(const TextureAhead&) = delete;

    // True once the worker is done (or nothing was given to it); never waits.
    bool ready() const { return done_.load(std::memory_order_acquire); }
    // The texture, linear filtering, clamped at the edges, bound to GL_TEXTURE_2D; the caller
    // owns it. Waits for the worker when it is not done. 0 when taken before.
    GLuint take();
    // Whether take gave the worker's texture (false: it was made when taken).
    bool madeAhead() const { return madeAhead_; }

private:
    void make();
    int width_, height_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool taken_ = false;
    bool madeAhead_ = false;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLImageKHR image_ = EGL_NO_IMAGE_KHR;   // the worker's texture's storage
    PFNEGLDESTROYIMAGEKHRPROC destroyImage_ = nullptr;
    void (*bindImage_)(GLenum, GLeglImageOES) = nullptr;   // glEGLImageTargetTexture2DOES
};
