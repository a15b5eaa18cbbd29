// Blur pyramids, the masked blur and the frequency split.
#include "pmtest.h"

#include "blitter.h"
#include "decombiner.h"
#include "drawablemask.h"
#include "glblurrer.h"
#include "glhdblurrer.h"
#include "maskedblur.h"

#include <cstdio>
#include <memory>

namespace {

const char* const kArea = "pipeline";

// Writes a detail band with its deviations from 128 amplified, so that it can be seen.
void saveDetailPng(Fbo* band, const std::string& name, float gain)
{
    // Each read-back word is B, G, R, A, so channel() picks the colour, while the output puts
    // channel c at byte 8c (red in byte 0, as RgbaImage holds it) and is always opaque.
    const std::vector<uint32_t> words = readTarget(band);
    RgbaImage image(band->width(), band->height());
    for (int y = 0; y < band->height(); ++y)
        for (int x = 0; x < band->width(); ++x) {
            uint32_t out = 0xff000000u;
            for (int c = 0; c < 3; ++c) {
                // Deviations from 128 are multiplied by gain: with gain 4, a channel of 140
                // becomes 128 + 4 * 12 = 176 and one of 100 becomes 128 - 112 = 16.
                const float v = 128.0f + gain * (channel(words[size_t(y) * band->width() + x], c) - 128.0f);
                // The value is clamped to 0..255 before the conversion to an unsigned byte, so
                // large gains saturate instead of wrapping.
                out |= uint32_t(std::min(255.0f, std::max(0.0f, v))) << (8 * c);
            }
            image.at(x, y) = out;
        }
    saveImagePng(image, kArea, name);
}

// The spread (standard deviation, pixels) of a target's green channel along x and y.
void spread(Fbo* target, double& sx, double& sy)
{
    // The green channel weights each pixel: first the weighted centre (mx, my), then the weighted
    // variance around it. The green total must be above zero, or the centre divides by zero.
    const Plane p(target);
    double total = 0, mx = 0, my = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double v = p.at(x, y, 1);
            total += v;
            mx += v * x;
            my += v * y;
        }
    mx /= total;
    my /= total;
    double vx = 0, vy = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double v = p.at(x, y, 1);
            vx += v * (x - mx) * (x - mx);
            vy += v * (y - my) * (y - my);
        }
    sx = std::sqrt(vx / total);
    sy = std::sqrt(vy / total);
}

} // namespace

class Blurs : public GLTest {
};

// Each level is three fifths of the one above it: 500 x 375, then 300 x 225, then 180 x 135.
TEST_F(Blurs, PyramidLevelsAreThreeFifthsAndAtLeastOnePixel)
{
    GLHDBlurrer hd(500, 375, 3, 0.0015f);
    EXPECT_NEAR(hd.radius, 0.00071052632f, 1e-11);
    EXPECT_NEAR(hd.levelStep(1), 0.0014210526f, 1e-9);
    EXPECT_NEAR(hd.levelStep(2), 0.0035526316f, 1e-9);
    const int sizes[3][2] = {{500, 375}, {300, 225}, {180, 135}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hd.levels[i].width, sizes[i][0]);
        EXPECT_EQ(hd.levels[i].height, sizes[i][1]);
        EXPECT_EQ(hd.levels[i].result->width(), sizes[i][0]);
    }
    // A 2 x 1 source shrunk four times would drop to zero pixels, for example 1 * 3 / 5 = 0, so
    // each level must stay at least one pixel on each side.
    GLBlurrer tiny(2, 1, 4, 0.01f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(tiny.levels[i].width, 1);
        EXPECT_GE(tiny.levels[i].height, 1);
    }
    // takeResult hands the level's target to the caller, who must delete it, and leaves that level
    // of the pyramid empty.
    Fbo* taken = hd.takeResult(1);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(hd.result(1), nullptr);
    delete taken;
}

TEST_F(Blurs, BlurKeepsFlatColourAndStepsTheSameSourcePixelsBothWays)
{
    // A flat image stays flat at every level.
    auto flat = uniformImage(120, 90, 0xff3c78b4u);
    GLuint flatTexture = textureOf(*flat);
    GLBlurrer pyramid(60, 45, 3, 0.01f);
    pyramid.blur(flatTexture, 120, 90, false);
    for (int i = 0; i < 3; ++i)
        for (uint32_t w : readTarget(pyramid.result(i))) {
            // In the RGBA word 0xff3c78b4 red is 0xb4. The read-back puts red in byte 2, and one
            // level of rounding is allowed at each pass.
            ASSERT_NEAR(byteOf(w, 2), 0xb4, 1);
            ASSERT_NEAR(byteOf(w, 1), 0x78, 1);
            ASSERT_NEAR(byteOf(w, 0), 0x3c, 1);
        }
    glDeleteTextures(1, &flatTexture);

    // A small square on a 500 x 375 source spreads as far vertically as horizontally.
    RgbaImage dot(500, 375);
    dot.fill(0xff000000u);
    for (int y = 185; y < 190; ++y)
        for (int x = 248; x < 253; ++x) dot.at(x, y) = 0xffffffffu;
    GLuint dotTexture = textureOf(dot);
    GLBlurrer wide(500, 375, 1, 0.004f);
    wide.blur(dotTexture, 500, 375, false);
    double sx = 0, sy = 0;
    spread(wide.result(0), sx, sy);
    EXPECT_GT(sx, 3.0);
    EXPECT_NEAR(sy / sx, 1.0, 0.08);
    glDeleteTextures(1, &dotTexture);
}

TEST_F(Blurs, TheFirstBlurChoosesTheShaderForGood)
{
    auto flat = uniformImage(16, 16, 0xff808080u);
    GLuint texture = textureOf(*flat);
    GLBlurrer blurrer(16, 16, 2, 0.01f);
    blurrer.blur(texture, 16, 16, true);
    // The shader chosen by the first blur, the alpha variant when the last argument is true, stays
    // in use for later blurs that pass false.
    Blitter* alphaShader = Platform::get()->blitterCache().getBlitter("assets/shaders/dblur_alpha.glsl");
    EXPECT_EQ(blurrer.blurShader, alphaShader);
    blurrer.blur(texture, 16, 16, false);
    EXPECT_EQ(blurrer.blurShader, alphaShader);
    glDeleteTextures(1, &texture);
}

TEST_F(Blurs, MaskedBlurAppliesOnlyWhereTheMaskIsSetAndRedrawsOnlyWhenStale)
{
    auto portrait = loadPortrait(160, 120);
    ASSERT_TRUE(portrait);
    std::unique_ptr<Fbo> source(targetOf(*portrait));
    const std::vector<uint32_t> original = readTarget(source.get());
    MaskedBlur blur(source.get(), true, false, nullptr, 0.01f);
    // The mask is half the source's size: 160 x 120 gives 80 x 60.
    ASSERT_EQ(blur.mask->target->width(), 80);
    ASSERT_EQ(blur.mask->target->height(), 60);

    // An empty mask gives the source exactly, and keeps no blur levels nor a target of its
    // own for it (the source is the result).
    Fbo* unblurred = blur.render(source.get());
    ASSERT_NE(unblurred, nullptr);
    EXPECT_EQ(readTarget(unblurred), original);
    EXPECT_EQ(blur.blurrer, nullptr);
    EXPECT_EQ(blur.result, nullptr);

    // Mask the left half fully.
    std::vector<uint32_t> maskWords(80 * 60, 0);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) maskWords[size_t(y) * 80 + x] = 0xffffffffu;
    writeTarget(blur.mask->target, maskWords);
    // Writing the mask from the CPU does not mark the blur stale, so without setDirty render would
    // keep its earlier answer.
    blur.setDirty();
    Fbo* result = blur.render(source.get());
    ASSERT_NE(result, source.get());
    const std::vector<uint32_t> blurred = readTarget(result);

    // Right of the mask's edge (plus the one texel its filtering reaches) nothing changed;
    // left of it the picture is smoother (less difference between neighbours).
    double roughBefore = 0, roughAfter = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const size_t i = size_t(y) * 160 + x;
            // Mask texels 0..39 cover source pixels 0..79. The filtering reaches one more mask
            // texel, which is two source pixels, so only x >= 82 is sure to be unchanged.
            if (x >= 82) {
                ASSERT_EQ(blurred[i], original[i]) << x << ", " << y;
            }
            // Roughness is measured only well inside the masked part, from x = 1 so that i - 1 is
            // in the same row, up to 75, short of the blended edge.
            if (x >= 1 && x < 76) {
                roughBefore += std::fabs(channel(original[i], 1) - channel(original[i - 1], 1));
                roughAfter += std::fabs(channel(blurred[i], 1) - channel(blurred[i - 1], 1));
            }
        }
    EXPECT_LT(roughAfter, roughBefore * 0.6);
    saveTargetPng(source.get(), kArea, "maskedblur_source");
    saveMaskPng(blur.mask->target, kArea, "maskedblur_mask", 2);
    saveTargetPng(blur.result, kArea, "maskedblur_result");

    // Not stale: the same result without drawing, even though the source changed.
    writeTarget(source.get(), std::vector<uint32_t>(160 * 120, 0xff000000u));
    // The source is now black, but without setDirty render returns the same target with the old
    // pixels. After setDirty it blurs the black source, so the contents change.
    EXPECT_EQ(blur.render(source.get()), result);
    EXPECT_EQ(readTarget(result), blurred);
    blur.setDirty();
    blur.render(source.get());
    EXPECT_NE(readTarget(result), blurred);

    // Unpainted again, the source comes back and the levels go.
    blur.mask->fill(0.0f);
    // With the mask empty again, render returns the source itself and frees the blur levels and
    // the result target.
    blur.setDirty();
    EXPECT_EQ(blur.render(source.get()), source.get());
    EXPECT_EQ(blur.blurrer, nullptr);
    EXPECT_EQ(blur.result, nullptr);
}

TEST_F(Blurs, DecombineEncodesTheSignedDifferenceAroundByte128)
{
    auto white = uniformImage(8, 8, 0xffffffffu);
    auto black = uniformImage(8, 8, 0xff000000u);
    auto grey = uniformImage(8, 8, 0xff5a5a5au);
    GLuint w = textureOf(*white), b = textureOf(*black), g = textureOf(*grey);
    Decombiner decombiner;
    const struct {
        GLuint low, tex;
        int byte;
    } cases[] = {{b, w, 255}, {w, b, 1}, {g, g, 128}, {b, g, 128 + 127 * 0x5a / 255 + 1}};
    for (const auto& c : cases) {
        std::unique_ptr<Fbo> detail(decombiner.decombine(c.low, c.tex, 8, 8));
        for (uint32_t word : readTarget(detail.get())) {
            ASSERT_EQ(byteOf(word, 0), c.byte);
            ASSERT_EQ(byteOf(word, 1), c.byte);
            ASSERT_EQ(byteOf(word, 2), c.byte);
            ASSERT_EQ(byteOf(word, 3), 255);
        }
    }
    // With texture 0 nothing is made, so there is no detail; with a real texture the low pass
    // keeps the source's full 8-pixel width.
    decombiner.decombineWithBlur(0, 8, 8, 0.01f);
    EXPECT_EQ(decombiner.detail(), nullptr);
    decombiner.decombineWithBlur(g, 8, 8, 0.01f);
    ASSERT_NE(decombiner.detail(), nullptr);
    EXPECT_EQ(decombiner.lowPass()->width(), 8);
    glDeleteTextures(1, &w);
    glDeleteTextures(1, &b);
    glDeleteTextures(1, &g);
}

TEST_F(Blurs, TheBandsOfThePortraitRecombineToThePhoto)
{
    // The split the pipeline makes: level 0 at half size, level 1 three fifths of that.
    const int W = 512, H = 512;
    PortraitSplit split = splitPortrait(W, H);
    ASSERT_TRUE(split.photo);
    std::unique_ptr<Fbo>&photo = split.photo, &hd1 = split.hd1, &hd2 = split.hd2, &ld = split.ld;
    // Level 1 is 512 / 2 * 3 / 5 = 153.6, which truncates to 153 pixels wide.
    ASSERT_EQ(ld->width(), W / 2 * 3 / 5);

    // On the CPU: ld + d(hd2) + d(hd1), each sampled bilinearly at the photo's pixel centres.
    const Plane p(photo.get()), fine(hd1.get()), middle(hd2.get()), low(ld.get());
    double squared = 0, bias[3] = {0, 0, 0};
    RgbaImage recombined(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double u = (x + 0.5) / W, v = (y + 0.5) / H;
            uint32_t out = 0xff000000u;
            for (int c = 0; c < 3; ++c) {
                // Both detail bands are decoded back to signed levels (byte 255 gives +255, byte 1
                // gives -255) and added to the low band, each band sampled bilinearly at the same
                // texture coordinates.
                const float value = low.sample(u, v, c) + decodeDetail(middle.sample(u, v, c)) +
                                    decodeDetail(fine.sample(u, v, c));
                const float clamped = std::min(255.0f, std::max(0.0f, value));
                const double e = clamped - p.at(x, y, c);
                squared += e * e;
                bias[c] += e;
                // Adding 0.5 before truncating rounds to the nearest level for the saved image.
                // The error itself is measured on the unrounded clamped value.
                out |= uint32_t(clamped + 0.5f) << (8 * c);
            }
            recombined.at(x, y) = out;
        }
    // Each pixel counts three channels. 40 dB allows a mean squared error of at most 65025 / 10^4,
    // about 6.5 levels squared.
    const double quality = psnr(squared, 3.0 * W * H);
    std::printf("Recombined bands: PSNR %.2f dB, mean error R %.3f G %.3f B %.3f\n", quality, bias[0] / (W * H),
                bias[1] / (W * H), bias[2] / (W * H));
    EXPECT_GE(quality, 40.0);
    // The mean signed error of each channel must stay under half a level, so the bands add no
    // overall brightening or darkening.
    for (double b : bias) EXPECT_LT(std::fabs(b / (W * H)), 0.5); // no shift

    saveTargetPng(photo.get(), kArea, "split_photo");
    saveDetailPng(hd1.get(), "split_hd1_x4", 4.0f);
    saveDetailPng(hd2.get(), "split_hd2_x4", 4.0f);
    saveTargetPng(ld.get(), kArea, "split_ld");
    saveImagePng(recombined, kArea, "split_recombined");
}
