// The colour ring: colour conversions, the swatch grid, picking, drags and flings, the fade,
// and a drawing of the ring over the portrait.
#include "colorring.h"

#include "blitter.h"
#include "gltest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Shows the ring and runs frames until it has faded in completely.
void fadeIn(ColorRing& ring)
{
    ring.show();
    for (int i = 0; i < 240 && ring.fade < 1.0f; ++i) ring.update(1.0f / 60.0f);
}

} // namespace

TEST(ColorConversions, RgbToHsv)
{
    struct Case {
        float r, g, b, h, s, v;
    } cases[] = {
        {1, 0, 0, 0, 1, 1},          {0, 1, 0, 120, 1, 1},         {0, 0, 1, 240, 1, 1},
        {1, 1, 0, 60, 1, 1},         {1, 0, 1, 300, 1, 1},         {1, 0, 0.5f, 330, 1, 1},
        {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f}, {0.2f, 0.4f, 0.4f, 180, 0.5f, 0.4f},
        {0, 0, 0, 0, 0, 0},          {0.6f, 0.6f, 0.6f, 0, 0, 0.6f},
    };
    for (const Case& c : cases) {
        float h, s, v;
        rgbToHsv(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-3) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(v, c.v, 1e-5) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(ColorConversions, HsvToRgb)
{
    struct Case {
        float h, s, v, r, g, b;
    } cases[] = {
        {360, 1, 1, 1, 0, 0},        {0, 1, 1, 1, 0, 0},       {30, 1, 1, 1, 0.5f, 0},
        {60, 1, 1, 1, 1, 0},         {180, 0.5f, 1, 0.5f, 1, 1}, {240, 1, 1, 0, 0, 1},
        {300, 1, 0.5f, 0.5f, 0, 0.5f}, {0, 0, 0.7f, 0.7f, 0.7f, 0.7f}, {123, 0, 0.3f, 0.3f, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        float r, g, b;
        hsvToRgb(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h << "," << c.s << "," << c.v;
        EXPECT_NEAR(g, c.g, 1e-5) << c.h << "," << c.s << "," << c.v;
        EXPECT_NEAR(b, c.b, 1e-5) << c.h << "," << c.s << "," << c.v;
    }
    // Round trips through every sector.
    for (float h = 5.0f; h < 360.0f; h += 37.0f) {
        float r, g, b, h2, s2, v2;
        hsvToRgb(h, 0.8f, 0.6f, r, g, b);
        rgbToHsv(r, g, b, h2, s2, v2);
        EXPECT_NEAR(h2, h, 1e-2);
        EXPECT_NEAR(s2, 0.8f, 1e-5);
        EXPECT_NEAR(v2, 0.6f, 1e-5);
    }
}

class ColorRingTest : public GLTest {
};

TEST_F(ColorRingTest, SetHueClampsAndLaysOutTheSwatches)
{
    ColorRing ring;
    ring.setHue(400.0f);
    EXPECT_EQ(ring.hue, 360.0f);
    ring.setHue(-10.0f);
    EXPECT_EQ(ring.hue, 0.0f);
    ring.setHue(NAN);
    EXPECT_EQ(ring.hue, 0.0f);

    // Hue 0: row 5 s + v has saturation s / 4 and value v / 4 in columns 2..6.
    const RgbaImage& swatches = ring.swatches();
    ASSERT_EQ(swatches.width(), 7);
    ASSERT_EQ(swatches.height(), 25);
    struct Row {
        int row;
        uint32_t colour;
    } rows[] = {
        {0, bytes4(0, 0, 0, 255)},       {4, bytes4(255, 255, 255, 255)}, {12, bytes4(127, 63, 63, 255)},
        {24, bytes4(255, 0, 0, 255)},    {21, bytes4(63, 0, 0, 255)},     {7, bytes4(127, 95, 95, 255)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(swatches.at(0, r.row), 0xff808080u) << r.row;
        EXPECT_EQ(swatches.at(1, r.row), 0xff808080u) << r.row;
        for (int x = 2; x < 7; ++x) EXPECT_EQ(swatches.at(x, r.row), r.colour) << x << "," << r.row;
    }
}

TEST_F(ColorRingTest, SetColorReadsRedFromTheThirdByteAndStartsAGlide)
{
    struct Case {
        uint32_t word;
        float hue;
    } cases[] = {{0x00ff0000u, 0.0f}, {0x0000ff00u, 120.0f}, {0x000000ffu, 240.0f}, {0xff80ff00u, 90.0f}};
    for (const Case& c : cases) {
        ColorRing ring;
        ring.setColor(c.word);
        EXPECT_NEAR(ring.hue, c.hue, 0.3f) << std::hex << c.word;
        EXPECT_EQ(ring.scrollOffset[0], 0.0f);
        EXPECT_EQ(ring.scrollOffset[1], 0.25f);
        EXPECT_EQ(ring.flingVelocity[1], 2.0f);
    }
}

TEST_F(ColorRingTest, PickAt)
{
    ColorRing ring;
    ring.setHue(0.0f);
    int told = 0;
    ring.pickedHandler = [&told] { ++told; };

    struct Case {
        float px, py, scrollY;
        uint32_t expected;
        bool inside;
    } cases[] = {
        {0.6f, 0.0f, 0.0f, 0x12345678u, false},            // right of the panel: the previous pick
        {0.0f, -0.51f, 0.0f, 0x12345678u, false},          // above it
        {-0.5f, -0.5f, 0.0f, 0xff808080u, true},           // column 0, row 0: the neutral grey
        {0.49f, 0.49f, 0.0f, bytes4(255, 255, 255, 255), true}, // column 6, row 4: s 0, v 1
        {0.0f, 0.0f, 1.0f, bytes4(127, 95, 95, 255), true},     // column 3, row 7: s 0.25, v 0.5
        {0.0f, 0.0f, 4.0f, bytes4(127, 0, 0, 255), true},       // row 22: s 1, v 0.5
    };
    for (const Case& c : cases) {
        ring.pickedColor = 0x12345678u;
        ring.scrollOffset[1] = c.scrollY;
        const int before = told;
        EXPECT_EQ(ring.pickAt(c.px, c.py), c.expected) << c.px << "," << c.py << " scroll " << c.scrollY;
        EXPECT_EQ(ring.pickedColor, c.expected);
        EXPECT_EQ(told - before, c.inside ? 1 : 0);
    }
}

// However far the rows were scrolled, in either direction, the pick lands on the row the
// wrapped grid shows there and never reads outside the swatch image.
TEST_F(ColorRingTest, FarScrollingStaysInsideTheSwatches)
{
    ColorRing ring;
    ring.setHue(200.0f);
    const RgbaImage& swatches = ring.swatches();
    const float scrolls[] = {-1000.23f, -37.33f, -5.53f, 12.37f, 999.71f, 3.0e6f, -3.0e6f, -1.0e30f, INFINITY};
    for (float sy : scrolls) {
        ring.scrollOffset[1] = sy;
        const uint32_t colour = ring.pickAt(0.1f, 0.0f);
        if (std::fabs(sy) < 1.0e4f) {
            // Row = floor(5 (py + 0.5 + scroll)) mod 25, counted from 0 upward.
            const double v = std::floor(25.0 * ((0.5 + double(sy)) * 0.2 + 100.0));
            const int row = int(v - 25.0 * std::floor(v / 25.0));
            EXPECT_EQ(colour, swatches.at(4, row)) << sy;
        } else {
            bool found = false;
            for (int row = 0; row < 25; ++row) found = found || colour == swatches.at(4, row);
            EXPECT_TRUE(found) << sy;
        }
    }

    // A long fling keeps the offset small, in the grid's period of 5 panel heights.
    ring.show();
    ring.scrollOffset[1] = 0.0f;
    ring.scroll(0.0f, -50.0f);
    ring.update(0.05f);
    ring.endScroll();
    EXPECT_GE(ring.scrollOffset[1], 0.0f);
    EXPECT_LT(ring.scrollOffset[1], 5.0f);
    for (int i = 0; i < 600; ++i) {
        ring.update(1.0f / 60.0f);
        ASSERT_GE(ring.scrollOffset[1], 0.0f);
        ASSERT_LT(ring.scrollOffset[1], 5.0f);
    }
}

TEST_F(ColorRingTest, FlingFollowsTheDragSpeed)
{
    struct Case {
        float drag, seconds, velocity;
    } cases[] = {
        {0.3f, 0.05f, 6.0f},   // 6 panel sizes a second
        {-0.3f, 0.05f, -6.0f},
        {0.1f, 0.05f, 0.0f},   // 2 a second, below 3: no fling
        {0.3f, 0.0f, 0.0f},    // no measurable time: no fling (and no division by zero)
    };
    for (const Case& c : cases) {
        ColorRing ring;
        ring.scroll(0.0f, c.drag * 0.5f);
        ring.scroll(0.0f, c.drag * 0.5f);
        EXPECT_TRUE(ring.dragging);
        if (c.seconds > 0.0f) ring.update(c.seconds);
        ring.endScroll();
        EXPECT_FALSE(ring.dragging);
        EXPECT_TRUE(std::isfinite(ring.flingVelocity[1]));
        EXPECT_NEAR(ring.flingVelocity[1], c.velocity, 1e-3) << c.drag << " in " << c.seconds;
        EXPECT_EQ(ring.flingVelocity[0], 0.0f);
    }
}

TEST_F(ColorRingTest, FadesInAndOutAndThenRests)
{
    ColorRing ring;
    ring.setColor(0x00c04020u);
    ring.show();
    EXPECT_TRUE(ring.update(1.0f / 60.0f));
    EXPECT_GT(ring.fade, 0.0f);
    int frames = 0;
    while (ring.update(1.0f / 60.0f) && frames < 1000) ++frames;
    EXPECT_LT(frames, 300);
    EXPECT_EQ(ring.fade, 1.0f);
    EXPECT_EQ(ring.flingVelocity[1], 0.0f);
    EXPECT_FALSE(ring.update(1.0f / 60.0f));

    ring.shown = false;
    EXPECT_TRUE(ring.update(1.0f / 60.0f));
    frames = 0;
    while (ring.update(1.0f / 60.0f) && frames < 1000) ++frames;
    EXPECT_LT(frames, 120);
    EXPECT_EQ(ring.fade, 0.0f);

    // A ring hidden before it faded far enough to slow its glide stops asking for frames.
    ring.setColor(0x00c04020u);
    ring.show();
    ring.update(1.0f / 60.0f);
    ring.shown = false;
    frames = 0;
    while (ring.update(1.0f / 60.0f) && frames < 1000) ++frames;
    EXPECT_LT(frames, 120);
    EXPECT_FALSE(ring.update(1.0f / 60.0f));
}

// The frame and arrow pictures are uploaded only when the ring is first drawn faded in, and
// that first frame is the frame every later one is.
TEST_F(ColorRingTest, ItsPicturesAreUploadedAtItsFirstShowingAndDrawAsEveryLaterFrame)
{
    const int W = 320, H = 240;
    std::unique_ptr<Fbo> composite(Platform::get()->createFbo(64, 64));
    writeTarget(composite.get(), std::vector<uint32_t>(64 * 64, 0xff806040u));
    ColorRing ring;
    EXPECT_FALSE(ring.picturesLoaded());
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(W, H));
    const auto frame = [&] {
        view->saveBinding();
        view->bind(false);
        glClearColor(28 / 255.0f, 29 / 255.0f, 34 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ring.draw(composite.get(), W, H, 1.0f);
        view->restoreBinding();
        return readTarget(view.get());
    };
    const std::vector<uint32_t> background = frame();   // not faded in: nothing drawn
    EXPECT_FALSE(ring.picturesLoaded());
    ring.setHue(200.0f);
    fadeIn(ring);
    const std::vector<uint32_t> first = frame();
    EXPECT_TRUE(ring.picturesLoaded());
    EXPECT_TRUE(first == frame());
    // The border lies outside the swatch panel (1.32 times its size): some of it is drawn.
    const float s = 0.75f * H, border = 1.32f * s;
    int drawn = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float dx = std::fabs(x + 0.5f - W / 2.0f), dy = std::fabs(y + 0.5f - H / 2.0f);
            const bool inBorderOnly = std::max(dx, dy) > s / 2.0f + 2.0f && std::max(dx, dy) < border / 2.0f - 2.0f &&
                                      dx < W / 2.0f - s / 8.0f;   // not the hue strip at the right edge
            if (inBorderOnly && first[size_t(y) * W + x] != background[size_t(y) * W + x]) ++drawn;
        }
    EXPECT_GT(drawn, 100);
}

TEST_F(ColorRingTest, DrawsThePanelOverThePhoto)
{
    const int photoSide = 384, W = 640, H = 480;
    std::unique_ptr<RgbaImage> photo = loadPortrait(photoSide, photoSide);
    ASSERT_TRUE(photo);
    std::unique_ptr<Fbo> composite(Platform::get()->createFbo(photoSide, photoSide));
    std::vector<uint32_t> words(size_t(photoSide) * photoSide);
    for (int y = 0; y < photoSide; ++y)
        for (int x = 0; x < photoSide; ++x) {
            const uint32_t p = photo->at(x, y);
            words[size_t(y) * photoSide + x] = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
        }
    writeTarget(composite.get(), words);

    ColorRing ring;
    ring.setHue(20.0f);
    ring.photoAnchor[0] = 0.5f;
    ring.photoAnchor[1] = 0.45f;
    fadeIn(ring);
    ASSERT_EQ(ring.fade, 1.0f);
    ring.scrollOffset[1] = 2.0f; // rows 10..14: saturation 0.5

    std::unique_ptr<Fbo> view(Platform::get()->createFbo(W, H));
    view->saveBinding();
    view->bind(false);
    glClearColor(28 / 255.0f, 29 / 255.0f, 34 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The photo fitted into the view, as the engine shows it, then the ring over it.
    Blitter* copy = Platform::get()->defaultBlitter();
    copy->begin(W, -H, Blitter::BlendOff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, composite->texture());
    Affine2D fit;
    fit.setScale(float(H), float(H));
    copy->draw(fit);
    ring.draw(composite.get(), W, H, 1.0f);
    view->restoreBinding();
    saveTargetPng(view.get(), "colorpickers", "ring", true);

    const float s = 0.75f * H;
    EXPECT_EQ(ring.size[0], s);
    EXPECT_EQ(ring.center[0], W / 2.0f);
    EXPECT_EQ(ring.center[1], H / 2.0f);

    const std::vector<uint32_t> shown = readTarget(view.get());
    // Screen pixel (x, y downward) as R, G, B bytes.
    auto screen = [&](int x, int y, int k) {
        const uint32_t v = shown[size_t(H - 1 - y) * W + x];
        return byteOf(v, 2 - k);
    };
    // The photo point under a panel position uv (0..1, y down), bilinear, channel k.
    auto photoAt = [&](float u, float v, int k) {
        const float px = (0.5f + (u - 0.5f) * 0.5f) * photoSide - 0.5f;
        const float py = (0.45f + (v - 0.5f) * 0.5f) * photoSide - 0.5f;
        const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
        const float fx = px - x0, fy = py - y0;
        auto at = [&](int x, int y) { return float(byteOf(photo->at(x, y), k)); };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    auto panelUv = [&](int x, int y, float& u, float& v) {
        u = 0.5f + (x + 0.5f - W / 2.0f) / s;
        v = 0.5f + (y + 0.5f - H / 2.0f) / s;
    };

    // A neutral tile (the first two columns) shows the photo as it is.
    // (Row centres lie at v = 0.3, 0.5, 0.7 with the rows scrolled by whole rows.)
    auto pixel = [&](float uv, int side) { return int(side / 2.0f + (uv - 0.5f) * s); };
    for (float rowV : {0.3f, 0.5f, 0.7f}) {
        const int x = pixel(rowV == 0.5f ? 0.08f : 0.13f, W), y = pixel(rowV, H);
        float u, v;
        panelUv(x, y, u, v);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(screen(x, y, k), photoAt(u, v, k), 3.0) << x << "," << y << " " << k;
    }
    // A colour band shows the photo's luminance overlaid with the row's colour
    // (here row 12: hue 20, saturation 0.5, value 0.5).
    float sr, sg, sb;
    hsvToRgb(20.0f, 0.5f, 0.5f, sr, sg, sb);
    const float swatch[3] = {float(int(sr * 255)) / 255, float(int(sg * 255)) / 255, float(int(sb * 255)) / 255};
    for (float bandU : {0.72f, 0.8f}) {
        const int x = pixel(bandU, W), y = pixel(0.5f, H);
        float u, v;
        panelUv(x, y, u, v);
        const float l = (0.299f * photoAt(u, v, 0) + 0.587f * photoAt(u, v, 1) + 0.114f * photoAt(u, v, 2)) / 255;
        for (int k = 0; k < 3; ++k) {
            const float c = swatch[k];
            const float expected = l < 0.5f ? 2 * l * c : 1 - 2 * (1 - l) * (1 - c);
            EXPECT_NEAR(screen(x, y, k), expected * 255, 4.0) << x << "," << y << " " << k;
        }
    }
    // The hue strip at the right edge: red at the top, cyan in the middle.
    const int stripX = W - 3;
    EXPECT_GT(screen(stripX, int(H / 2 - s / 2 + 2), 0), 220);
    EXPECT_LT(screen(stripX, int(H / 2 - s / 2 + 2), 1), 60);
    EXPECT_LT(screen(stripX, H / 2, 0), 40);
    EXPECT_GT(screen(stripX, H / 2, 1), 200);
    EXPECT_GT(screen(stripX, H / 2, 2), 200);
}
