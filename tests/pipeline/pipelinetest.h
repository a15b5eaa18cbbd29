#pragma once
// Helpers shared by the pipeline tests: textured test pictures, PSNR, grid decoding.

#include "gltest.h"

#include <cmath>
#include <cstdint>
#include <vector>

// A smooth, textured picture (B, G, R, A words, alpha 255) that patch searches can match.
inline std::vector<uint32_t> texturedWords(int w, int h, int seed = 0)
{
    std::vector<uint32_t> words(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x + seed * 7, v = y + seed * 3;
            const int b = int(128 + 60 * std::sin(u * 0.37) * std::cos(v * 0.23));
            const int g = int(120 + 50 * std::sin((u + v) * 0.17));
            const int r = int(140 + 40 * std::cos(u * 0.11 - v * 0.29));
            words[size_t(y) * w + x] = bytes4(b, g, r, 255);
        }
    return words;
}

// Peak signal-to-noise ratio over the three colour bytes, in dB (infinite when equal).
inline double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const double d = byteOf(a[i], k) - byteOf(b[i], k);
            sum += d * d;
        }
    const double mse = sum / (3.0 * double(a.size()));
    return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A grid texel's displacement, in fractions of the photo, as the composite decodes it.
inline void decodeGridWord(uint32_t word, double& dx, double& dy)
{
    const int b0 = byteOf(word, 0), b1 = byteOf(word, 1), b2 = byteOf(word, 2), b3 = byteOf(word, 3);
    dx = (b2 * 256 + b3 - 32896) / 131070.0;
    dy = (b0 * 256 + b1 - 32896) / 131070.0;
}

// The 16-bit values of a grid texel (x, y).
inline void gridValues(uint32_t word, int& nx, int& ny)
{
    nx = byteOf(word, 2) * 256 + byteOf(word, 3);
    ny = byteOf(word, 0) * 256 + byteOf(word, 1);
}

// A target holding the given words.
inline Fbo* targetWith(int w, int h, const std::vector<uint32_t>& words)
{
    Fbo* target = Platform::get()->createFbo(w, h);
    writeTarget(target, words);
    return target;
}
