// Writes the pictures of the engine's two colour choosers into the bundle:
//
//   cp_border.png          the frame around the colour ring's panel (792 x 792; the panel
//                          fills the transparent 600 x 600 square in its middle, since the
//                          ring draws the frame at 1.32 times the panel size)
//   cp_arrow.png           the pointer beside the hue strip (128 x 96, drawn 1/12 x 1/16 of
//                          the panel size; its tip touches the strip)
//   palettes/<name>.png    the palettes of the palette tool modes
//
// Usage: lumetta_pickerart <bundle assets directory>
//
// A palette picture is 16 pixels wide and 8 rows per swatch: swatch i fills rows 8 i to
// 8 i + 7, its colour in columns 0..7 and its second pixel in columns 8..15 (the picker
// reads pixel (0, 8 i) and pixel (8, 8 i)). Every palette here is read with the alpha taken
// from the second pixel: the swatch's alpha is 255 minus that pixel's red byte, and the
// colour shown is the colour itself. The alpha is the glitter strength of the swatch, so the
// second pixel is white for plain colours and grey for sparkling ones.
//
// Shapes are drawn from signed distances with one pixel of anti-aliasing, in straight
// (not premultiplied) alpha, in the interface's colours: panel RGB (39, 42, 49), accent
// red RGB (238, 55, 65).

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

const Rgb kPanel = {39 / 255.0f, 42 / 255.0f, 49 / 255.0f};
const Rgb kAccent = {238 / 255.0f, 55 / 255.0f, 65 / 255.0f};
const Rgb kWhite = {1.0f, 1.0f, 1.0f};
const Rgb kBlack = {0.0f, 0.0f, 0.0f};

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// Coverage of a pixel by a shape at signed distance d (pixels, negative inside).
float coverage(float d) { return clamp01(0.5f - d); }

// Signed distance from (px, py) to a rounded rectangle centred (cx, cy) with half sizes hw, hh.
float roundedBox(float px, float py, float cx, float cy, float hw, float hh, float r)
{
    const float qx = std::fabs(px - cx) - hw + r;
    const float qy = std::fabs(py - cy) - hh + r;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// Signed distance from p to the triangle a, b, c.
float triangle(float px, float py, const float a[2], const float b[2], const float c[2])
{
    const float* v[3] = {a, b, c};
    float best = 1e30f;
    float sign = 1.0f;
    int crossings = 0;
    for (int i = 0; i < 3; ++i) {
        const float* p0 = v[i];
        const float* p1 = v[(i + 1) % 3];
        const float ex = p1[0] - p0[0], ey = p1[1] - p0[1];
        const float wx = px - p0[0], wy = py - p0[1];
        const float t = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
        const float dx = wx - ex * t, dy = wy - ey * t;
        best = std::min(best, dx * dx + dy * dy);
        // Even-odd test for the inside.
        if ((p0[1] > py) != (p1[1] > py) && px < p0[0] + (py - p0[1]) * ex / ey) ++crossings;
    }
    if (crossings % 2 == 1) sign = -1.0f;
    return sign * std::sqrt(best);
}

// A straight-alpha RGBA picture in floats.
struct Picture {
    int width, height;
    std::vector<float> px;

    Picture(int w, int h) : width(w), height(h), px(size_t(w) * h * 4, 0.0f) {}

    // Lays colour c with coverage a over pixel (x, y) ("over" in straight alpha).
    void over(int x, int y, Rgb c, float a)
    {
        if (a <= 0.0f) return;
        float* p = &px[(size_t(y) * width + x) * 4];
        const float outA = a + p[3] * (1.0f - a);
        const float k = p[3] * (1.0f - a);
        p[0] = (c.r * a + p[0] * k) / outA;
        p[1] = (c.g * a + p[1] * k) / outA;
        p[2] = (c.b * a + p[2] * k) / outA;
        p[3] = outA;
    }

    // Removes coverage a from pixel (x, y): punches a soft-edged hole.
    void erase(int x, int y, float a)
    {
        px[(size_t(y) * width + x) * 4 + 3] *= 1.0f - clamp01(a);
    }

    void fill(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                float* p = &px[(size_t(y) * width + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 1.0f;
            }
    }
};

// Encodes rows of RGBA bytes through libpng; false when libpng reports an error.
bool encodePng(png_structp png, png_infop info, FILE* file, int width, int height, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool writePng(const std::string& path, const Picture& picture)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "lumetta_pickerart: cannot write %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes(size_t(picture.width) * picture.height * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(std::lround(clamp01(picture.px[i]) * 255.0f));
    std::vector<png_bytep> rows(size_t(picture.height));
    for (int y = 0; y < picture.height; ++y) rows[size_t(y)] = &bytes[size_t(y) * picture.width * 4];

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && encodePng(png, info, file, picture.width, picture.height, rows.data());
    png_destroy_write_struct(&png, &info);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::fprintf(stderr, "lumetta_pickerart: failed writing %s\n", path.c_str());
    return ok;
}

// The frame around the ring's panel: a rounded panel-coloured plate with a soft shadow, a
// square window for the panel (rounded like the panel's tiles) and a small accent grip.
Picture makeBorder()
{
    const int side = 792;          // 1.32 x the 600-pixel window
    const float window = 600.0f;
    const float c = side / 2.0f;
    const float plateHalf = c - 18.0f, plateRadius = 44.0f;
    const float windowHalf = window / 2.0f, windowRadius = 12.0f;

    Picture picture(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float plate = roundedBox(px, py, c, c, plateHalf, plateHalf, plateRadius);
            const float shadow = roundedBox(px, py, c, c + 5.0f, plateHalf, plateHalf, plateRadius);
            picture.over(x, y, kBlack, 0.45f * (1.0f - smoothstep(-6.0f, 16.0f, shadow)));
            picture.over(x, y, kPanel, coverage(plate));
            // A faint light rim along the plate's edge and around the window.
            const Rgb rim = {58 / 255.0f, 62 / 255.0f, 72 / 255.0f};
            picture.over(x, y, rim, coverage(plate) * (1.0f - coverage(plate + 1.5f)));
            const float hole = roundedBox(px, py, c, c, windowHalf, windowHalf, windowRadius);
            picture.over(x, y, rim, coverage(hole - 2.0f) * (1.0f - coverage(hole)));
            // The accent grip centred on the top side of the plate.
            const float grip = roundedBox(px, py, c, (c - plateHalf + c - windowHalf) / 2.0f, 36.0f, 4.0f, 4.0f);
            picture.over(x, y, kAccent, coverage(grip));
            picture.erase(x, y, coverage(hole));
        }
    }
    return picture;
}

// The hue pointer: a rounded accent-red triangle pointing right, outlined in white, with a
// soft shadow. Its tip sits at 81 % of the width, where the strip's edge is when drawn.
Picture makeArrow()
{
    const int w = 128, h = 96;
    const float a[2] = {34.0f, 24.0f}, b[2] = {34.0f, 72.0f}, c[2] = {92.0f, 48.0f};
    const float rounding = 9.0f, outline = 4.0f;

    Picture picture(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = triangle(px, py, a, b, c) - rounding;
            const float shadow = triangle(px, py - 3.0f, a, b, c) - rounding - outline;
            picture.over(x, y, kBlack, 0.4f * (1.0f - smoothstep(-4.0f, 8.0f, shadow)));
            picture.over(x, y, kWhite, coverage(d - outline));
            picture.over(x, y, kAccent, coverage(d));
        }
    }
    return picture;
}

struct Shade {
    int r, g, b;
    int glitter;  // 0..255, 0 for a plain colour
};

// Swatch i in rows 8 i..8 i + 7: the colour at the left half, white minus the glitter
// strength at the right half (the picker takes alpha = 255 - its red byte).
Picture makePalette(const std::vector<Shade>& shades)
{
    Picture picture(16, 8 * int(shades.size()));
    for (size_t i = 0; i < shades.size(); ++i) {
        const Shade& s = shades[i];
        const float second = float(255 - s.glitter) / 255.0f;
        const int y0 = 8 * int(i);
        picture.fill(0, y0, 8, y0 + 8, {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f});
        picture.fill(8, y0, 16, y0 + 8, {second, second, second});
    }
    return picture;
}

// Lipsticks from nudes through pinks and reds to deep berries and browns.
const std::vector<Shade> kLipShades = {
    {196, 138, 122, 0}, // nude beige
    {188, 118, 112, 0}, // rosy nude
    {174, 96, 104, 0},  // dusty rose
    {152, 84, 102, 0},  // mauve
    {212, 96, 128, 0},  // pink
    {194, 44, 108, 0},  // fuchsia
    {228, 104, 90, 0},  // coral
    {214, 78, 62, 0},   // orange red
    {190, 30, 45, 0},   // classic red
    {168, 22, 52, 0},   // cherry
    {158, 62, 50, 0},   // brick
    {132, 36, 70, 0},   // berry
    {112, 26, 44, 0},   // wine
    {98, 36, 62, 0},    // plum
    {140, 86, 72, 0},   // brown nude
    {92, 46, 40, 0},    // chocolate
};

// Eye shadows: neutrals, smoky tones and a few colours; the metallic ones shimmer lightly.
const std::vector<Shade> kEyeShadowShades = {
    {222, 196, 162, 40}, // champagne
    {172, 140, 118, 0},  // nude taupe
    {140, 116, 102, 0},  // taupe
    {112, 76, 54, 0},    // warm brown
    {168, 106, 62, 48},  // bronze
    {186, 104, 66, 48},  // copper
    {204, 164, 84, 48},  // gold
    {200, 136, 122, 40}, // rose gold
    {142, 100, 122, 0},  // mauve
    {100, 58, 90, 0},    // plum
    {170, 142, 192, 0},  // lilac
    {94, 94, 102, 0},    // smoky grey
    {50, 50, 58, 0},     // charcoal
    {42, 54, 98, 0},     // navy
    {34, 108, 86, 0},    // emerald
    {108, 108, 62, 0},   // olive
};

// Foundation shades from fair to deep, warm and neutral undertones.
const std::vector<Shade> kSkinToneShades = {
    {246, 226, 210, 0}, // porcelain
    {240, 212, 190, 0}, // fair ivory
    {234, 200, 172, 0}, // light beige
    {226, 188, 158, 0}, // light
    {216, 174, 140, 0}, // light medium
    {206, 160, 124, 0}, // warm beige
    {194, 148, 112, 0}, // medium
    {182, 136, 100, 0}, // sand
    {168, 122, 88, 0},  // tan
    {154, 106, 72, 0},  // honey
    {138, 92, 62, 0},   // caramel
    {118, 78, 52, 0},   // chestnut
    {98, 64, 44, 0},    // mocha
    {80, 52, 38, 0},    // espresso
    {62, 40, 30, 0},    // deep
};

// Glitter tints, each with the strength of its sparkle.
const std::vector<Shade> kGlitterShades = {
    {222, 226, 234, 255}, // silver
    {238, 198, 98, 255},  // gold
    {236, 220, 176, 230}, // champagne
    {232, 160, 150, 240}, // rose gold
    {246, 142, 192, 240}, // pink
    {212, 122, 72, 230},  // copper
    {172, 122, 72, 220},  // bronze
    {220, 52, 82, 240},   // ruby
    {192, 160, 234, 240}, // lilac
    {160, 210, 242, 240}, // ice blue
    {98, 208, 200, 230},  // aqua
    {72, 188, 120, 230},  // emerald
    {240, 240, 246, 180}, // soft white
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumetta_pickerart <bundle assets directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = writePng(dir + "/cp_border.png", makeBorder());
    ok = writePng(dir + "/cp_arrow.png", makeArrow()) && ok;
    ok = writePng(dir + "/palettes/lipcolor.png", makePalette(kLipShades)) && ok;
    ok = writePng(dir + "/palettes/eyeshadow.png", makePalette(kEyeShadowShades)) && ok;
    ok = writePng(dir + "/palettes/skintone.png", makePalette(kSkinToneShades)) && ok;
    ok = writePng(dir + "/palettes/glitter.png", makePalette(kGlitterShades)) && ok;
    return ok ? 0 : 1;
}
