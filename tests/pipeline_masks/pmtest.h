#pragma once
// Helpers shared by the mask, blur and colour-stage tests.

#include "decombiner.h"
#include "gltest.h"
#include "glhdblurrer.h"
#include "tstream.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// A byte stream in memory; reads stop at the end (short reads).
class MemoryStream : public TStream {
public:
    int32_t read(void* buffer, int32_t n) override
    {
        const int32_t left = int32_t(bytes.size() - position);
        const int32_t got = std::max(0, std::min(n, left));
        if (got > 0) std::memcpy(buffer, bytes.data() + position, size_t(got));
        position += size_t(got);
        return got;
    }
    int32_t write(const void* data, int32_t n) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return n;
    }
    void writeByte(uint8_t byte) override { bytes.push_back(byte); }
    void writeString(const char* text) override { write(text, int32_t(std::strlen(text))); }
    int64_t size() override
    {
        position = 0;
        return int64_t(bytes.size());
    }

    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// A texture holding an RGBA image (the caller deletes it).
inline GLuint textureOf(const RgbaImage& image) { return createTextureFromImage(image, GL_CLAMP_TO_EDGE); }

// A render target holding an RGBA image.
inline Fbo* targetOf(const RgbaImage& image)
{
    Fbo* target = Platform::get()->createFbo(image.width(), image.height());
    std::vector<uint32_t> words(size_t(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t v = image.at(x, y); // R, G, B, A -> B, G, R, A
            words[size_t(y) * image.width() + x] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        }
    writeTarget(target, words);
    return target;
}

// A uniform image of one RGBA word (byte 0 red).
inline std::unique_ptr<RgbaImage> uniformImage(int w, int h, uint32_t rgba)
{
    auto image = std::make_unique<RgbaImage>(w, h);
    image->fill(rgba);
    return image;
}

// Writes a mask (its value in every channel) as an opaque grey PNG, scaled up by `zoom`.
inline void saveMaskPng(Fbo* mask, const std::string& area, const std::string& name, int zoom = 1)
{
    const std::vector<uint32_t> words = readTarget(mask);
    const int w = mask->width(), h = mask->height();
    RgbaImage image(w * zoom, h * zoom);
    for (int y = 0; y < h * zoom; ++y)
        for (int x = 0; x < w * zoom; ++x) {
            const uint32_t v = words[size_t(y / zoom) * w + x / zoom] & 255u;
            image.at(x, y) = 0xff000000u | (v << 16) | (v << 8) | v;
        }
    saveImagePng(image, area, name);
}

// Channel c (0 red, 1 green, 2 blue) of a read-back word (B, G, R, A).
inline float channel(uint32_t word, int c) { return float(byteOf(word, 2 - c)); }

// A read-back target for CPU sampling the way GL samples it: bilinear, clamp to edge.
struct Plane {
    int w = 0, h = 0;
    std::vector<uint32_t> words;

    explicit Plane(Fbo* target) : w(target->width()), h(target->height()), words(readTarget(target)) {}

    float at(int x, int y, int c) const
    {
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        return channel(words[size_t(y) * w + x], c);
    }
    // Bilinear sample at texture coordinates (u, v).
    float sample(double u, double v, int c) const
    {
        const double x = u * w - 0.5, y = v * h - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        return float(top * (1 - fy) + bottom * fy);
    }
};

// The detail encoding of decombine.glsl: byte 128 + 127 d.
inline float decodeDetail(float byte) { return (byte - 128.0f) / 127.0f * 255.0f; }

inline double psnr(double sumSquared, double count) { return 10.0 * std::log10(255.0 * 255.0 / (sumSquared / count)); }

// The portrait split into its bands as the pipeline splits a photo: level 0 of the blur
// at half size, level 1 three fifths of that.
struct PortraitSplit {
    std::unique_ptr<Fbo> photo, hd1, hd2, ld;
};

inline PortraitSplit splitPortrait(int W, int H)
{
    PortraitSplit split;
    auto portrait = loadPortrait(W, H);
    if (!portrait) return split;
    split.photo.reset(targetOf(*portrait));
    GLHDBlurrer blurrer(W / 2, H / 2, 3, 0.0015f);
    blurrer.blur(split.photo->texture(), W, H);
    Decombiner decombiner;
    split.hd1.reset(decombiner.decombine(blurrer.result(0)->texture(), split.photo->texture(), W, H));
    split.hd2.reset(decombiner.decombine(blurrer.result(1)->texture(), blurrer.result(0)->texture(), W / 2, H / 2));
    split.ld.reset(blurrer.takeResult(1));
    return split;
}
