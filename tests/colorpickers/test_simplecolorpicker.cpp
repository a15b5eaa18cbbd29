// The swatch picker: palette reading, taps and drags, the idle rule, and drawings of the
// column with each of the bundle's palettes.
#include "simplecolorpicker.h"

#include "blitter.h"
#include "gltest.h"
#include "testoutput.h"

#include <cmath>
#include <memory>

namespace {

// A 16 x 40 palette picture: in row 8 i the colour (10 i + 5, 100, 200 - 10 i) at column 0 and
// the second pixel (40 i + 20, 30 + i, 60 + i) at column 8. Every other pixel is a decoy.
std::string writePalette16x40()
{
    std::vector<uint32_t> pixels(16 * 40, bytes4(1, 2, 3, 255));
    for (int i = 0; i < 5; ++i) {
        pixels[size_t(8 * i) * 16 + 0] = bytes4(10 * i + 5, 100, 200 - 10 * i, 255);
        pixels[size_t(8 * i) * 16 + 8] = bytes4(40 * i + 20, 30 + i, 60 + i, 255);
    }
    const std::string path = tempPath("palette16x40.png");
    EXPECT_TRUE(testing_support::writePng(path, reinterpret_cast<const uint8_t*>(pixels.data()), 16, 40, 16 * 4));
    return path;
}

// A picker laid out for a W x H view by one draw into a scratch target.
void layOut(SimpleColorPicker& picker, int W, int H)
{
    std::unique_ptr<Fbo> scratch(Platform::get()->createFbo(W, H));
    scratch->saveBinding();
    scratch->bind(true);
    picker.draw(W, H, 0);
    scratch->restoreBinding();
}

void run(SimpleColorPicker& picker, float seconds)
{
    for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f) picker.update(1.0f / 60.0f);
}

} // namespace

class SimpleColorPickerTest : public GLTest {
};

TEST_F(SimpleColorPickerTest, LoadPaletteReadsRowsOfEightAtColumnsZeroAndHalfWidth)
{
    const std::string path = writePalette16x40();
    struct Case {
        bool alphaFromSecond, secondColour;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SimpleColorPicker picker;
        picker.loadPalette(path.c_str(), c.alphaFromSecond, c.secondColour);
        ASSERT_EQ(picker.swatchCount(), 5);
        for (int i = 0; i < 5; ++i) {
            const ColorSwatch& s = picker.swatches[size_t(i)];
            const int cr = 10 * i + 5, cg = 100, cb = 200 - 10 * i;
            const int pr = 40 * i + 20, pg = 30 + i, pb = 60 + i;
            const int alpha = c.alphaFromSecond ? 255 - pr : 0;
            const std::string what = "swatch " + std::to_string(i) + " flags " + std::to_string(c.alphaFromSecond) +
                                     std::to_string(c.secondColour);
            EXPECT_FLOAT_EQ(s.color[0], cr / 255.0f) << what;
            EXPECT_FLOAT_EQ(s.color[1], cg / 255.0f) << what;
            EXPECT_FLOAT_EQ(s.color[2], cb / 255.0f) << what;
            EXPECT_FLOAT_EQ(s.color[3], alpha / 255.0f) << what;
            EXPECT_EQ(s.packed, bytes4(cr, cg, cb, alpha)) << what;
            EXPECT_FLOAT_EQ(s.secondColor[0], (c.secondColour ? pr : cr) / 255.0f) << what;
            EXPECT_FLOAT_EQ(s.secondColor[1], (c.secondColour ? pg : cg) / 255.0f) << what;
            EXPECT_FLOAT_EQ(s.secondColor[2], (c.secondColour ? pb : cb) / 255.0f) << what;
            EXPECT_FLOAT_EQ(s.secondColor[3], alpha / 255.0f) << what;
            EXPECT_EQ(s.selection, 0.0f);
        }
    }

    // A picture that cannot be read leaves no swatches, and selecting then hands over nothing.
    SimpleColorPicker picker;
    picker.loadPalette(path.c_str(), true, false);
    int handed = 0;
    picker.colorHandler = [&handed](uint32_t) { ++handed; };
    picker.loadPalette("assets/palettes/no-such-palette.png", true, false);
    EXPECT_EQ(picker.swatchCount(), 0);
    picker.select(0);
    EXPECT_EQ(handed, 0);
}

TEST_F(SimpleColorPickerTest, TapsBelongToTheColumnAndSelectOnce)
{
    SimpleColorPicker picker;
    picker.loadPalette(writePalette16x40().c_str(), false, false);
    std::vector<uint32_t> handed;
    picker.colorHandler = [&handed](uint32_t word) { handed.push_back(word); };
    picker.resetOnDraw = true;
    layOut(picker, 700, 1000);
    ASSERT_EQ(picker.swatchSize, 100.0f);
    ASSERT_EQ(picker.scroll, -160.0f);

    EXPECT_FALSE(picker.tap(639.0f, 310.0f)); // left of the column
    EXPECT_TRUE(handed.empty());

    // Swatch i is centred at y = 100 i + 160 with the column at its start.
    struct Case {
        float y;
        int selected;
        bool hands;
    } cases[] = {
        {310.0f, 2, true},   // swatch 2
        {330.0f, 2, false},  // swatch 2 again: taken, nothing handed over
        {160.0f, 0, true},   // swatch 0
        {50.0f, 0, false},   // above the first swatch: taken, selects nothing
        {2000.0f, 0, false}, // below the last
        {560.0f, 4, true},   // swatch 4
    };
    for (const Case& c : cases) {
        const size_t before = handed.size();
        EXPECT_TRUE(picker.tap(640.0f, c.y)) << c.y;
        EXPECT_EQ(picker.selected, c.selected) << c.y;
        ASSERT_EQ(handed.size() - before, c.hands ? 1u : 0u) << c.y;
        if (c.hands) {
            EXPECT_EQ(handed.back(), picker.swatches[size_t(c.selected)].packed);
        }
    }

    // Hidden, the column takes no taps.
    picker.visible = false;
    run(picker, 0.5f);
    EXPECT_FALSE(picker.tap(690.0f, 310.0f));
    EXPECT_FALSE(picker.touchBegan(690.0f, 310.0f));
}

TEST_F(SimpleColorPickerTest, WideViewsKeepSwatchesAtTheirLargestSize)
{
    struct Case {
        int width;
        float largest;
        float expected;
    };
    // A 375-point phone-wide view's swatch is the largest (53.6 points; x 1.5 at ratio 3).
    const Case cases[] = {{700, 0.0f, 100.0f}, {375, 375.0f / 7.0f, 375.0f / 7.0f},
                          {1200, 375.0f / 7.0f, 375.0f / 7.0f}, {2880, 1.5f * 375.0f / 7.0f, 1.5f * 375.0f / 7.0f},
                          {300, 375.0f / 7.0f, 300.0f / 7.0f}};
    for (const Case& c : cases) {
        SimpleColorPicker picker;
        picker.loadPalette(writePalette16x40().c_str(), false, false);
        picker.largestSwatchSize = c.largest;
        picker.resetOnDraw = true;
        layOut(picker, c.width, 800);
        EXPECT_FLOAT_EQ(picker.swatchSize, c.expected) << c.width;
        // The column still hangs at the right edge: a tap 0.6 swatches in is the picker's.
        EXPECT_TRUE(picker.tap(float(c.width) - 0.6f * c.expected + 0.5f, 400.0f)) << c.width;
        EXPECT_FALSE(picker.tap(float(c.width) - 0.6f * c.expected - 1.0f, 400.0f)) << c.width;
    }
}

TEST_F(SimpleColorPickerTest, ReleaseFlingsOnlyFastDrags)
{
    struct Case {
        float seconds, drag, velocity;
    } cases[] = {
        {0.5f, 200.0f, 0.0f},      // 400 px/s: below 5 swatch sizes a second
        {0.1f, 200.0f, -2000.0f},  // a downward drag scrolls back
        {0.1f, -200.0f, 2000.0f},
        {0.005f, 200.0f, 0.0f},    // too short to time
    };
    for (const Case& c : cases) {
        SimpleColorPicker picker;
        picker.loadPalette(writePalette16x40().c_str(), false, false);
        layOut(picker, 700, 1000);
        const float scroll = picker.scroll;
        ASSERT_TRUE(picker.touchBegan(650.0f, 500.0f));
        for (int i = 0; i < 10; ++i) picker.update(c.seconds / 10.0f);
        ASSERT_NEAR(picker.touchTime, c.seconds, 1e-5);
        ASSERT_TRUE(picker.touchMoved(650.0f, 500.0f + c.drag));
        EXPECT_EQ(picker.scroll, scroll - c.drag);
        ASSERT_TRUE(picker.touchEnded(650.0f, 500.0f + c.drag));
        EXPECT_NEAR(picker.velocity, c.velocity, 1e-2) << c.seconds << " " << c.drag;
        EXPECT_FALSE(picker.touching);
        EXPECT_FALSE(picker.touchMoved(650.0f, 10.0f));
        EXPECT_FALSE(picker.touchEnded(650.0f, 10.0f));
    }
}

// Without a palette, or hidden, or settled, the picker asks for no frames.
TEST_F(SimpleColorPickerTest, IdleWhenThereIsNothingToMove)
{
    SimpleColorPicker empty;
    EXPECT_FALSE(empty.update(1.0f / 60.0f));
    layOut(empty, 700, 1000);
    EXPECT_FALSE(empty.update(1.0f / 60.0f));

    SimpleColorPicker hidden;
    hidden.loadPalette(writePalette16x40().c_str(), true, false);
    layOut(hidden, 700, 1000);
    hidden.visible = false;
    EXPECT_TRUE(hidden.update(1.0f / 60.0f)); // fading out
    run(hidden, 0.5f);
    EXPECT_EQ(hidden.visibility, 0.0f);
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(hidden.update(1.0f / 60.0f)) << i;

    // A short column on a tall view settles at its start instead of swinging between its ends.
    SimpleColorPicker shortColumn;
    shortColumn.loadPalette(writePalette16x40().c_str(), true, false);
    shortColumn.resetOnDraw = true;
    layOut(shortColumn, 700, 1600);
    shortColumn.select(1);
    shortColumn.scroll = 400.0f; // as if flung past its end
    run(shortColumn, 4.0f);
    EXPECT_FALSE(shortColumn.update(1.0f / 60.0f));
    EXPECT_EQ(shortColumn.scroll, -160.0f);
    EXPECT_NEAR(shortColumn.swatches[1].selection, 1.0f, 1e-3);
}

TEST_F(SimpleColorPickerTest, DrawsTheBundlePalettes)
{
    const int W = 420, H = 600;
    // The portrait in the view's proportions, stretched over the view.
    std::unique_ptr<RgbaImage> photo = loadPortrait(W * 512 / H, 512);
    ASSERT_TRUE(photo);
    GLuint photoTexture = createTextureFromImage(*photo, GL_CLAMP_TO_EDGE);
    GLuint glitter = Platform::loadTexture("assets/glitter.png", nullptr, nullptr, GL_REPEAT);

    const char* names[] = {"lipcolor", "eyeshadow", "skintone", "glitter"};
    for (const char* name : names) {
        SimpleColorPicker picker;
        const std::string path = std::string("assets/palettes/") + name + ".png";
        picker.loadPalette(path.c_str(), true, false);
        ASSERT_GE(picker.swatchCount(), 8) << path;
        picker.resetOnDraw = true;
        picker.select(3);

        std::unique_ptr<Fbo> view(Platform::get()->createFbo(W, H));
        // One frame: the photo, then the column over it.
        auto drawFrame = [&] {
            view->saveBinding();
            view->bind(false);
            glClearColor(28 / 255.0f, 29 / 255.0f, 34 / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            Blitter* copy = Platform::get()->defaultBlitter();
            copy->begin(W, -H, Blitter::BlendOff);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, photoTexture);
            Affine2D full;
            full.setScale(float(W), float(H));
            copy->draw(full);
            picker.draw(W, H, glitter);
            view->restoreBinding();
        };
        drawFrame();
        run(picker, 1.5f);

        // Scrolled to the far end of the column, where it rests after a fling.
        const float start = picker.scroll;
        picker.scroll = 1.0e4f;
        run(picker, 3.0f);
        drawFrame();
        saveTargetPng(view.get(), "colorpickers", std::string("picker_") + name + "_end", true);
        EXPECT_EQ(picker.scroll, picker.swatchSize * (picker.swatchCount() - 1) - H / 2.0f) << name;

        picker.scroll = start;
        drawFrame();
        saveTargetPng(view.get(), "colorpickers", std::string("picker_") + name, true);

        // Plain swatches show their colour where the tab is flat: half a swatch in from the
        // right edge, at the swatch's centre line (y = i s - scroll).
        const float s = W / 7.0f;
        ASSERT_EQ(picker.scroll, -1.6f * s);
        const std::vector<uint32_t> shown = readTarget(view.get());
        for (int i = 0; i < 3; ++i) {
            const ColorSwatch& swatch = picker.swatches[size_t(i)];
            if (swatch.color[3] > 0.0f) continue; // glitter laid over
            const int x = int(W - 0.5f * s), y = int(i * s - picker.scroll);
            const uint32_t v = shown[size_t(H - 1 - y) * W + x];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(byteOf(v, 2 - k), swatch.secondColor[k] * 255.0f, 3.0) << name << " swatch " << i;
        }
    }
    glDeleteTextures(1, &photoTexture);
    if (glitter) glDeleteTextures(1, &glitter);
}
