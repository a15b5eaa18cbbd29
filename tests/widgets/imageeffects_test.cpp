/*
 * Tests ImageEffects: how blur kernel sizes are rounded, the saturation matrix in integer units,
 * blur type and radius choices, mask and tint, output scale, and rejection of bad input. Sharpness
 * is measured with a one-pixel checkerboard and roughness, the mean grey step between horizontal
 * neighbours. An unblurred 40/220 board scores 180, and blurring drives the score toward zero.
 * EffectsFixture sets a screen scale of 1 so output pixels match input pixels; one test raises it
 * to 2.
 */
#include "ImageEffects.h"
#include "kit/Screen.h"
#include "widget_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// (x + y) % 2 alternates every pixel in both directions, and pixel (0, 0) gets colour b.
QImage checkerboard(int size, QColor a, QColor b)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) image.setPixelColor(x, y, ((x + y) % 2) ? a : b);
    return image;
}

// How far neighbouring pixels differ on average: large for a sharp checkerboard.
double roughness(const QImage& image, int x0, int x1)
{
    // The first and last rows and columns are skipped, so border handling does not count, and x
    // stays within [x0, x1). An empty range returns 0 instead of dividing by zero.
    double sum = 0;
    int n = 0;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = std::max(1, x0); x < std::min(image.width() - 1, x1); ++x) {
            sum += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y)));
            ++n;
        }
    return n ? sum / n : 0;
}

struct EffectsFixture : ::testing::Test {
    EffectsFixture() { kit::Screen::set(QSizeF(375, 667), 1.0); }
};

} // namespace

TEST(ImageEffects, KernelSizeIsRoundedAndAlwaysOdd)
{
    // The raw values in the comments are radius × scale × 1.88. They are rounded to the nearest
    // integer and raised by one when even, so 0.38 gives 0 and then 1.
    struct Row { double radius, scale; int kernel; };
    const std::vector<Row> table = {
        {4, 2, 15},     // 15.04 -> 15
        {10, 2, 39},    // 37.6 -> 38 -> odd 39
        {35, 2, 133},   // 131.6 -> 132 -> 133
        {3.2, 2, 13},   // 12.03 -> 12 -> 13
        {10, 1, 19},    // 18.8 -> 19
        {0.1, 2, 1},    // 0.38 -> 0 -> 1
    };
    for (const Row& row : table)
        EXPECT_EQ(ImageEffects::blurKernelSize(row.radius, row.scale), row.kernel) << row.radius << " @" << row.scale;
}

TEST(ImageEffects, SaturationMatrixInUnitsOf256)
{
    // The entry index is input channel × 4 + output channel, with channels ordered blue, green,
    // red, alpha. Each entry is 256 × its coefficient, rounded: 0.0722 + 0.9278 × 1.8 = 1.74224,
    // and × 256 that is 446.
    const auto m = ImageEffects::saturationMatrix(1.8);
    const std::vector<std::pair<int, int>> entries = {
        {0, 446}, {1, -15}, {2, -15}, {3, 0},     // 0.0722 + 0.9278 s, 0.0722 - 0.0722 s
        {4, -146}, {5, 314}, {6, -146}, {7, 0},   // 0.7152 - 0.7152 s, 0.7152 + 0.2848 s
        {8, -44}, {9, -44}, {10, 417}, {11, 0},   // 0.2126 - 0.2126 s, 0.2126 + 0.7873 s
        {12, 0}, {13, 0}, {14, 0}, {15, 256}};
    for (const auto& [index, value] : entries) EXPECT_EQ(m[size_t(index)], value) << "entry " << index;
    const auto identity = ImageEffects::saturationMatrix(1.0);
    // i % 5 == 0 picks the diagonal 0, 5, 10 and 15, each 256. Every other entry is 0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[size_t(i)], (i % 5 == 0) ? 256 : 0) << "entry " << i;
}

TEST_F(EffectsFixture, SaturationFollowsTheMatrixOnEachPixel)
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 100, 50));
    const double s = 1.8;
    // Radius 0 turns the blur off, so only the saturation change shows.
    const QImage out = ImageEffects::applyBlurWithRadius(image, 0, ImageEffects::BlurBox, std::nullopt, s);
    ASSERT_FALSE(out.isNull());
    const double b = 50, g = 100, r = 200;
    // For (200, 100, 50) the three sums are about −4.1 for blue, 85.9 for green and 265.8 for red.
    // Clamped, that is 0, 86 and 255. The tolerance of 2 covers the matrix's integer rounding.
    const double expectB = b * (0.0722 + 0.9278 * s) + g * (0.7152 - 0.7152 * s) + r * (0.2126 - 0.2126 * s);
    const double expectG = b * (0.0722 - 0.0722 * s) + g * (0.7152 + 0.2848 * s) + r * (0.2126 - 0.2126 * s);
    const double expectR = b * (0.0722 - 0.0722 * s) + g * (0.7152 - 0.7152 * s) + r * (0.2126 + 0.7873 * s);
    const QColor c = out.pixelColor(1, 1);
    EXPECT_NEAR(c.blue(), std::clamp(expectB, 0.0, 255.0), 2);
    EXPECT_NEAR(c.green(), std::clamp(expectG, 0.0, 255.0), 2);
    EXPECT_NEAR(c.red(), std::clamp(expectR, 0.0, 255.0), 2);
}

TEST_F(EffectsFixture, BlurTypeZeroOrRadiusZeroNeverBlurs)
{
    const QImage board = checkerboard(16, QColor(40, 40, 40), QColor(220, 220, 220));   // grey: saturation-proof
    // Type 0 with radius 50, and type 1 with radius 0, must both leave roughness within 1 of the
    // board's 180.
    for (const auto& [radius, type] : std::vector<std::pair<double, int>>{{50, 0}, {0, 1}}) {
        const QImage out = ImageEffects::applyBlurWithRadius(board, radius, type, std::nullopt, 1.8);
        ASSERT_FALSE(out.isNull());
        EXPECT_NEAR(roughness(out, 0, 16), roughness(board, 0, 16), 1.0) << "radius " << radius << " type " << type;
    }
    const QImage blurred = ImageEffects::applyBlurWithRadius(board, 2, ImageEffects::BlurBox, std::nullopt, 1.0);
    EXPECT_LT(roughness(blurred, 0, 16), 5.0);
    const QImage tent = ImageEffects::applyBlurWithRadius(board, 2, 9, std::nullopt, 1.0);   // unknown type: tent
    // The tent result must fall below a quarter of 180, about 45, while the box blur must fall
    // below 5.
    EXPECT_LT(roughness(tent, 0, 16), roughness(board, 0, 16) / 4);
}

TEST_F(EffectsFixture, BlurKeepsFlatAreasAndTheImagesEnergy)
{
    QImage image(21, 21, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0));
    image.setPixelColor(10, 10, QColor(255, 255, 255));
    QImage box = image.copy();
    // A size-3 box spreads the single white pixel over a 3×3 block, so each of the nine, including
    // (9, 9), gets about 255 / 9 ≈ 28.
    ImageEffects::boxBlur(box, 3);
    double before = 0, after = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            before += qRed(image.pixel(x, y));
            after += qRed(box.pixel(x, y));
        }
    EXPECT_NEAR(after, before, 9 * 0.5 + 1);   // nine taps, each rounded once
    EXPECT_NEAR(qRed(box.pixel(9, 9)), 255.0 / 9, 1);

    QImage flat(8, 8, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(90, 120, 150));
    QImage tent = flat.copy();
    ImageEffects::tentBlur(tent, 5);
    // On a uniform image the tent blur must return the same pixels exactly.
    EXPECT_EQ(tent, flat);   // edges extended: nothing darkens at the border
}

TEST_F(EffectsFixture, MaskLimitsTheEffectButTheTintCoversEverything)
{
    const QImage board = checkerboard(16, QColor(40, 40, 40), QColor(220, 220, 220));
    QImage mask(16, 16, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) mask.setPixelColor(x, y, Qt::white);
    const QColor tint(255, 0, 0, 64);
    const QImage out = ImageEffects::applyBlurWithRadius(board, 2, ImageEffects::BlurBox, tint, 1.0, &mask);
    ASSERT_FALSE(out.isNull());
    // Columns 1 to 5 lie under the mask and columns 10 to 14 lie beside it; the unmasked half
    // keeps most of the board's 180 roughness.
    EXPECT_LT(roughness(out, 1, 6), 5.0);    // blurred under the mask
    EXPECT_GT(roughness(out, 10, 15), 60.0); // sharp beside it
    for (const QPoint p : {QPoint(3, 3), QPoint(12, 12)})
        EXPECT_GT(qRed(out.pixel(p)), qGreen(out.pixel(p)) + 20) << "tint at " << p.x();
    widget_tests::Screen::save(out.scaled(128, 128), "imageeffects_mask");
}

TEST_F(EffectsFixture, ResultIsAtTheScreensScaleAndBadInputGivesNothing)
{
    // Overrides the fixture's scale of 1 for this test.
    kit::Screen::set(QSizeF(375, 667), 2.0);
    QImage image(10, 6, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QImage out = ImageEffects::applyDarkEffect(image);
    // A 10×6 input comes back as 20×12 pixels at a device pixel ratio of 2.
    EXPECT_EQ(out.size(), QSize(20, 12));
    EXPECT_EQ(out.devicePixelRatio(), 2.0);
    EXPECT_LT(qGray(out.pixel(5, 5)), qGray(image.pixel(5, 5)));   // darker

    QImage tiny(1, 1, QImage::Format_RGB32);
    // One pixel at ratio 2 is half a point, too small to process, so the result is null.
    tiny.setDevicePixelRatio(2.0);   // half a point
    EXPECT_TRUE(ImageEffects::applyLightEffect(tiny).isNull());
    EXPECT_TRUE(ImageEffects::applyLightEffect(QImage()).isNull());
    const QImage noMask;
    // A mask pointer to an empty image gives a null result, unlike passing no mask at all.
    EXPECT_TRUE(ImageEffects::applyBlurWithRadius(image, 4, 1, std::nullopt, 1.8, &noMask).isNull());
}

TEST_F(EffectsFixture, TintPresetKeepsTheColourWithAlphaPointSix)
{
    QImage white(4, 4, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QImage out = ImageEffects::applyTintEffectWithColor(white, QColor(0, 0, 255, 10));
    // Blue at 0.6 over the image (desaturated by -1, which leaves white white).
    EXPECT_NEAR(qBlue(out.pixel(1, 1)), 255, 1);
    // The colour's own alpha of 10 is not used; blue at 0.6 over white leaves 40 % of the red,
    // about 102.
    EXPECT_NEAR(qRed(out.pixel(1, 1)), 255 * 0.4, 2);
}
