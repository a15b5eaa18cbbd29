#pragma once
// A mark in the current context's command stream that tells, without waiting, whether the
// GPU has carried out every command issued before it. The software renderer draws in its
// own threads: work that is issued and then waited for this way leaves the calling thread
// free meanwhile, where glFinish would hold it until the drawing is done.
//
// Made where EGL offers fence syncs; otherwise the mark falls back to waiting for the
// commands on creation (glFinish), and passed() is then always true.

#include <EGL/egl.h>
#include <EGL/eglext.h>

class GpuFence {
public:
    // Flushes the commands issued so far in the current context and marks their end.
    GpuFence();
    ~GpuFence();
    GpuFence(const GpuFence&) = delete;
    GpuFence& operator=(const GpuFence&) = delete;

    // True once the GPU has finished everything issued before the mark; never waits.
    bool passed();

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLSyncKHR sync_ = EGL_NO_SYNC_KHR;
    bool passed_ = false;
};
