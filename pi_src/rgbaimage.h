#pragma once
// A CPU image of 32-bit pixels that owns its memory or views someone else's.
// Pixel (x, y) is at pixels + y * pitch + x; pitch is counted in pixels.

#include <cstdint>

class TStream;

class RgbaImage {
public:
    RgbaImage();
    RgbaImage(int w, int h);
    // A view over foreign memory; the image does not own it.
    RgbaImage(uint32_t* pixels, int w, int h, int pitch);
    virtual ~RgbaImage();

    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;

    void resize(int w, int h);
    void release();

    void copyFrom(const RgbaImage& other);
    void assign(const RgbaImage& other);
    void fill(uint32_t word);
    void flipRB();

    // x, y in 18.14 fixed point.
    uint32_t sampleBilinear(int32_t x, int32_t y) const;

    // Uncompressed true-colour TGA (image type 2) of 24 or 32 bits only.
    bool readTGA(TStream& stream);

    uint32_t* pixels() const { return pixels_; }
    uint32_t* row(int y) const { return pixels_ + static_cast<int64_t>(y) * pitch_; }
    uint32_t& at(int x, int y) const { return pixels_[static_cast<int64_t>(y) * pitch_ + x]; }
    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    bool ownsPixels() const { return (flags_ & OwnsPixels) != 0; }
    bool empty() const { return pixels_ == nullptr; }

private:
    enum { OwnsPixels = 1 };
    uint32_t flags_ = 0;
    uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
};
