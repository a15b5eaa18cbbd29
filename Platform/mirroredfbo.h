#pragma once
// The render target the Linux platform makes for the engine. It keeps a CPU mirror of
// its texels whose bytes are B, G, R, A (rows padded to 64 bytes): lock reads the GPU
// pixels back into the mirror, unlock uploads them again. A read-only lock skips the
// upload and a rectangle lock moves only that rectangle, so CPU work on a small area
// of a large target costs what the area costs.

#include "fbo.h"

#include <cstddef>
#include <vector>

class MirroredFbo : public Fbo {
public:
    MirroredFbo(int width, int height);
    ~MirroredFbo() override;

    void lock() override;
    void lockReadOnly() override;
    void lockRect(int x, int y, int w, int h, bool readOnly) override;
    void unlock() override;

    void copyImage(const RgbaImage& image) override;
    void readImage(RgbaImage& image) override;
    RgbaImage referWithImage() override;
    void copyPixels(int x, int y, int w, int h, const void* source) override;
    void readPixels(int x, int y, int w, int h, void* destination) override;
    // The texture belongs to the target: nothing is handed out.
    GLuint detachTexture() override { return 0; }

    int strideBytes() const { return stride_; }

protected:
    void createTexture() override;

private:
    void beginLock(int x, int y, int w, int h, bool readOnly);
    void download(int x, int y, int w, int h);
    void upload(int x, int y, int w, int h);
    uint8_t* mirrorRow(int y) { return mirror_.data() + static_cast<size_t>(y) * stride_; }

    int stride_;
    std::vector<uint8_t> mirror_;   // allocated on the first lock
    std::vector<uint8_t> scratch_;  // contiguous R, G, B, A rows for the GL transfers
    bool readOnly_ = false;
    int lockX_ = 0, lockY_ = 0, lockW_ = 0, lockH_ = 0;
};
