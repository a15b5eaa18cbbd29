// Writes the colour stage's lookup tables as raw 32 x 1024 R, G, B, A images (131,072
// bytes, no header). Pixel (x, y) holds the output colour for the input red x / 31,
// green (y mod 32) / 31 and blue (y div 32) / 31.
//
//   whiten.png.bin      teeth: takes the yellow out of light, moderately coloured yellow
//                       tones and lifts them half-way toward a clean white. Skin (redder hues, more
//                       saturated) and lips are left alone, so a brush that strays onto
//                       them does not grey them.
//   remove_red.png.bin  redness: takes a flush red out of red and red-magenta tones
//                       (blotches, spots, irritated skin) until they have the hue of skin
//                       again, which also gives back the skin's lightness and saturation.
//                       Skin tones themselves, greys, dark tones, purple and blue stay.
//
// Usage: lumetta_colorluts <output directory>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

enum { CubeSize = 32, TableBytes = CubeSize * CubeSize * CubeSize * 4 };

struct Rgb {
    float r, g, b;
};

// Hue in degrees (-180..180, 0 red, 60 yellow), saturation and value as in HSV.
struct Hsv {
    float h, s, v;
};

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float luma(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

Hsv toHsv(Rgb c)
{
    const float maxC = std::max(c.r, std::max(c.g, c.b));
    const float minC = std::min(c.r, std::min(c.g, c.b));
    const float chroma = maxC - minC;
    Hsv out{0.0f, maxC > 0.0f ? chroma / maxC : 0.0f, maxC};
    if (chroma <= 0.0f) return out;
    if (maxC == c.r)
        out.h = 60.0f * (c.g - c.b) / chroma;
    else if (maxC == c.g)
        out.h = 60.0f * (2.0f + (c.b - c.r) / chroma);
    else
        out.h = 60.0f * (4.0f + (c.r - c.g) / chroma);
    if (out.h > 180.0f) out.h -= 360.0f;
    return out;
}

Rgb toRgb(Hsv c)
{
    float h = std::fmod(c.h, 360.0f);
    if (h < 0.0f) h += 360.0f;
    const float chroma = c.v * c.s;
    const float x = chroma * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
    const float m = c.v - chroma;
    Rgb out{0, 0, 0};
    if (h < 60.0f)
        out = {chroma, x, 0};
    else if (h < 120.0f)
        out = {x, chroma, 0};
    else if (h < 180.0f)
        out = {0, chroma, x};
    else if (h < 240.0f)
        out = {0, x, chroma};
    else if (h < 300.0f)
        out = {x, 0, chroma};
    else
        out = {chroma, 0, x};
    return {out.r + m, out.g + m, out.b + m};
}

Rgb whiten(Rgb c)
{
    const Hsv hsv = toHsv(c);
    // Yellow to cream hues, above the hues of skin; moderate saturation; light tones.
    const float hueWeight = smoothstep(23.0f, 34.0f, hsv.h) * (1.0f - smoothstep(75.0f, 95.0f, hsv.h));
    const float satWeight = smoothstep(0.02f, 0.08f, hsv.s) * (1.0f - smoothstep(0.45f, 0.65f, hsv.s));
    const float lightWeight = smoothstep(0.55f, 0.8f, hsv.v);
    const float w = hueWeight * satWeight * lightWeight;

    const float l = luma(c);
    const float lifted = l + (1.0f - l) * 0.5f * w;
    const float keep = 1.0f - 0.95f * w;
    return {lifted + (c.r - l) * keep, lifted + (c.g - l) * keep, lifted + (c.b - l) * keep};
}

// Redness is modelled as skin blended with a flush red: c = (1 - a) skin + a flush. The
// amount a is the one that leaves the skin's own hue (kSkinHue) once the flush is taken
// out, so a blotch gets back the colour and the lightness of the skin it sits on.
Rgb removeRed(Rgb c)
{
    const Rgb flush{214.0f / 255.0f, 92.0f / 255.0f, 96.0f / 255.0f};
    const float kSkinHue = 24.0f;
    // For a colour with red the largest and blue the smallest, hue / 60 = (G - B) / (R - B):
    // the skin's hue fixes (R - G) / (R - B).
    const float ratio = 1.0f - kSkinHue / 60.0f;
    const float excess = (c.r - c.g) - ratio * (c.r - c.b);
    const float perFlush = (flush.r - flush.g) - ratio * (flush.r - flush.b);
    float a = excess / perFlush;
    if (a <= 0.0f) return c;   // skin, orange, yellow and grey stay
    const Hsv hsv = toHsv(c);
    // Red and red-magenta only (not purple or blue); dark tones stay.
    const float hueWeight = smoothstep(-60.0f, -35.0f, hsv.h) * (1.0f - smoothstep(kSkinHue - 1.0f, kSkinHue, hsv.h));
    const float lightWeight = smoothstep(0.15f, 0.35f, hsv.v);
    a = std::min(a, 0.6f) * hueWeight * lightWeight;
    // No channel may need more flush taken out than it holds.
    a = std::min({a, 0.9f * c.r / flush.r, 0.9f * c.g / flush.g, 0.9f * c.b / flush.b});
    const Rgb skin{clamp01((c.r - a * flush.r) / (1.0f - a)), clamp01((c.g - a * flush.g) / (1.0f - a)),
                   clamp01((c.b - a * flush.b) / (1.0f - a))};
    // What the model cannot explain (a red-magenta keeps blue over green) is turned to the
    // skin's hue, keeping its saturation and value.
    Hsv left = toHsv(skin);
    if (left.s <= 0.0f || left.h >= kSkinHue - 6.0f) return skin;
    const float turn = hueWeight * lightWeight * std::min((kSkinHue - 6.0f - left.h) / 20.0f, 1.0f);
    left.h += (kSkinHue - left.h) * turn;
    return toRgb(left);
}

uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }

bool writeTable(const std::string& path, Rgb (*transform)(Rgb))
{
    std::vector<uint8_t> table(TableBytes);
    for (int y = 0; y < CubeSize * CubeSize; ++y) {
        for (int x = 0; x < CubeSize; ++x) {
            const Rgb in{x / 31.0f, (y % CubeSize) / 31.0f, (y / CubeSize) / 31.0f};
            const Rgb out = transform(in);
            uint8_t* p = &table[(static_cast<size_t>(y) * CubeSize + x) * 4];
            p[0] = toByte(out.r);
            p[1] = toByte(out.g);
            p[2] = toByte(out.b);
            p[3] = 255;
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "lumetta_colorluts: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(table.data(), 1, table.size(), file) == table.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "lumetta_colorluts: short write to %s\n", path.c_str());
    return written && closed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumetta_colorluts <output directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = writeTable(dir + "/whiten.png.bin", whiten) && writeTable(dir + "/remove_red.png.bin", removeRed);
    return ok ? 0 : 1;
}
