// The colour stage: its masks and canvases, its two lookup tables, its passes and its
// session section.
#include "AppPaths.h"
#include "pmtest.h"

#include "changedarea.h"
#include "colormodifier.h"
#include "decombiner.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "glhdblurrer.h"
#include "lutblender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

const char* const kArea = "pipeline";

struct Rgb {
    float r, g, b;
};

float luma(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// A table file looked up on the CPU the way colormod_luts.glsl does (trilinear), 0..255.
class Table {
public:
    explicit Table(const char* path) : image_(loadLutImage(path)) {}
    bool loaded() const { return image_ != nullptr; }

    Rgb operator()(Rgb in) const
    {
        const float x = in.r / 255 * 31, y = in.g / 255 * 31, z = in.b / 255 * 31;
        const int x0 = std::min(int(x), 30), y0 = std::min(int(y), 30), z0 = std::min(int(z), 30);
        const float fx = x - x0, fy = y - y0, fz = z - z0;
        Rgb out{0, 0, 0};
        for (int k = 0; k < 8; ++k) {
            const int dx = k & 1, dy = (k >> 1) & 1, dz = k >> 2;
            const float w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz);
            const uint32_t t = image_->at(x0 + dx, (z0 + dz) * 32 + y0 + dy); // R, G, B, A bytes
            out.r += w * float(t & 255);
            out.g += w * float((t >> 8) & 255);
            out.b += w * float((t >> 16) & 255);
        }
        return out;
    }

private:
    std::unique_ptr<RgbaImage> image_;
};

// The first texel of a target as 0..255 R, G, B.
Rgb firstTexel(Fbo* target)
{
    const uint32_t w = readTarget(target)[0];
    return {float(byteOf(w, 2)), float(byteOf(w, 1)), float(byteOf(w, 0))};
}

uint32_t rgbaWord(Rgb c)
{
    return 0xff000000u | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | uint32_t(c.r);
}

// Renders a uniform colour through the stage (input and output 16 x 12, stage 16 x 12).
Rgb renderUniform(ColorModifier& stage, Rgb colour)
{
    auto image = uniformImage(stage.width, stage.height, rgbaWord(colour));
    std::unique_ptr<Fbo> input(targetOf(*image));
    std::unique_ptr<Fbo> output(Platform::get()->createFbo(stage.width, stage.height));
    stage.render(input.get(), output.get());
    return firstTexel(output.get());
}

// A uniform photo of that colour through the whole face-edit pipe, after setup has painted
// the colour stage: teeth whitening and the hue/saturation canvas work on the recombined
// photo there.
template <typename Setup>
Rgb composeUniform(Rgb colour, Setup setup)
{
    auto image = uniformImage(64, 48, rgbaWord(colour));
    std::unique_ptr<Fbo> photo(targetOf(*image));
    FaceEditPipe pipe(64, 48, photo->texture());
    setup(*pipe.colorModifier);
    pipe.colorModifier->setDirty();
    return firstTexel(pipe.getComposite());
}

// Swatches of 24 x 24 pixels: the colours on the top row, the table's output below them.
template <size_t N>
void saveSwatches(const Table& table, const Rgb (&colours)[N], const std::string& name)
{
    RgbaImage image(static_cast<int>(N) * 24, 48);
    for (size_t i = 0; i < N; ++i) {
        const Rgb out = table(colours[i]);
        const Rgb rounded{std::round(out.r), std::round(out.g), std::round(out.b)};
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 24; ++x) image.at(int(i) * 24 + x, y) = rgbaWord(y < 24 ? colours[i] : rounded);
    }
    saveImagePng(image, kArea, name);
}

void expectNeutral(ColorModifier& stage)
{
    for (DrawableMask* m : {stage.brightnessMask, stage.saturationMask})
        for (uint32_t w : readTarget(m->target)) ASSERT_EQ(w, 0x80808080u);
    for (DrawableMask* m : {stage.colorFixMask, stage.whitenMask})
        for (uint32_t w : readTarget(m->target)) ASSERT_EQ(w, 0u);
    for (DrawableCanvas* c : {stage.colorCanvas, stage.hueSatCanvas})
        for (uint32_t w : readTarget(c->target)) ASSERT_EQ(w, bytes4(128, 128, 128, 0));
}

std::vector<uint8_t> sectionOf(ColorModifier& stage)
{
    MemoryStream stream;
    stage.writeToStream(stream);
    return stream.bytes;
}

} // namespace

class ColourStage : public GLTest {
};

TEST_F(ColourStage, AFreshOrResetStageIsNeutral)
{
    ColorModifier stage(40, 30);
    EXPECT_EQ(stage.brightnessMask->target->width(), 40);
    EXPECT_EQ(stage.whitenMask->target->height(), 30);
    expectNeutral(stage);
    EXPECT_NE(stage.fixLut->texture(), 0u);
    EXPECT_NE(stage.whitenLut->texture(), 0u);

    stage.brightnessMask->fill(0.9f);
    stage.whitenMask->fill(1.0f);
    stage.colorCanvas->paint(stage.whitenMask->target, 1, 0, 0, 1);
    renderUniform(stage, {100, 100, 100});
    EXPECT_NE(stage.intermediate, nullptr);
    stage.reset();
    expectNeutral(stage);
    EXPECT_EQ(stage.intermediate, nullptr);

    ColorModifier smallest(0, 0);
    EXPECT_EQ(smallest.width, 1);
    EXPECT_EQ(smallest.height, 1);
}

// A stage with nothing painted keeps no intermediate target between renders; once a mask is
// painted it keeps one, and a render of the painted area alone then gives the same bytes as
// a stage that renders everything at once.
TEST_F(ColourStage, AnUnpaintedStageKeepsNoIntermediateAndRendersTheSameBytes)
{
    const int w = 40, h = 30;
    std::vector<uint32_t> photo(size_t(w) * h);
    uint32_t seed = 7;
    for (uint32_t& word : photo) {
        seed = seed * 1664525u + 1013904223u;
        word = 0xff000000u | (seed >> 8);
    }
    std::unique_ptr<Fbo> input(Platform::get()->createFbo(w, h));
    writeTarget(input.get(), photo);
    // Brightness and redness painted on a box (bytes of the masks' own order).
    const auto paint = [&](ColorModifier& stage) {
        for (DrawableMask* mask : {stage.brightnessMask, stage.colorFixMask}) {
            std::vector<uint32_t> words = readTarget(mask->target);
            for (int y = 8; y < 20; ++y)
                for (int x = 10; x < 26; ++x) words[size_t(y) * w + x] = mask == stage.brightnessMask ? 0xd0d0d0d0u : 0x90909090u;
            writeTarget(mask->target, words);
        }
    };
    ColorModifier stepwise(w, h), atOnce(w, h);
    std::unique_ptr<Fbo> first(Platform::get()->createFbo(w, h)), second(Platform::get()->createFbo(w, h));
    stepwise.render(input.get(), first.get());
    EXPECT_EQ(stepwise.intermediate, nullptr);
    paint(stepwise);
    ChangedArea box = ChangedArea::of(10.0f / w, 8.0f / h, 26.0f / w, 20.0f / h);
    stepwise.render(input.get(), first.get(), &box);
    EXPECT_NE(stepwise.intermediate, nullptr);
    paint(atOnce);
    atOnce.render(input.get(), second.get());
    EXPECT_EQ(readTarget(first.get()), readTarget(second.get()));
    // Painted a little more elsewhere: the kept intermediate redrawn only there.
    for (ColorModifier* stage : {&stepwise, &atOnce}) {
        std::vector<uint32_t> words = readTarget(stage->saturationMask->target);
        for (int y = 22; y < 27; ++y)
            for (int x = 2; x < 9; ++x) words[size_t(y) * w + x] = 0x20202020u;
        writeTarget(stage->saturationMask->target, words);
    }
    ChangedArea corner = ChangedArea::of(2.0f / w, 22.0f / h, 9.0f / w, 27.0f / h);
    stepwise.render(input.get(), first.get(), &corner);
    atOnce.render(input.get(), second.get());
    EXPECT_EQ(readTarget(first.get()), readTarget(second.get()));
    // Reset: nothing painted, no intermediate after the next render.
    stepwise.reset();
    stepwise.render(input.get(), first.get());
    EXPECT_EQ(stepwise.intermediate, nullptr);
}

TEST_F(ColourStage, NeutralMasksLeaveColoursUnchanged)
{
    // Same size in and out: within one level per channel.
    auto portrait = loadPortrait(160, 120);
    ASSERT_TRUE(portrait);
    std::unique_ptr<Fbo> input(targetOf(*portrait));
    std::unique_ptr<Fbo> output(Platform::get()->createFbo(160, 120));
    ColorModifier stage(160, 120);
    stage.render(input.get(), output.get());
    const std::vector<uint32_t> in = readTarget(input.get()), out = readTarget(output.get());
    for (size_t i = 0; i < in.size(); ++i) {
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(byteOf(out[i], c), byteOf(in[i], c), 1) << "texel " << i;
        // The alpha says how far a redness stroke reaches: nowhere.
        ASSERT_EQ(byteOf(out[i], 3), 0) << "texel " << i;
    }
    // Whitening works on the recombined photo, not here: it does not reach the alpha.
    stage.whitenMask->fill(0.6f);
    stage.render(input.get(), output.get());
    for (uint32_t word : readTarget(output.get())) ASSERT_EQ(byteOf(word, 3), 0);
    stage.colorFixMask->fill(0.6f);
    stage.render(input.get(), output.get());
    for (uint32_t word : readTarget(output.get())) ASSERT_NEAR(byteOf(word, 3), 153, 1);
}

TEST_F(ColourStage, TheLowBandThroughTheQuarterSizeStageStillRecombinesToThePhoto)
{
    // As in the pipeline: the 512 x 512 portrait's low band (153 x 153) through a stage whose
    // masks are a quarter of the photo (128 x 128).
    const int W = 512, H = 512;
    PortraitSplit split = splitPortrait(W, H);
    ASSERT_TRUE(split.photo);
    std::unique_ptr<Fbo>&photo = split.photo, &hd1 = split.hd1, &hd2 = split.hd2, &ld = split.ld;
    std::unique_ptr<Fbo> colourOutput(Platform::get()->createFbo(ld->width(), ld->height()));
    ColorModifier stage(W / 4, H / 4);
    stage.render(ld.get(), colourOutput.get());

    // Combine on the GPU's terms: bilinear samples at the photo's pixel centres.
    const Plane p(photo.get()), fine(hd1.get()), middle(hd2.get()), low(colourOutput.get());
    double squared = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const double u = (x + 0.5) / W, v = (y + 0.5) / H;
                const double value =
                    low.sample(u, v, c) + decodeDetail(middle.sample(u, v, c)) + decodeDetail(fine.sample(u, v, c));
                const double e = std::min(255.0, std::max(0.0, value)) - p.at(x, y, c);
                squared += e * e;
            }
    const double quality = psnr(squared, 3.0 * W * H);
    std::printf("Bands recombined through the colour stage: PSNR %.2f dB\n", quality);
    EXPECT_GE(quality, 40.0);
    saveTargetPng(colourOutput.get(), kArea, "colourstage_neutral_ld");
}

TEST_F(ColourStage, TheWhitenTableCleansYellowToothTonesAndLeavesSkin)
{
    const Table whiten("assets/luts/whiten.png.bin");
    ASSERT_TRUE(whiten.loaded());
    const Rgb teeth[] = {{230, 210, 160}, {240, 228, 190}, {200, 180, 130}};
    const Rgb samples[] = {{230, 210, 160}, {240, 228, 190}, {200, 180, 130}, {224, 172, 140},
                           {190, 130, 100}, {180, 90, 90},   {128, 128, 128}, {255, 255, 255}};
    saveSwatches(whiten, samples, "lut_whiten_swatches");
    for (Rgb t : teeth) {
        const Rgb w = whiten(t);
        const float yellowBefore = std::min(t.r, t.g) - t.b, yellowAfter = std::min(w.r, w.g) - w.b;
        EXPECT_LT(yellowAfter, yellowBefore * 0.35f) << t.r << "," << t.g << "," << t.b;
        EXPECT_GE(luma(w), luma(t) - 1.0f);
    }
    // Skin, lips, greys and white stay (within 4 levels per channel).
    const Rgb kept[] = {{224, 172, 140}, {190, 130, 100}, {150, 95, 70}, {180, 90, 90}, {128, 128, 128},
                        {255, 255, 255}, {40, 35, 30}};
    for (Rgb k : kept) {
        const Rgb w = whiten(k);
        EXPECT_NEAR(w.r, k.r, 4) << k.r << "," << k.g << "," << k.b;
        EXPECT_NEAR(w.g, k.g, 4) << k.r << "," << k.g << "," << k.b;
        EXPECT_NEAR(w.b, k.b, 4) << k.r << "," << k.g << "," << k.b;
    }
}

TEST_F(ColourStage, TheRedFixTableTakesTheFlushOutOfSkinAndLeavesSkin)
{
    const Table fix("assets/luts/remove_red.png.bin");
    ASSERT_TRUE(fix.loaded());
    // Skin of several tones under a flush of (214, 92, 96) at 25 % to 45 %: the table gives
    // the skin back within 10 levels per channel (it takes skin to have hue 24 degrees;
    // these lie between 21 and 25).
    const Rgb skins[] = {{224, 172, 140}, {206, 152, 126}, {190, 140, 105}, {160, 115, 90}};
    const Rgb flush{214, 92, 96};
    for (Rgb s : skins)
        for (float a : {0.25f, 0.35f, 0.45f}) {
            const Rgb b{s.r + (flush.r - s.r) * a, s.g + (flush.g - s.g) * a, s.b + (flush.b - s.b) * a};
            const Rgb f = fix(b);
            EXPECT_NEAR(f.r, s.r, 10) << s.r << "," << s.g << "," << s.b << " at " << a;
            EXPECT_NEAR(f.g, s.g, 10) << s.r << "," << s.g << "," << s.b << " at " << a;
            EXPECT_NEAR(f.b, s.b, 10) << s.r << "," << s.g << "," << s.b << " at " << a;
        }
    // Red and red-magenta spots turn to warm skin hues (HSV hue 10 to 35 degrees).
    const Rgb spots[] = {{200, 110, 110}, {210, 100, 120}, {180, 80, 70}};
    const Rgb samples[] = {{200, 110, 110}, {210, 100, 120}, {180, 80, 70}, {224, 172, 140},
                           {190, 140, 105}, {128, 128, 128}, {100, 150, 220}};
    saveSwatches(fix, samples, "lut_remove_red_swatches");
    for (Rgb b : spots) {
        const Rgb f = fix(b);
        const float top = std::max({f.r, f.g, f.b}), bottom = std::min({f.r, f.g, f.b});
        ASSERT_EQ(top, f.r) << b.r << "," << b.g << "," << b.b;
        const float hue = 60.0f * (f.g - f.b) / (top - bottom);
        EXPECT_GE(hue, 10.0f) << b.r << "," << b.g << "," << b.b;
        EXPECT_LE(hue, 35.0f) << b.r << "," << b.g << "," << b.b;
    }
    // Skin of the target hue and warmer, greys, white and blue stay.
    const Rgb kept[] = {{224, 175, 140}, {190, 140, 105}, {128, 128, 128}, {255, 255, 255}, {100, 150, 220}};
    for (Rgb k : kept) {
        const Rgb f = fix(k);
        EXPECT_NEAR(f.r, k.r, 4) << k.r << "," << k.g << "," << k.b;
        EXPECT_NEAR(f.g, k.g, 4) << k.r << "," << k.g << "," << k.b;
        EXPECT_NEAR(f.b, k.b, 4) << k.r << "," << k.g << "," << k.b;
    }
}

TEST_F(ColourStage, MasksAndCanvasesSteerTheTwoPasses)
{
    ColorModifier stage(16, 12);
    const Table whiten("assets/luts/whiten.png.bin"), fix("assets/luts/remove_red.png.bin");

    // Lookups by their masks, as the CPU table predicts (whitening in the composite).
    const Rgb tooth{230, 210, 160};
    Rgb out = composeUniform(tooth, [](ColorModifier& c) { c.whitenMask->fill(1.0f); });
    const Rgb expectWhite = whiten(tooth);
    EXPECT_NEAR(out.r, expectWhite.r, 2);
    EXPECT_NEAR(out.g, expectWhite.g, 2);
    EXPECT_NEAR(out.b, expectWhite.b, 2);
    out = renderUniform(stage, tooth);
    EXPECT_NEAR(out.b, tooth.b, 1) << "the stage itself leaves teeth to the composite";

    const Rgb blotch{200, 110, 110};
    stage.colorFixMask->fill(0.5f);
    out = renderUniform(stage, blotch);
    const Rgb fixed = fix(blotch);
    EXPECT_NEAR(out.g, (blotch.g + fixed.g) / 2, 2);
    stage.colorFixMask->fill(0.0f);

    // Brightness around 128, saturation to grey, the colour canvas by its alpha.
    const Rgb skin{200, 150, 120};
    stage.brightnessMask->fill(0.8f);
    EXPECT_GT(luma(renderUniform(stage, skin)), luma(skin) + 10);
    stage.brightnessMask->fill(0.2f);
    EXPECT_LT(luma(renderUniform(stage, skin)), luma(skin) - 10);
    stage.brightnessMask->fill(0.5f);

    stage.saturationMask->fill(0.0f);
    out = renderUniform(stage, skin);
    EXPECT_NEAR(out.r, out.g, 2);
    EXPECT_NEAR(out.g, out.b, 2);
    stage.saturationMask->fill(0.5f);

    DrawableMask everywhere(16, 12, 1.0f, -2.0f, 1.0f);
    stage.colorCanvas->paint(everywhere.target, 0.0f, 0.3f, 1.0f, 1.0f);
    out = renderUniform(stage, skin);
    EXPECT_GT(out.b, skin.b + 20);
    EXPECT_LT(out.r, skin.r);
    stage.colorCanvas->clear();

    // The hue/saturation canvas is laid over in the composite.
    out = composeUniform(skin, [](ColorModifier& c) {
        DrawableMask all(c.width, c.height, 1.0f, -2.0f, 1.0f);
        c.hueSatCanvas->paint(all.target, 0.2f, 0.4f, 0.9f, 1.0f);
    });
    EXPECT_GT(out.b, out.r);                          // the canvas's hue
    EXPECT_NEAR(luma(out), luma(skin), 3);            // the photo's luminosity
}

TEST_F(ColourStage, TheSessionSectionRoundTripsByteIdentically)
{
    auto grey = uniformImage(40, 30, 0xff808080u);
    std::unique_ptr<Fbo> photo(targetOf(*grey));
    ColorModifier stage(40, 30);
    stage.brightnessMask->plot(photo.get(), 60, 40, 80, 0.3f, 160, 120);
    stage.whitenMask->plot(photo.get(), 100, 80, 60, 0.8f, 160, 120);
    DrawableMask stroke(40, 30, 1.0f, -0.1f, 0.0f);
    stroke.plot(photo.get(), 80, 60, 100, 1.0f, 160, 120);
    stage.colorCanvas->paint(stroke.target, 0.9f, 0.2f, 0.4f, 0.7f);
    stage.hueSatCanvas->paint(stroke.target, 0.1f, 0.8f, 0.3f, 1.0f);

    const std::vector<uint8_t> first = sectionOf(stage);
    EXPECT_EQ(first.size(), 8u + 6u * (8u + 40u * 30u * 4u));

    MemoryStream stream;
    stream.bytes = first;
    std::unique_ptr<ColorModifier> read(ColorModifier::fromStream(stream, 40, 30));
    ASSERT_TRUE(read);
    EXPECT_EQ(stream.position, first.size());
    EXPECT_EQ(sectionOf(*read), first);
    EXPECT_EQ(read->brightnessMask->plotRoot, 0.5f);
    EXPECT_EQ(read->whitenMask->colorDifExp, -3.0f);
}

TEST_F(ColourStage, ATruncatedOrInconsistentSectionIsRefused)
{
    ColorModifier stage(20, 15);
    const std::vector<uint8_t> section = sectionOf(stage);
    const size_t record = 8 + 20 * 15 * 4;

    // Cut anywhere: inside the header, at and inside each record, one byte short.
    const size_t cuts[] = {0, 3, 7, 8, 12, 8 + record / 2, 8 + record, 8 + 3 * record + 9, section.size() - 1};
    for (size_t cut : cuts) {
        MemoryStream stream;
        stream.bytes.assign(section.begin(), section.begin() + long(cut));
        EXPECT_EQ(ColorModifier::fromStream(stream, 20, 15), nullptr) << "cut at " << cut;
    }

    // Sizes that disagree: with the expected size, and a record that disagrees with the header.
    MemoryStream wrongExpected;
    wrongExpected.bytes = section;
    EXPECT_EQ(ColorModifier::fromStream(wrongExpected, 20, 16), nullptr);

    MemoryStream wrongRecord;
    wrongRecord.bytes = section;
    const int32_t otherWidth = 19;
    std::memcpy(&wrongRecord.bytes[8 + 2 * record], &otherWidth, 4); // the red-fix mask's width
    EXPECT_EQ(ColorModifier::fromStream(wrongRecord, 20, 15), nullptr);

    MemoryStream negative;
    negative.bytes = section;
    const int32_t minusOne = -1;
    std::memcpy(&negative.bytes[0], &minusOne, 4);
    EXPECT_EQ(ColorModifier::fromStream(negative, -1, 15), nullptr);
}

TEST_F(ColourStage, ATableThatFailsToLoadIsRefusedAndTheCurrentOneStays)
{
    const Rgb red{200, 90, 90}, yellow{220, 200, 120};
    const std::string shortTable = tempPath("short.binlut.bin");
    {
        std::FILE* f = std::fopen(shortTable.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<uint8_t> bytes(BinLutBytes - 1, 0);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    ColorModifier stage(16, 12);
    stage.colorFixMask->fill(1.0f);
    stage.whitenMask->fill(0.0f);
    const Rgb fixed = renderUniform(stage, red);
    ASSERT_GT(red.r - red.g - (fixed.r - fixed.g), 10.0f) << "the bundle's redness table acts";
    for (const char* path : {"assets/luts/no-such-table.bin", shortTable.c_str(), ""}) {
        EXPECT_FALSE(stage.setFixLut(path)) << path;
        EXPECT_FALSE(stage.setWhitenLut(path)) << path;
        const Rgb again = renderUniform(stage, red);
        EXPECT_NEAR(again.r, fixed.r, 1) << path;
        EXPECT_NEAR(again.g, fixed.g, 1) << path;
        EXPECT_NEAR(again.b, fixed.b, 1) << path;
    }
    stage.colorFixMask->fill(0.0f);
    const Rgb whitened = composeUniform(yellow, [&](ColorModifier& c) {
        for (const char* path : {"assets/luts/no-such-table.bin", shortTable.c_str(), ""})
            EXPECT_FALSE(c.setWhitenLut(path)) << path;
        c.whitenMask->fill(1.0f);
    });
    EXPECT_LT(whitened.r - whitened.b, yellow.r - yellow.b - 10) << "the whitening table stayed";

    // Without the bundle's tables the stage starts from the identity: a painted mask then
    // leaves the colour as it is instead of drawing black.
    const std::filesystem::path empty = std::filesystem::path(shortTable).parent_path() / "no-bundle";
    std::filesystem::create_directories(empty);
    apppaths::setBundleDirectory(empty.string());
    ColorModifier bare(16, 12);
    apppaths::setBundleDirectory("");   // the real bundle again
    bare.colorFixMask->fill(1.0f);
    bare.whitenMask->fill(1.0f);
    const Rgb kept = renderUniform(bare, red);
    EXPECT_NEAR(kept.r, red.r, 2);
    EXPECT_NEAR(kept.g, red.g, 2);
    EXPECT_NEAR(kept.b, red.b, 2);
}
