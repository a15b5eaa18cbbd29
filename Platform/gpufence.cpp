/*
 * Wraps an EGL fence sync: the constructor places it in the current context's command stream and
 * flushes, passed() polls it without waiting and keeps the first positive answer, and the
 * destructor destroys it. The three extension functions are looked up once per process.
 */
#include "gpufence.h"

#include "platform/gl.h"

namespace {

struct FenceEntryPoints {
    PFNEGLCREATESYNCKHRPROC create = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
    PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
};

const FenceEntryPoints& entryPoints()
{
    static const FenceEntryPoints points = [] {
        FenceEntryPoints p;
        p.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        p.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
        p.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        // All three or none: a partial set counts as no fence support.
        if (!p.create || !p.wait || !p.destroy) p = FenceEntryPoints();
        return p;
    }();
    return points;
}

} // namespace

GpuFence::GpuFence()
{
    const FenceEntryPoints& fence = entryPoints();
    display_ = eglGetCurrentDisplay();
    if (fence.create && display_ != EGL_NO_DISPLAY && eglGetCurrentContext() != EGL_NO_CONTEXT)
        sync_ = fence.create(display_, EGL_SYNC_FENCE_KHR, nullptr);
    // No fence (no extension, or no current context): wait for the GPU now and report passed from
    // the start.
    if (sync_ == EGL_NO_SYNC_KHR) {
        glFinish();
        passed_ = true;
        return;
    }
    // Flushing submits the fence, so that later polls, which do not flush, can see it signalled.
    glFlush();
}

GpuFence::~GpuFence()
{
    if (sync_ != EGL_NO_SYNC_KHR) entryPoints().destroy(display_, sync_);
}

bool GpuFence::passed()
{
    if (passed_) return true;
    // Flags 0 and timeout 0: the call polls and never blocks.
    const EGLint status = entryPoints().wait(display_, sync_, 0, 0);
    // An error (the display went away) counts as passed: nothing is left to wait for.
    passed_ = status != EGL_TIMEOUT_EXPIRED_KHR;
    return passed_;
}
