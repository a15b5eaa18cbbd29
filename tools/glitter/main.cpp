// Writes the glitter texture: sparkles on black, 256 x 256, tiling seamlessly (the
// composite repeats it across the photo). Usage: lumetta_glitter <output.png>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const int kSide = 256;   // a power of two, so the texture can repeat
const int kSparkles = 420;

struct Canvas {
    std::vector<float> rgb = std::vector<float>(size_t(kSide) * kSide * 3, 0.0f);

    // Adds light at (x, y), wrapping around the edges.
    void add(int x, int y, float r, float g, float b)
    {
        x = (x % kSide + kSide) % kSide;
        y = (y % kSide + kSide) % kSide;
        float* p = &rgb[(size_t(y) * kSide + x) * 3];
        p[0] += r;
        p[1] += g;
        p[2] += b;
    }
};

// One sparkle: a soft round core and, for the brighter ones, a four-pointed flare.
void drawSparkle(Canvas& canvas, float cx, float cy, float size, float brightness, const float tint[3], bool flare)
{
    const int reach = int(std::ceil(size * (flare ? 4.0f : 1.5f)));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = int(std::floor(cx)) + dx, y = int(std::floor(cy)) + dy;
            const float fx = float(x) + 0.5f - cx, fy = float(y) + 0.5f - cy;
            const float d2 = fx * fx + fy * fy;
            float light = std::exp(-d2 / (size * size * 0.5f));
            if (flare) {
                // Thin rays along both axes, fading with distance.
                const float ray = std::exp(-fy * fy * 4.0f) * std::exp(-std::fabs(fx) / size) +
                                  std::exp(-fx * fx * 4.0f) * std::exp(-std::fabs(fy) / size);
                light += 0.6f * ray;
            }
            light *= brightness;
            if (light < 0.002f) continue;
            canvas.add(x, y, light * tint[0], light * tint[1], light * tint[2]);
        }
}

bool writePng(const char* path, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * kSide * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    Canvas canvas;
    for (int i = 0; i < kSparkles; ++i) {
        const float x = unit(random) * kSide, y = unit(random) * kSide;
        // Mostly faint specks, a few bright stars.
        const float level = unit(random);
        const float brightness = 0.25f + 1.1f * level * level * level;
        const float size = 0.6f + 1.2f * level;
        // White with a slight warm or cool cast.
        const float cast = unit(random) * 2.0f - 1.0f;
        const float tint[3] = {1.0f + 0.08f * cast, 1.0f, 1.0f - 0.08f * cast};
        drawSparkle(canvas, x, y, size, brightness, tint, level > 0.82f);
    }

    std::vector<uint8_t> rgb(canvas.rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
        const float v = std::min(canvas.rgb[i], 1.0f);
        rgb[i] = uint8_t(std::lround(std::pow(v, 1.0f / 1.2f) * 255.0f));
    }
    if (!writePng(argv[1], rgb)) {
        std::fprintf(stderr, "lumetta_glitter: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
