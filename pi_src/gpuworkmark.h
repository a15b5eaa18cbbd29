#pragma once
// A mark in the current context's command stream that tells, without waiting, whether the
// GPU has carried out every command issued before it. The renderer may draw in its own
// threads: work that is issued and then waited for this way leaves the calling thread free
// meanwhile. Made by MirovaSystem::markIssuedWork (the platform's kind of mark).

class GpuWorkMark {
public:
    virtual ~GpuWorkMark() = default;
    // True once the GPU has finished everything issued before the mark; never waits.
    virtual bool passed() = 0;
};
