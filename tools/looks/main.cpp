// Writes the looks of the bundle: one lookup table per colour grade, as raw 32 x 1024
// R, G, B, A images ("<name>.binlut.bin", 131,072 bytes, no header). Pixel (x, y) holds the
// output colour for the input red x / 31, green (y mod 32) / 31 and blue (y div 32) / 31.
//
// Usage: lumetta_looks <output directory>
//
// Every grade is computed in floating point from smooth curves, then clamped and rounded,
// so the tables are free of banding and the same build always writes the same bytes.
// The grades are meant for portraits: skin tones are kept natural where a grade would
// otherwise pull them far from where they were.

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

Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
Rgb clamp01(Rgb c) { return {clamp01(c.r), clamp01(c.g), clamp01(c.b)}; }
Rgb mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
Rgb grey(float v) { return {v, v, v}; }

float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float luma(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Contrast around mid grey along a smooth S; strength 0 leaves the value, 1 is a full
// smoothstep. Negative strengths flatten. Monotone for strengths in [-1, 1].
float sCurve(float x, float strength)
{
    x = clamp01(x);
    const float s = x * x * (3.0f - 2.0f * x);
    return x + strength * (s - x);
}

Rgb sCurve(Rgb c, float strength) { return {sCurve(c.r, strength), sCurve(c.g, strength), sCurve(c.b, strength)}; }

// Maps 0..1 onto black..white: lifted blacks and lowered whites, as on a film print.
float matte(float x, float black, float white)
{
    return black + (white - black) * clamp01(x);
}

// Lifts the blacks to `floor` along a smooth curve that joins the straight line at mid grey.
float softFloor(float x, float floor)
{
    x = clamp01(x);
    const float t = 1.0f - x;
    return x + floor * t * t * t;
}

Rgb matte(Rgb c, float black, float white) { return {matte(c.r, black, white), matte(c.g, black, white), matte(c.b, black, white)}; }

Rgb saturate(Rgb c, float amount)
{
    const float l = luma(c);
    return grey(l) + (c - grey(l)) * amount;
}

// Per-channel gains (white balance) applied smoothly: the white point stays reachable.
Rgb balance(Rgb c, float red, float green, float blue)
{
    return {1.0f - std::pow(1.0f - clamp01(c.r), red), 1.0f - std::pow(1.0f - clamp01(c.g), green),
            1.0f - std::pow(1.0f - clamp01(c.b), blue)};
}

// Tints the shadows and the highlights with two colours; each tint moves only the colour,
// not the brightness.
Rgb splitTone(Rgb c, Rgb shadows, Rgb highlights, float amount)
{
    const float l = clamp01(luma(c));
    const float shadowWeight = (1.0f - l) * (1.0f - l);
    const float highlightWeight = l * l;
    const Rgb s = shadows - grey(luma(shadows));
    const Rgb h = highlights - grey(luma(highlights));
    return c + (s * shadowWeight + h * highlightWeight) * amount;
}

// How much a colour looks like skin: warm hues between red and yellow with moderate
// saturation, in any light. 0 for neutrals and for every other hue.
float skinLikeness(Rgb c)
{
    const float maxC = std::max(c.r, std::max(c.g, c.b));
    const float minC = std::min(c.r, std::min(c.g, c.b));
    const float chroma = maxC - minC;
    if (maxC <= 0.0f || chroma <= 0.0f || maxC != c.r) return 0.0f; // skin has red on top
    const float hue = (c.g - c.b) / chroma;                           // 0 red .. 1 yellow
    const float saturation = chroma / maxC;
    const float hueWeight = smoothstep(0.05f, 0.3f, hue) * (1.0f - smoothstep(0.7f, 0.95f, hue));
    const float satWeight = smoothstep(0.05f, 0.3f, saturation) * (1.0f - smoothstep(0.65f, 0.85f, saturation));
    const float lightWeight = smoothstep(0.1f, 0.4f, maxC);
    return hueWeight * satWeight * lightWeight;
}

// Never takes a colour channel away entirely: a grade may lower a channel to 40 % of what
// it was, not further, so deep blues and reds keep their colour (a navy cloth does not turn
// grey, a dark red does not turn black) and no part of the photo is clipped to an empty
// channel. Greys are not affected.
Rgb keepChannels(Rgb original, Rgb graded)
{
    const float floor = 0.4f;
    return {std::max(graded.r, floor * original.r), std::max(graded.g, floor * original.g),
            std::max(graded.b, floor * original.b)};
}

// Pulls a graded colour back toward the original where the original was skin.
Rgb protectSkin(Rgb original, Rgb graded, float amount)
{
    return mix(graded, original, skinLikeness(original) * amount);
}

// ---------------------------------------------------------------------------------------
// The grades

Rgb straight(Rgb c) { return c; }

Rgb warm(Rgb c)
{
    Rgb o = balance(c, 1.10f, 1.02f, 0.86f);
    o = sCurve(o, 0.12f);
    o = saturate(o, 1.06f);
    return keepChannels(c, protectSkin(c, o, 0.3f));
}

Rgb cool(Rgb c)
{
    Rgb o = balance(c, 0.92f, 1.0f, 1.12f);
    o = splitTone(o, {0.2f, 0.4f, 0.6f}, {0.85f, 0.9f, 1.0f}, 0.08f);
    o = sCurve(o, 0.1f);
    // Cold light makes skin look ill: keep most of its warmth.
    return keepChannels(c, protectSkin(c, o, 0.45f));
}

Rgb fadedFilm(Rgb c)
{
    Rgb o = sCurve(c, 0.3f);
    o = matte(o, 0.1f, 0.93f);
    o = splitTone(o, {0.1f, 0.55f, 0.5f}, {1.0f, 0.85f, 0.6f}, 0.18f);
    o = saturate(o, 0.78f);
    return keepChannels(c, protectSkin(c, o, 0.15f));
}

Rgb softMatte(Rgb c)
{
    // A soft shoulder in the shadows: blacks rise to a milky grey, mid-tones barely move.
    Rgb o = sCurve(c, -0.12f);
    o = {softFloor(o.r, 0.16f), softFloor(o.g, 0.16f), softFloor(o.b, 0.15f)};
    o = matte(o, 0.0f, 0.96f);
    o = balance(o, 1.03f, 1.0f, 0.97f);
    o = saturate(o, 0.86f);
    return keepChannels(c, o);
}

Rgb goldenHour(Rgb c)
{
    // Low warm sun: warmer light and golden highlights, of about the strength of the other
    // colour looks on skin (a stronger warming turns faces orange).
    Rgb o = balance(c, 1.08f, 1.02f, 0.88f);
    o = splitTone(o, {0.75f, 0.45f, 0.3f}, {1.0f, 0.78f, 0.4f}, 0.14f);
    o = sCurve(o, 0.1f);
    return keepChannels(c, protectSkin(c, o, 0.3f));
}

Rgb tealOrange(Rgb c)
{
    // Cool colours lean toward teal, then shadows go teal and highlights orange.
    Rgb o = c;
    const float blueness = smoothstep(0.0f, 0.5f, c.b - c.r);
    o.g += (o.b - o.g) * 0.3f * blueness;
    o = splitTone(o, {0.0f, 0.55f, 0.6f}, {1.0f, 0.7f, 0.45f}, 0.3f);
    o = sCurve(o, 0.2f);
    o = saturate(o, 1.06f);
    return keepChannels(c, protectSkin(c, o, 0.35f));
}

Rgb vintage(Rgb c)
{
    Rgb o = sCurve(c, 0.15f);
    o = saturate(o, 0.7f);
    const float l = luma(o);
    const Rgb sepia = {l * 1.07f + 0.02f, l * 0.95f + 0.01f, l * 0.78f};
    o = mix(o, sepia, 0.3f);
    o = {matte(o.r, 0.07f, 0.97f), matte(o.g, 0.06f, 0.94f), matte(o.b, 0.07f, 0.84f)};
    return keepChannels(c, o);
}

Rgb monoContrast(Rgb c)
{
    // A red-leaning mix keeps skin light and smooth, as a red filter does on film.
    const float v = 0.42f * c.r + 0.46f * c.g + 0.12f * c.b;
    float o = sCurve(v, 0.55f);
    o = sCurve(o, 0.2f);
    return grey(o);
}

Rgb softMono(Rgb c)
{
    const float v = 0.36f * c.r + 0.5f * c.g + 0.14f * c.b;
    const float o = matte(sCurve(v, 0.12f), 0.07f, 0.95f);
    // A faint warm paper tone.
    return {o + 0.012f * (1.0f - o), o, o - 0.02f * o};
}

struct Look {
    const char* file;
    Rgb (*grade)(Rgb);
};

const Look looks[] = {
    {"straight", straight},         {"warm", warm},
    {"cool", cool},                 {"faded_film", fadedFilm},
    {"soft_matte", softMatte},      {"golden_hour", goldenHour},
    {"teal_orange", tealOrange},    {"vintage", vintage},
    {"mono_contrast", monoContrast}, {"soft_mono", softMono},
};

uint8_t toByte(float v)
{
    return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f));
}

std::vector<uint8_t> buildTable(Rgb (*grade)(Rgb))
{
    std::vector<uint8_t> table(TableBytes);
    size_t i = 0;
    for (int blue = 0; blue < CubeSize; ++blue) {
        for (int green = 0; green < CubeSize; ++green) {
            for (int red = 0; red < CubeSize; ++red) {
                const Rgb in = {red / 31.0f, green / 31.0f, blue / 31.0f};
                const Rgb out = clamp01(grade(in));
                table[i++] = toByte(out.r);
                table[i++] = toByte(out.g);
                table[i++] = toByte(out.b);
                table[i++] = 255;
            }
        }
    }
    return table;
}

// The identity is written from integers so that it is exact: round(i * 255 / 31).
std::vector<uint8_t> buildIdentity()
{
    std::vector<uint8_t> table(TableBytes);
    size_t i = 0;
    for (int blue = 0; blue < CubeSize; ++blue)
        for (int green = 0; green < CubeSize; ++green)
            for (int red = 0; red < CubeSize; ++red) {
                table[i++] = static_cast<uint8_t>((red * 255 * 2 + 31) / 62);
                table[i++] = static_cast<uint8_t>((green * 255 * 2 + 31) / 62);
                table[i++] = static_cast<uint8_t>((blue * 255 * 2 + 31) / 62);
                table[i++] = 255;
            }
    return table;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    for (const Look& look : looks) {
        const bool identity = look.grade == straight;
        const std::vector<uint8_t> table = identity ? buildIdentity() : buildTable(look.grade);
        const std::string path = directory + "/" + look.file + ".binlut.bin";
        if (!writeFile(path, table)) {
            std::fprintf(stderr, "lumetta_looks: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
