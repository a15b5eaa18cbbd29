#pragma once
// The render target the Linux platform makes for the engine. While locked it has a CPU
// mirror of its texels whose bytes are B, G, R, A (rows padded to 64 bytes): lock reads the
// GPU pixels back into the mirror, unlock uploads them again and lets the mirror go. A
// read-only lock skips the upload and a rectangle lock moves only that rectangle; the
// mirror's memory is taken from the system only where pixels are moved, so CPU work on a
// small area of a large target costs what the area costs, and an unlocked target holds
// no CPU pixels at all.

#include "fbo.h"

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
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

    // The live targets by size, for measuring where memory goes: how many (and how many of
    // them uniform, holding at most 3 x 3 texels), their texels (width x height x 4, or the
    // uniform texture's, which a software GL keeps in process memory; one texel for a target that
    // let its texels go) and their CPU mirrors and
    // transfer buffers now allocated, in bytes.
    struct SizeCount {
        int targets = 0;
        int uniform = 0;
        size_t texelBytes = 0;
        size_t mirrorBytes = 0;
    };
    static std::map<std::pair<int, int>, SizeCount> census();

protected:
    void toCpuOrder(uint8_t* texels, size_t count) const override;

private:
    void beginLock(int x, int y, int w, int h, bool readOnly);
    void download(int x, int y, int w, int h);
    void upload(int x, int y, int w, int h);
    uint8_t* mirrorRow(int y) { return mirror_.get() + static_cast<size_t>(y) * stride_; }
    // A transfer buffer of `bytes`, kept only for the transfer.
    uint8_t* scratch(size_t bytes);

    int stride_;
    std::unique_ptr<uint8_t[]> mirror_;    // while locked; its pages are touched only where pixels move
    std::unique_ptr<uint8_t[]> scratch_;   // contiguous R, G, B, A rows for one GL transfer
    size_t mirrorBytes_ = 0, scratchBytes_ = 0;
    bool readOnly_ = false;
    int lockX_ = 0, lockY_ = 0, lockW_ = 0, lockH_ = 0;
};
