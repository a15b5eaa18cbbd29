/*
 * Builds the synthetic pictures and measures the lip and flush tests use. skin() lays shading,
 * pores and grain on a 512 x 512 base (plus wrinkle lines when ruddy); mouth() paints lips over it
 * with a soft one-pixel lip line and records the pixels inside it in a Region, which enlarged()
 * and ring() then reshape. strokesAlong() gives matching stroke paths, flush() reddens a round
 * patch and upscaled() enlarges a picture with fresh grain. Pixels are words with R in the low
 * byte, packed by word() and read by channel(); colour distance is CIE76 on labOf().
 */
#include "older_face.h"

#include "colour_oracle.h"
#include "imagefile.h"

#include <algorithm>
#include <cmath>

namespace older_face {
namespace {

// Rounds and clamps each channel to 0..255 with alpha opaque: 255.6 becomes 255 and -3 becomes 0.
uint32_t word(double r, double g, double b)
{
    auto byte = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return 0xff000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

// k is 0 for red, 1 for green and 2 for blue.
double channel(uint32_t w, int k) { return double((w >> (8 * k)) & 255u); }

// A repeatable grain in -1..1 for a pixel.
double grain(int x, int y, uint32_t salt)
{
    // Unsigned arithmetic wraps mod 2^32, so the same x, y and salt always give the same value;
    // the low 16 bits map 0 to -1 and 65535 to exactly 1.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xffff) / 32767.5 - 1.0;
}

// The mouth's centre, which mouth() and strokesAlong() share.
constexpr double kCx = 256, kCy = 256;

// The dip of the upper lip's middle (the cupid's bow).
double bow(double u) { return 1.0 - 0.3 * std::exp(-u * u * 60.0); }

} // namespace

// Full red lips on younger skin; pale lips on it (about Delta E 9 from the skin); an older
// mouth's thin, pale lips with deep vertical creases and a dark red line between them on
// ruddy skin, the lips barely redder than the skin; plum lipstick with a gloss; very pale lips
// on the younger skin (about Delta E 7 from it), their upper edge paler still.
const Lips kFullRed{"full-red", 176, 72, 82, 24, 28, 34, 40, 150, 92, 40, 44, 2.5, false};
const Lips kPale{"pale", 196, 136, 132, 14, 18, 24, 30, 140, 120, 66, 68, 2.5, false};
// The two trailing values are border and fade; full-red, pale and lipstick leave both at 0.
const Lips kThinCreased{"thin-creased", 186, 118, 112, 22, 8, 8, 12, 128, 96, 40, 46, 3.0, true, 16, 0.5};
const Lips kLipstick{"lipstick", 150, 38, 82, 12, 46, 30, 36, 150, 84, 24, 40, 2.5, false};
const Lips kVeryPale{"very-pale", 208, 154, 140, 10, 14, 20, 26, 130, 164, 112, 104, 2.0, false, 8, 0.0};

int Region::count() const { return int(std::count(in.begin(), in.end(), true)); }

Region Region::enlarged(int scale) const
{
    // Each output pixel reads the source pixel at (x / scale, y / scale), so every source pixel
    // becomes a scale x scale block.
    Region out(width * scale, height * scale);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if ((*this)(x / scale, y / scale)) out.set(x, y);
    return out;
}

Region Region::ring(double d) const
{
    Region out(width, height);
    // Offsets are scanned over a square of side 2r + 1 and kept only inside the circle: with d =
    // 3, (2, 2) has 8 <= 9 and is kept, while (3, 1) has 10 and is not.
    const int r = int(std::ceil(d));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!(*this)(x, y)) continue;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i)
                    if (i * i + j * j <= d * d && x + i >= 0 && y + j >= 0 && x + i < width && y + j < height &&
                        !(*this)(x + i, y + j))
                        out.set(x + i, y + j);
        }
    return out;
}

std::unique_ptr<RgbaImage> skin(bool ruddy, uint32_t seed)
{
    const int side = 512;
    auto image = std::make_unique<RgbaImage>(side, side);
    const double base[3] = {ruddy ? 198.0 : 214.0, ruddy ? 132.0 : 164.0, ruddy ? 112.0 : 138.0};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double shade = 7.0 * std::sin(x * 0.011 + 0.3) * std::cos(y * 0.009 - 0.2);
            // Grain is taken per 2 x 2 block, so each pore is two pixels wide; blocks with grain
            // above 0.94 are darkened by 8.
            const double pore = grain(x / 2, y / 2, seed + 3) > 0.94 ? -8.0 : 0.0;
            double wrinkle = 0;
            if (ruddy) {
                // Fine lines: slanting across the cheeks, and short vertical ones above the lip.
                for (int k = 0; k < 7; ++k) {
                    const double along = x * 0.35 + y - 60.0 * k - 20.0 * std::sin(x * 0.013 + k);
                    // The slanting lines repeat every 420 units of `along`; each is a dip about
                    // 1.3 pixels wide and 14 deep.
                    const double d = std::fmod(std::fabs(along), 420.0) / 1.3;
                    wrinkle += 14.0 * std::exp(-0.5 * d * d);
                }
                if (y > 200 && y < 246) {
                    // Vertical lines every 23 pixels, wavy, with an envelope that is zero at y 200
                    // and 246 and strongest midway.
                    const double d = std::fmod(x + 4.0 * std::sin(y * 0.2), 23.0) - 11.5;
                    wrinkle += 10.0 * std::exp(-0.5 * d * d) * std::sin((y - 200) / 46.0 * 3.14159);
                }
            }
            const double n = (ruddy ? 6.0 : 4.5) * grain(x, y, seed) + shade + pore;
            // Wrinkles take more from green and blue than from red, so they read darker and
            // redder.
            image->at(x, y) = word(base[0] + n - wrinkle, base[1] + 0.9 * n - 1.2 * wrinkle,
                                   base[2] + 0.85 * n - 1.1 * wrinkle);
        }
    return image;
}

std::unique_ptr<RgbaImage> mouth(const Lips& lips, Region& inside)
{
    auto image = skin(lips.ruddySkin);
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            // u runs from -1 to 1 across the mouth; v is the pixel centre's offset in pixels from
            // the line between the lips.
            const double u = (x + 0.5 - kCx) / lips.halfWidth, v = y + 0.5 - kCy;
            if (std::fabs(u) >= 1.0) continue;
            // For full-red at u = 0: bow gives 0.7, so top = -34 * 0.7 = -23.8 and bottom = 40.
            const double top = -lips.upper * std::sqrt(1.0 - u * u) * bow(u), bottom = lips.lower * std::sqrt(1.0 - u * u);
            // A soft lip line, a pixel wide.
            const double edge = std::clamp(std::min(v - top, bottom - v) + 0.5, 0.0, 1.0);
            if (edge <= 0.0) continue;
            const uint32_t under = image->at(x, y);
            // The tenth power keeps only narrow streaks of the sine, slanted slightly by v.
            const double crease = std::pow(std::fabs(std::sin((x + 0.5) * 0.42 + v * 0.12)), 10.0) * -lips.crease;
            const double shine =
                v > 0 ? lips.shine * std::exp(-std::pow((v / std::max(bottom, 1.0) - 0.45) / 0.18, 2.0)) : 0.0;
            const double n = 4.0 * grain(x, y, 21) + crease + shine;
            double c[3] = {lips.r + n, lips.g + n, lips.b + n};
            // The upper lip's pale border, about two pixels wide.
            const double border = v < 0 ? lips.border * std::exp(-std::pow((v - top) / 1.6, 2.0)) : 0.0;
            c[0] += border;
            c[1] += 1.1 * border;
            c[2] += 1.3 * border;
            // The lower lip fading toward the skin's colour at its lower edge.
            if (v > 0 && lips.fade > 0) {
                // The blend toward the skin beneath starts at 40 % of the lower lip's height and
                // reaches lips.fade at its edge.
                const double f = lips.fade * std::clamp((v / std::max(bottom, 1.0) - 0.4) / 0.6, 0.0, 1.0);
                for (int k = 0; k < 3; ++k) c[k] = c[k] * (1.0 - f) + channel(under, k) * f;
            }
            // The line between the lips, with soft sides, thinning toward the corners.
            const double half = 0.5 * lips.lineWidth * (0.6 + 0.4 * std::sqrt(1.0 - u * u));
            const double line = std::clamp(half + 0.5 - std::fabs(v), 0.0, 1.0);
            const double dark[3] = {lips.lineR, lips.lineG, lips.lineB};
            for (int k = 0; k < 3; ++k) c[k] = c[k] * (1.0 - line) + (dark[k] + 2.0 * grain(x, y, 5)) * line;
            // Lips are blended over the skin by edge weight, so the outermost fringe stays mostly
            // skin.
            image->at(x, y) = word(channel(under, 0) * (1 - edge) + c[0] * edge, channel(under, 1) * (1 - edge) + c[1] * edge,
                                   channel(under, 2) * (1 - edge) + c[2] * edge);
            // Only pixels at least half lip count as inside, so the test judges coverage without
            // the soft fringe.
            if (edge >= 0.5) inside.set(x, y);
        }
    return image;
}

std::vector<std::vector<std::pair<float, float>>> strokesAlong(const Lips& lips)
{
    std::vector<std::pair<float, float>> upper, lower;
    for (int i = 0; i <= 8; ++i) {
        // Nine points from u = -0.88 to 0.88, stopping short of the corners, each halfway up its
        // lip (the upper one following the bow).
        const double u = -0.88 + 1.76 * i / 8.0, s = std::sqrt(1.0 - u * u);
        const double x = kCx + u * lips.halfWidth;
        upper.push_back({float(x), float(kCy - 0.5 * lips.upper * s * bow(u))});
        lower.push_back({float(x), float(kCy + 0.5 * lips.lower * s)});
    }
    return {upper, lower};
}

const Flush kBlotchyFlush{"blotchy", 0.27, 0.14}, kEvenFlush{"even", 0.27, 0.27};

void flush(RgbaImage& image, float cx, float cy, float r, const Flush& kind)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / r;
            if (d >= 1.4) continue;
            // Nearly 1 over most of the patch, falling steeply near d = 0.85 and negligible by d =
            // 1.4.
            const double a = std::exp(-std::pow(d / 0.85, 6.0));
            uint32_t& p = image.at(x, y);
            // Red loses at most 2 %; green and blue lose the kind's share at the middle.
            p = word(channel(p, 0) * (1.0 - 0.02 * a), channel(p, 1) * (1.0 - kind.green * a),
                     channel(p, 2) * (1.0 - kind.blue * a));
        }
}

std::unique_ptr<RgbaImage> upscaled(const RgbaImage& image, int scale)
{
    std::unique_ptr<RgbaImage> big(resampleImage(image, image.width() * scale, image.height() * scale));
    for (int y = 0; y < big->height(); ++y)
        for (int x = 0; x < big->width(); ++x) {
            uint32_t& p = big->at(x, y);
            // Grain of amplitude 3 under its own salt, so it does not repeat the skin's grain at
            // the new size.
            const double n = 3.0 * grain(x, y, 77);
            p = word(channel(p, 0) + n, channel(p, 1) + 0.9 * n, channel(p, 2) + 0.85 * n);
        }
    return big;
}

Lab labOf(uint32_t rgba)
{
    // Decoded as sRGB, linearised, then converted to Lab.
    const colour_oracle::Vec lab = colour_oracle::labOfLinearSrgb(
        colour_oracle::linearOfSrgb(int(rgba & 255u), int((rgba >> 8) & 255u), int((rgba >> 16) & 255u)));
    return {lab[0], lab[1], lab[2]};
}

// Plain Euclidean distance in Lab (CIE76).
double deltaE(const Lab& p, const Lab& q) { return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b)); }

} // namespace older_face
