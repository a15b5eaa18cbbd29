/*
 * Keeps a 32-bit pixel buffer that is either owned (allocated by resize, freed by release) or a
 * view over the caller's memory, and works on it: copying the overlap of two images, filling,
 * swapping bytes 0 and 2 of each pixel, fixed-point bilinear sampling and reading TGA files. Every
 * routine reaches rows through row(), so the pitch, not the width, sets where each row starts.
 * release returns any image to empty with zero sizes, and a view is dropped there, never deleted.
 */
#include "rgbaimage.h"
#include "AppLog.h"

#include "tstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

RgbaImage::RgbaImage() = default;

RgbaImage::RgbaImage(int w, int h) { resize(w, h); }

RgbaImage::RgbaImage(uint32_t* pixels, int w, int h, int pitch)
    : flags_(0), pixels_(pixels), width_(w), height_(h), pitch_(pitch)
{
}

RgbaImage::~RgbaImage() { release(); }

void RgbaImage::resize(int w, int h)
{
    // An image of the same size with pixels keeps its buffer and contents untouched, including a
    // view, which stays unowned.
    if (w == width_ && h == height_ && pixels_) return;
    release();
    // A zero or negative side leaves the image empty after release.
    if (w > 0 && h > 0) {
        pixels_ = new uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)];
        flags_ = OwnsPixels;
        width_ = w;
        height_ = h;
        pitch_ = w;
    }
}

void RgbaImage::release()
{
    if (ownsPixels()) delete[] pixels_;
    pixels_ = nullptr;
    flags_ = 0;
    width_ = height_ = pitch_ = 0;
}

void RgbaImage::copyFrom(const RgbaImage& other)
{
    // Only the top-left overlap is copied and the rest keeps its pixels: a 4 x 3 image copying a 2
    // x 5 one copies 2 columns of 3 rows.
    const int rows = std::min(height_, other.height_);
    const int cols = std::min(width_, other.width_);
    for (int y = 0; y < rows; ++y) std::memcpy(row(y), other.row(y), static_cast<size_t>(cols) * 4);
}

void RgbaImage::assign(const RgbaImage& other)
{
    resize(other.width_, other.height_);
    copyFrom(other);
}

void RgbaImage::fill(uint32_t word)
{
    for (int y = 0; y < height_; ++y) std::fill(row(y), row(y) + width_, word);
}

void RgbaImage::flipRB()
{
    LOG_DEBUG(Engine, "%lx flipRB", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    for (int y = 0; y < height_; ++y) {
        uint32_t* p = row(y);
        for (int x = 0; x < width_; ++x) {
            const uint32_t v = p[x];
            // Bytes 1 and 3 stay while bytes 0 and 2 trade places: 0xAABBCCDD becomes 0xAADDCCBB.
            p[x] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        }
    }
}

uint32_t RgbaImage::sampleBilinear(int32_t x, int32_t y) const
{
    if (!pixels_) return 0;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Coordinates past the last texel clamp to it, and so does the neighbour, so edge texels
    // repeat.
    const int ix = std::min(x >> 14, width_ - 1);
    const int iy = std::min(y >> 14, height_ - 1);
    const int ix1 = std::min(ix + 1, width_ - 1);
    const int iy1 = std::min(iy + 1, height_ - 1);
    const uint32_t p00 = at(ix, iy), p10 = at(ix1, iy), p11 = at(ix1, iy1), p01 = at(ix, iy1);
    // Bits 6 to 13 give an 8-bit weight: x = 1.5 is 24576, so ix = 1 and fx = 384 & 255 = 128.
    const uint32_t fx = (x >> 6) & 255, fy = (y >> 6) & 255;
    const uint32_t gx = 256 - fx, gy = 256 - fy;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c00 = (p00 >> shift) & 255, c10 = (p10 >> shift) & 255;
        const uint32_t c11 = (p11 >> shift) & 255, c01 = (p01 >> shift) & 255;
        // The weights of the four corners add up to 256 * 256, so shifting by 16 brings each
        // channel back to 0..255.
        const uint32_t v = ((c00 * gx + c10 * fx) * gy + fy * (c11 * fx + c01 * gx)) >> 16;
        out |= (v & 255) << shift;
    }
    return out;
}

namespace {

bool readField(TStream& s, void* dst, int n)
{
    // Bytes the stream does not fill stay zero; any read of at least one byte counts as success.
    std::memset(dst, 0, static_cast<size_t>(n));
    return s.read(dst, n) >= 1;
}

} // namespace

bool RgbaImage::readTGA(TStream& stream)
{
    // size() rewinds, so it is asked before the header is read.
    const int64_t fileSize = stream.size();
    uint8_t idLength = 0;
    uint8_t colorMapType = 0, imageType = 0, colorMapDepth = 0, descriptor = 0;
    uint16_t colorMapStart = 0, colorMapLength = 0, xOrigin = 0, yOrigin = 0;
    int16_t w = 0, h = 0;
    int8_t bpp = 0;
    if (!readField(stream, &idLength, 1) || !readField(stream, &colorMapType, 1) ||
        !readField(stream, &imageType, 1) || !readField(stream, &colorMapStart, 2) ||
        !readField(stream, &colorMapLength, 2) || !readField(stream, &colorMapDepth, 1) ||
        !readField(stream, &xOrigin, 2) || !readField(stream, &yOrigin, 2) ||
        !readField(stream, &w, 2) || !readField(stream, &h, 2) || !readField(stream, &bpp, 1) ||
        !readField(stream, &descriptor, 1))
        return false;

    // Only uncompressed true-colour pictures without a colour map can be honoured.
    if (imageType != 2 || colorMapType != 0 || (bpp != 24 && bpp != 32) || w <= 0 || h <= 0)
        return false;

    if (idLength > 0) {
        char id[255];
        if (stream.read(id, idLength) != idLength) return false;
    }

    // The header is 18 bytes plus the ID; a 2 x 2 picture of 24 bits needs 18 + 12 = 30 bytes,
    // checked before anything is allocated.
    const int64_t headerBytes = 18 + int64_t(idLength);
    if (headerBytes + int64_t(w) * h * (bpp / 8) > fileSize) return false;

    resize(w, h);
    const bool topDown = (descriptor & 0x20) != 0;
    const int bytesPerPixel = bpp / 8;
    const int rowBytes = bytesPerPixel * w;
    uint8_t* rowBuffer = new uint8_t[static_cast<size_t>(rowBytes)];
    bool ok = true;
    for (int i = 0; i < h && ok; ++i) {
        if (stream.read(rowBuffer, rowBytes) != rowBytes) {
            ok = false;
            break;
        }
        // Rows are stored bottom-up unless the descriptor's bit 5 says top-down; bytes stay
        // in the file's B, G, R(, A) order.
        uint32_t* dst = row(topDown ? i : h - 1 - i);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = rowBuffer + x * bytesPerPixel;
            const uint32_t a = bytesPerPixel == 4 ? p[3] : 255u;
            dst[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (a << 24);
        }
    }
    delete[] rowBuffer;
    // A short row would leave the image partly filled, so a failure leaves it empty instead.
    if (!ok) release();
    return ok;
}
