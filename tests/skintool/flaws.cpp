/*
 * Paints synthetic flaws into an RgbaImage in place and measures colour for the retouch tests. The
 * mole and blotches blend each channel toward a colour with an alpha taken from the distance to a
 * centre, round to bytes and set alpha to 255. The yellowed teeth scale green and blue of bright,
 * near-grey pixels. The measures read R, G, B, A words with red in the low byte; toRgba turns a
 * render's B, G, R, A words into that order first.
 */
#include "flaws.h"

#include "gltest.h"
#include "imagefile.h"
#include "mirovasystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace flaws {

// A mole of radius 2.5 pixels at (197, 128), dark brown with a soft edge.
void addMole(RgbaImage& image)
{
    for (int y = 122; y <= 134; ++y)
        for (int x = 191; x <= 203; ++x) {
            const float d = std::sqrt(float((x - 197) * (x - 197) + (y - 128) * (y - 128)));
            // Alpha is 1 out to distance 2.2 and falls to 0 at 3.2, so the edge softens over one
            // pixel; at d = 2.7, a = 0.5.
            const float a = std::clamp(3.2f - d, 0.0f, 1.0f);
            uint32_t& p = image.at(x, y);
            const float mole[3] = {96, 60, 44};
            // The result is opaque whatever the source pixel's alpha was.
            uint32_t out = 0xff000000u;
            for (int k = 0; k < 3; ++k) {
                const float v = float((p >> (8 * k)) & 255u) * (1 - a) + mole[k] * a;
                out |= uint32_t(v + 0.5f) << (8 * k);
            }
            p = out;
        }
}

// Blends colour into the photo with a soft round edge: alpha `strength` inside radius r.
void addBlotch(RgbaImage& image, float cx, float cy, float r, const float colour[3], float strength)
{
    // The box reaches 2 pixels past r; beyond r + 0.5 the alpha is zero, so those pixels are only
    // rewritten with their own rounded values.
    for (int y = int(cy - r - 2); y <= int(cy + r + 2); ++y)
        for (int x = int(cx - r - 2); x <= int(cx + r + 2); ++x) {
            const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            // With r = 9 and strength 0.4: alpha 0.4 out to d = 8.5, 0.2 at d = 9, and 0 from 9.5.
            const float a = std::clamp(r + 0.5f - d, 0.0f, 1.0f) * strength;
            uint32_t& p = image.at(x, y);
            uint32_t out = 0xff000000u;
            for (int k = 0; k < 3; ++k) {
                const float v = float((p >> (8 * k)) & 255u) * (1 - a) + colour[k] * a;
                out |= uint32_t(v + 0.5f) << (8 * k);
            }
            p = out;
        }
}

// Stained teeth: the light pixels of the smile turned yellow.
void yellowTeeth(RgbaImage& image)
{
    for (int y = 138; y <= 154; ++y)
        for (int x = 200; x <= 248; ++x) {
            uint32_t& p = image.at(x, y);
            const int r = int(p & 255u), g = int((p >> 8) & 255u), b = int((p >> 16) & 255u);
            // Teeth are bright and nearly grey; the skin around them is orange.
            if (std::min(r, std::min(g, b)) < 150 || std::max(r, std::max(g, b)) - std::min(r, std::min(g, b)) > 45)
                continue;
            // Red is kept, green falls to 93 % and blue to 72 %: (200, 200, 200) becomes (200,
            // 186, 144).
            p = 0xff000000u | uint32_t(r) | (uint32_t(g * 93 / 100) << 8) | (uint32_t(b * 72 / 100) << 16);
        }
}

const Blotch kBlotches[3] = {{198, 126, 9}, {252, 124, 8}, {226, 108, 5}};

void redBlotches(RgbaImage& image)
{
    const float red[3] = {214, 92, 96};
    const float strength[3] = {0.4f, 0.4f, 0.35f};
    for (int i = 0; i < 3; ++i) addBlotch(image, kBlotches[i].x, kBlotches[i].y, kBlotches[i].r, red, strength[i]);
}

// A square of the portrait scaled up to a whole photo.
RgbaImage* closeUp(const RgbaImage& photo, Crop crop)
{
    RgbaImage part(crop.side, crop.side);
    for (int y = 0; y < crop.side; ++y)
        std::memcpy(part.row(y), photo.row(crop.y + y) + crop.x, size_t(crop.side) * 4);
    // The new image from resampleImage passes to the caller, who deletes it.
    return resampleImage(part, kSide, kSide);
}

// Photo pixels of a final render (B, G, R, A) as R, G, B, A.
std::vector<uint32_t> toRgba(const std::vector<uint32_t>& bgra)
{
    std::vector<uint32_t> out(bgra.size());
    for (size_t i = 0; i < bgra.size(); ++i) {
        const uint32_t v = bgra[i];
        // Bytes 0 and 2 swap while green stays: 0x11223344 becomes 0xff443322.
        out[i] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu) | 0xff000000u;
    }
    return out;
}


bool isSkin(uint32_t rgba)
{
    const int r = rgba & 255, g = (rgba >> 8) & 255, b = (rgba >> 16) & 255;
    const int top = std::max({r, g, b}), bottom = std::min({r, g, b});
    // Red must be the largest channel and at least 140; the grey case leaves early, before hue
    // would divide by zero.
    if (top != r || top < 140 || top == bottom) return false;
    // With red the maximum this is the hue in degrees toward yellow: (200, 150, 124) gives hue
    // 20.5 and saturation 0.38, so skin.
    const double hue = 60.0 * (g - b) / (top - bottom), saturation = double(top - bottom) / top;
    return hue >= 5 && hue <= 40 && saturation >= 0.12 && saturation <= 0.6;
}

Lab toLab(uint32_t rgba)
{
    auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(rgba & 255), g = linear((rgba >> 8) & 255), b = linear((rgba >> 16) & 255);
    // X and Z are divided by the D65 white's, so white maps to 1, 1, 1.
    const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116.0 * f(Y) - 16.0, 500.0 * (f(X) - f(Y)), 200.0 * (f(Y) - f(Z))};
}

double deltaE(Lab p, Lab q)
{
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}
double chroma(Lab p) { return std::hypot(p.a, p.b); }

Lab meanLab(const std::vector<uint32_t>& rgba, int width, const std::function<bool(int, int)>& inside)
{
    Lab sum;
    int n = 0;
    // A partial last row, if size is not a multiple of width, is never read.
    const int height = int(rgba.size() / size_t(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!inside(x, y)) continue;
            const Lab p = toLab(rgba[size_t(y) * width + x]);
            sum.L += p.L;
            sum.a += p.a;
            sum.b += p.b;
            ++n;
        }
    // When no pixel is inside, the all-zero Lab is returned.
    if (n) sum = {sum.L / n, sum.a / n, sum.b / n};
    return sum;
}

} // namespace flaws
