#pragma once
// A second face of our own for the colour tools, unlike the shared portrait: an older face's
// mouth and cheek in close-up (512 x 512), with ruddy skin, fine wrinkles, pores and grain.
// Lips of several kinds are drawn on it (full red, pale, thin and creased with a dark red
// line between them, lipstick), each with the set of pixels inside its lip line; a flush
// can be laid on the cheek. upscaled() gives the same picture four times the size, with
// grain of its own, as a photo taken closer would have.

#include "rgbaimage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace older_face {

// The pixels of a picture inside a shape.
struct Region {
    int width = 0, height = 0;
    std::vector<bool> in;
    Region(int w, int h) : width(w), height(h), in(size_t(w) * size_t(h), false) {}
    bool operator()(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && in[size_t(y) * size_t(width) + size_t(x)];
    }
    void set(int x, int y) { in[size_t(y) * size_t(width) + size_t(x)] = true; }
    int count() const;
    // The same pixels in a picture `scale` times the size.
    Region enlarged(int scale) const;
    // The pixels outside the region within d pixels of it.
    Region ring(double d) const;
};

// What lips look like: their colour, how deep their vertical creases and how bright the shine
// on the lower lip; the upper and lower lip's height at the middle and the mouth's half-width
// (512 picture pixels); the line between the lips: its colour and its thickness; how much
// lighter and greyer the upper lip's edge is (an older lip's pale border), and how far the
// lower lip's colour fades toward the skin's at its lower edge (0 to 1).
struct Lips {
    const char* name;
    double r, g, b;
    double crease, shine;
    double upper, lower, halfWidth;
    double lineR, lineG, lineB, lineWidth;
    bool ruddySkin;   // the older face's ruddy skin (else a younger, lighter skin)
    double border = 0, fade = 0;
};
extern const Lips kFullRed, kPale, kThinCreased, kLipstick, kVeryPale;

// The skin alone (ruddy and wrinkled, or younger and even), 512 x 512.
std::unique_ptr<RgbaImage> skin(bool ruddy, uint32_t seed = 7);
// A mouth on the skin, centred at (256, 256); lips: the pixels inside the lip line (the line
// between the lips included), mouth: the same.
std::unique_ptr<RgbaImage> mouth(const Lips& lips, Region& inside);
// The paths a person's two strokes take, along the upper and along the lower lip, from
// corner to corner (512 picture pixels).
std::vector<std::vector<std::pair<float, float>>> strokesAlong(const Lips& lips);

// A flush on the cheek: a soft round patch of radius r at (cx, cy) where blood under the skin
// takes a share of the green and of the blue light out (at its middle).
struct Flush {
    const char* name;
    double green, blue;
};
// Blotchy: much more green than blue taken (the hue falls well below the skin's); even: as
// much of each (the skin's hue nearly kept, only deeper and redder). Both raise a* by about 14.
extern const Flush kBlotchyFlush, kEvenFlush;
void flush(RgbaImage& image, float cx, float cy, float r, const Flush& kind);

// The picture four times the size (smoothly resampled) with grain of its own.
std::unique_ptr<RgbaImage> upscaled(const RgbaImage& image, int scale);

// CIE L*a*b* (D65) of a R, G, B, A word (R in the low byte), by the independent conversion.
struct Lab {
    double L, a, b;
};
Lab labOf(uint32_t rgba);
double deltaE(const Lab& p, const Lab& q);

} // namespace older_face
