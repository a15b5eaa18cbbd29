// The face-edit pipeline: its split and composite, heal and clone with band undo, the
// stream section, rebuild.
#include "bandheal.h"
#include "changedarea.h"
#include "colormodifier.h"
#include "decombiner.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "fbo.h"
#include "glhdblurrer.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "pipelinetest.h"
#include "transformgrid.h"
#include "tstream.h"
#include "testoutput.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// A photo texture from B, G, R, A words (uploaded as R, G, B, A).
GLuint photoTexture(int w, int h, const std::vector<uint32_t>& words)
{
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = words[size_t(y) * w + x];
            image.at(x, y) = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        }
    return createTextureFromImage(image, GL_CLAMP_TO_EDGE);
}

// The portrait as B, G, R, A words.
std::vector<uint32_t> portraitWords(int w, int h)
{
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    std::vector<uint32_t> words(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = photo->at(x, y);
            words[size_t(y) * w + x] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        }
    return words;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string sectionOf(FaceEditPipe& pipe, const std::string& name)
{
    const std::string path = tempPath(name);
    {
        STDFileStream out(std::fopen(path.c_str(), "wb"), false);
        pipe.writeToStream(out);
        EXPECT_TRUE(out.close());
    }
    return fileBytes(path);
}

FaceEditPipe* pipeFromBytes(const std::string& bytes, int w, int h)
{
    const std::string path = tempPath("section_in.bin");
    writeBytes(path, bytes);
    STDFileStream in(std::fopen(path.c_str(), "rb"), true);
    return FaceEditPipe::fromStream(in, w, h);
}

struct Bands {
    std::vector<uint32_t> hd1, hd2, ld;
    bool operator==(const Bands& o) const { return hd1 == o.hd1 && hd2 == o.hd2 && ld == o.ld; }
};

Bands bandsOf(FaceEditPipe& pipe) { return {readTarget(pipe.hd1), readTarget(pipe.hd2->source), readTarget(pipe.ld)}; }

// Largest per-byte difference of the colour bytes inside a disc.
int maxDifferenceInDisc(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int cx, int cy,
                        double radius)
{
    int most = 0;
    const int h = int(a.size() / w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            for (int k = 0; k < 3; ++k)
                most = std::max(most, std::abs(byteOf(a[size_t(y) * w + x], k) - byteOf(b[size_t(y) * w + x], k)));
        }
    return most;
}

} // namespace

class Pipe : public GLTest {
};

TEST_F(Pipe, SizesForA1000By750Photo)
{
    const std::vector<uint32_t> words = texturedWords(1000, 750);
    GLuint photo = photoTexture(1000, 750, words);
    FaceEditPipe pipe(1000, 750, photo);
    struct Case {
        const char* what;
        Fbo* target;
        int w, h;
    };
    const Case cases[] = {
        {"hd1", pipe.hd1, 1000, 750},
        {"hd2 band", pipe.hd2->source, 500, 375},
        {"ld", pipe.ld, 300, 225},
        {"colour output", pipe.colorOutput, 300, 225},
        {"ld mask", pipe.getEditMask("ld")->target, 150, 112},
        {"hd2 mask", pipe.getEditMask("hd2")->target, 250, 187},
        {"clarity", pipe.getEditMask("clarity")->target, 250, 187},
        {"glitter", pipe.getEditMask("glitter")->target, 250, 187},
        {"brightness", pipe.getEditMask("col_brightness")->target, 250, 187},
        {"saturation", pipe.getEditMask("col_saturation")->target, 250, 187},
        {"red fix", pipe.getEditMask("col_lut_colorfix")->target, 250, 187},
        {"whiten", pipe.getEditMask("col_lut_whiten")->target, 250, 187},
        {"grid", pipe.grid->target, 125, 93},
        {"composite", pipe.getComposite(), 1000, 750},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.target, nullptr) << c.what;
        EXPECT_EQ(c.target->width(), c.w) << c.what;
        EXPECT_EQ(c.target->height(), c.h) << c.what;
    }
    EXPECT_EQ(pipe.getEditMask("clarity"), pipe.clarityMask);
    EXPECT_EQ(pipe.getEditMask("Clarity"), nullptr);
    EXPECT_EQ(pipe.getEditMask(nullptr), nullptr);
    glDeleteTextures(1, &photo);
}

TEST_F(Pipe, SmallestPhotoGivesSizesOfAtLeastOne)
{
    const FaceEditPipe::Sizes s = FaceEditPipe::sizesFor(16, 16);
    for (int v : {s.hd2W, s.ldW, s.ldMaskW, s.maskW, s.gridW, s.hd2H, s.ldH, s.ldMaskH, s.maskH, s.gridH})
        EXPECT_GE(v, 1);
    const FaceEditPipe::Sizes t = FaceEditPipe::sizesFor(1, 1);
    for (int v : {t.hd2W, t.ldW, t.ldMaskW, t.maskW, t.gridW}) EXPECT_EQ(v, 1);
}

TEST_F(Pipe, UntouchedCompositeReproducesThePhoto)
{
    const int w = 512, h = 384;
    const std::vector<uint32_t> words = portraitWords(w, h);
    GLuint photo = photoTexture(w, h, words);
    FaceEditPipe pipe(w, h, photo);
    const std::vector<uint32_t> composite = readTarget(pipe.getComposite());

    const double quality = psnr(composite, words);
    EXPECT_GE(quality, 40.0);
    // No shift or banding: the mean difference per channel is near zero, no pixel strays far.
    double mean[3] = {0, 0, 0};
    int worst = 0;
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int d = byteOf(composite[i], k) - byteOf(words[i], k);
            mean[k] += d;
            worst = std::max(worst, std::abs(d));
        }
    for (double& m : mean) EXPECT_LT(std::fabs(m / double(words.size())), 0.5);
    EXPECT_LE(worst, 12);
    std::printf("untouched composite: %.2f dB, largest difference %d\n", quality, worst);

    std::unique_ptr<Fbo> original(targetWith(w, h, words));
    saveTargetPng(original.get(), "pipeline", "composite_photo");
    saveTargetPng(pipe.getComposite(), "pipeline", "composite_untouched");
    saveTargetPng(pipe.hd1, "pipeline", "band_hd1");
    saveTargetPng(pipe.hd2->source, "pipeline", "band_hd2");
    saveTargetPng(pipe.ld, "pipeline", "band_ld");

    // Nothing changed: the second call does not render (the pixels written here stay).
    std::vector<uint32_t> marked(size_t(w) * h, bytes4(1, 2, 3, 255));
    writeTarget(pipe.composite, marked);
    EXPECT_EQ(readTarget(pipe.getComposite()), marked);
    glDeleteTextures(1, &photo);
}

TEST_F(Pipe, ThePhotoSplitAndComposedInStepsIsWhatWholePassesDraw)
{
    // A new photo's pipe is made in steps that each issue one pass, or a band of rows of one:
    // every byte is what the passes drawn whole give (the blur pyramid, the bands, the
    // composite by the whole rebuild). The portrait at 512 and at four times that.
    for (const int w : {512, 2048}) {
        const int h = w * 3 / 4;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::vector<uint32_t> words = portraitWords(w, h);
        GLuint photo = photoTexture(w, h, words);
        const FaceEditPipe::Sizes s = FaceEditPipe::sizesFor(w, h);

        // The oracle: the pyramid blurred whole, the bands decombined whole.
        // The radius the pipe splits with.
        GLHDBlurrer whole(s.hd2W, s.hd2H, 3, 0.0015f);
        whole.blur(photo, w, h);
        Decombiner decombiner;
        std::unique_ptr<Fbo> hd1(decombiner.decombine(whole.result(0)->texture(), photo, s.hd1W, s.hd1H));
        std::unique_ptr<Fbo> hd2(decombiner.decombine(whole.result(1)->texture(), whole.result(0)->texture(), s.hd2W, s.hd2H));

        // The pyramid pass by pass, the first pass in four bands of rows.
        GLHDBlurrer stepped(s.hd2W, s.hd2H, 3, 0.0015f);
        for (int band = 0; band < 4; ++band) {
            const ChangedArea rows = ChangedArea::of(0.0f, band / 4.0f, 1.0f, (band + 1) / 4.0f);
            stepped.blurOnePass(photo, w, h, 0, &rows);
        }
        for (int pass = 1; pass < stepped.passCount(); ++pass) stepped.blurOnePass(photo, w, h, pass);
        for (int level = 0; level < 3; ++level)
            EXPECT_EQ(readTarget(stepped.result(level)), readTarget(whole.result(level))) << "blur level " << level;

        std::unique_ptr<FaceEditPipe> pipe(FaceEditPipe::split(w, h));
        while (!pipe->splitStep(photo)) {
        }
        EXPECT_EQ(readTarget(pipe->hd1), readTarget(hd1.get())) << "fine band";
        EXPECT_EQ(readTarget(pipe->hd2->source), readTarget(hd2.get())) << "middle band";
        EXPECT_EQ(readTarget(pipe->ld), readTarget(whole.result(1))) << "low band";
        while (!pipe->composeStep(4)) {
        }
        const std::vector<uint32_t> steppedComposite = readTarget(pipe->composite);
        // The same pipe composed again whole.
        pipe->layersDirty = true;
        pipe->maskedBlur->setDirty();
        pipe->colorModifier->setDirty();
        delete pipe->composite;
        pipe->composite = nullptr;
        EXPECT_EQ(steppedComposite, readTarget(pipe->getComposite())) << "composite";
        glDeleteTextures(1, &photo);
    }
}

TEST_F(Pipe, HealTapRemovesADarkDotAndUndoRestoresEveryBandExactly)
{
    const int w = 320, h = 240;
    std::vector<uint32_t> words = texturedWords(w, h, 4);
    const int cx = 170, cy = 120;
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 16) words[size_t(y) * w + x] = bytes4(15, 15, 20, 255);
    GLuint photo = photoTexture(w, h, words);
    FaceEditPipe pipe(w, h, photo);
    const std::vector<uint32_t> before = readTarget(pipe.getComposite());
    const Bands original = bandsOf(pipe);
    EXPECT_FALSE(pipe.canUndo());

    float sx = 0, sy = 0;
    pipe.seekAndHeal(true, float(cx), float(cy), 24.0f, sx, sy);
    EXPECT_TRUE(std::fabs(sx - cx) > 1 || std::fabs(sy - cy) > 1);
    const std::vector<uint32_t> healed = readTarget(pipe.getComposite());
    // The dot is gone: nothing in it is darker than the texture around.
    int darkest = 255;
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x)
            for (int k = 0; k < 3; ++k) darkest = std::min(darkest, byteOf(healed[size_t(y) * w + x], k));
    EXPECT_GT(darkest, 50);
    // The heal covers the disc of radius 24 and fades out by 1.05 of it. Beyond, the bands
    // lose the spot's blurred trace as far as the low band's blur reaches, while still adding
    // up to the photo there. Thresholds: within one level on 97 % of those pixels and never
    // more than three (the rounding of the fine detail, of the composite and of the colour
    // stage the low band passes through, which the change of the low band moves). Farther
    // out nothing changed.
    const float reach = 24.0f * BandHeal::kOuter + BandHeal(pipe.hd1, pipe.hd2->source, pipe.ld).reach();
    int around = 0, offMore = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(float(x - cx), float(y - cy));
            const uint32_t now = healed[size_t(y) * w + x], was = before[size_t(y) * w + x];
            if (d > reach + 2) {
                ASSERT_EQ(now, was) << x << "," << y;
            } else if (d > 24.0f * BandHeal::kOuter + 1) {
                int worst = 0;
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(byteOf(now, k) - byteOf(was, k)));
                ASSERT_LE(worst, 3) << x << "," << y;
                ++around;
                offMore += worst > 1;
            }
        }
    std::printf("around the heal: %d of %d pixels more than a level off\n", offMore, around);
    EXPECT_LE(offMore, around * 3 / 100);
    std::unique_ptr<Fbo> b(targetWith(w, h, before));
    saveTargetPng(b.get(), "pipeline", "heal_before");
    saveTargetPng(pipe.getComposite(), "pipeline", "heal_after");

    ASSERT_TRUE(pipe.canUndo());
    pipe.undo();
    EXPECT_TRUE(bandsOf(pipe) == original);
    EXPECT_EQ(readTarget(pipe.getComposite()), before);
    EXPECT_FALSE(pipe.canUndo());
    glDeleteTextures(1, &photo);
}

TEST_F(Pipe, HealWithoutAnyCandidateChangesNothing)
{
    const int w = 320, h = 240;
    GLuint photo = photoTexture(w, h, texturedWords(w, h, 2));
    FaceEditPipe pipe(w, h, photo);
    const Bands original = bandsOf(pipe);
    float sx = 0, sy = 0;
    pipe.seekAndHeal(true, 1.0f, 1.0f, 4.0f, sx, sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
    EXPECT_TRUE(bandsOf(pipe) == original);
    EXPECT_FALSE(pipe.canUndo());
    glDeleteTextures(1, &photo);
}

TEST_F(Pipe, CloneStrokeCopiesTheSourceOffsetExactlyAndUndoes)
{
    // 320 x 240: hd2 is half and ld three tenths of the photo, so an offset of (40, 20)
    // photo pixels is a whole number of texels in every band.
    const int w = 320, h = 240;
    const std::vector<uint32_t> words = portraitWords(w, h);
    GLuint photo = photoTexture(w, h, words);
    FaceEditPipe pipe(w, h, photo);
    const Bands original = bandsOf(pipe);
    const std::vector<uint32_t> before = readTarget(pipe.getComposite());

    // A clone stroke: the destination is fixed; each step copies from the snapshot.
    const float dx = 140, dy = 110, R = 60;
    pipe.prepareUndo();                                   // step 0
    pipe.pushUndoArea(false, dx, dy, R);                  // step 1
    pipe.cloneArea(true, dx + 70, dy - 30, dx, dy, R);
    pipe.cloneArea(true, dx + 40, dy + 20, dx, dy, R);    // step 2: replaces step 1
    const Bands cloned = bandsOf(pipe);

    struct Band {
        const char* what;
        const std::vector<uint32_t>& was;
        const std::vector<uint32_t>& now;
        int w;
        double scale;
    };
    const Band bands[] = {{"hd1", original.hd1, cloned.hd1, w, 1.0},
                          {"hd2", original.hd2, cloned.hd2, w / 2, 0.5},
                          {"ld", original.ld, cloned.ld, pipe.ld->width(), 0.3}};
    for (const Band& b : bands) {
        const int ox = int(std::lround(40 * b.scale)), oy = int(std::lround(20 * b.scale));
        const double cxb = dx * b.scale, cyb = dy * b.scale, inner = R * b.scale / 2 * 0.6;
        int checked = 0;
        const int bh = int(b.was.size() / b.w);
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < b.w; ++x) {
                const double ex = x + 0.5 - cxb, ey = y + 0.5 - cyb;
                if (ex * ex + ey * ey >= inner * inner) continue;
                ASSERT_EQ(b.now[size_t(y) * b.w + x], b.was[size_t(y + oy) * b.w + x + ox]) << b.what << " " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 10) << b.what;
    }
    const std::vector<uint32_t> after = readTarget(pipe.getComposite());
    std::unique_ptr<Fbo> bt(targetWith(w, h, before));
    saveTargetPng(bt.get(), "pipeline", "pipe_clone_before");
    saveTargetPng(pipe.getComposite(), "pipeline", "pipe_clone_after");
    // The composite at the destination shows the source.
    std::vector<uint32_t> shifted(before.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shifted[size_t(y) * w + x] = before[size_t(std::min(y + 20, h - 1)) * w + std::min(x + 40, w - 1)];
    EXPECT_LE(maxDifferenceInDisc(after, shifted, w, int(dx), int(dy), R / 2 * 0.4), 3);

    ASSERT_TRUE(pipe.canUndo());
    pipe.undo();
    EXPECT_TRUE(bandsOf(pipe) == original);
    glDeleteTextures(1, &photo);
}

TEST_F(Pipe, StreamSectionRoundTripsAndRejectsBadSections)
{
    const int w = 160, h = 120;
    GLuint photo = photoTexture(w, h, portraitWords(w, h));
    FaceEditPipe pipe(w, h, photo);
    // Some edits, so that every record holds something of its own.
    pipe.clarityMask->fill(0.8f);
    pipe.getEditMask("ld")->fill(0.25f);
    pipe.grid->backup();
    pipe.grid->moveTo(false, 80, 60, 60, 1.0f, 10, 5, float(w), float(h));
    pipe.cloneArea(true, 100, 70, 60, 50, 30);
    const std::string section = sectionOf(pipe, "section.bin");

    std::unique_ptr<FaceEditPipe> restored(pipeFromBytes(section, w, h));
    ASSERT_TRUE(restored);
    EXPECT_EQ(sectionOf(*restored, "section2.bin"), section);
    EXPECT_EQ(readTarget(restored->getComposite()), readTarget(pipe.getComposite()));

    // Cut short anywhere: nothing is made.
    for (size_t cut = 0; cut < section.size(); cut += std::max<size_t>(1, section.size() / 97)) {
        std::unique_ptr<FaceEditPipe> bad(pipeFromBytes(section.substr(0, cut), w, h));
        ASSERT_FALSE(bad) << "cut at " << cut;
    }
    std::unique_ptr<FaceEditPipe> lastByte(pipeFromBytes(section.substr(0, section.size() - 1), w, h));
    EXPECT_FALSE(lastByte);

    // A section for another photo size, and a record whose size was altered.
    EXPECT_FALSE(std::unique_ptr<FaceEditPipe>(pipeFromBytes(section, w + 8, h)));
    EXPECT_FALSE(std::unique_ptr<FaceEditPipe>(pipeFromBytes(section, w, h - 8)));
    std::string altered = section;
    const size_t hd2Record = 8 + size_t(w) * h * 4;
    int32_t wrongWidth = w / 2 + 1;
    std::memcpy(&altered[hd2Record], &wrongWidth, 4);
    EXPECT_FALSE(std::unique_ptr<FaceEditPipe>(pipeFromBytes(altered, w, h)));
    glDeleteTextures(1, &photo);
}

TEST_F(Pipe, RebuildReturnsToTheUneditedBandsAndKeepsTheMasks)
{
    const int w = 320, h = 240;
    const std::vector<uint32_t> words = portraitWords(w, h);
    GLuint photo = photoTexture(w, h, words);
    FaceEditPipe pipe(w, h, photo);
    const std::vector<uint32_t> initial = readTarget(pipe.getComposite());
    DrawableMask* ldMask = pipe.getEditMask("ld");
    pipe.cloneArea(true, 200, 100, 100, 100, 60);
    pipe.pushUndoArea(true, 100, 100, 60);
    pipe.clarityMask->fill(0.75f);
    const std::vector<uint32_t> clarity = readTarget(pipe.clarityMask->target);

    pipe.rebuild(w, h, photo);
    EXPECT_FALSE(pipe.canUndo());
    EXPECT_EQ(readTarget(pipe.clarityMask->target), clarity);
    EXPECT_EQ(pipe.getEditMask("ld"), ldMask);
    pipe.clarityMask->fill(0.5f);
    pipe.layersDirty = true;
    const std::vector<uint32_t> rebuilt = readTarget(pipe.getComposite());
    // The same photo again (split with the other blurrer, so not to the byte).
    std::printf("rebuilt composite: %.2f dB against the first one\n", psnr(rebuilt, initial));
    EXPECT_GE(psnr(rebuilt, initial), 40.0);

    // Painting the "ld" mask still blurs the low band.
    ldMask->fill(1.0f);
    pipe.maskedBlur->setDirty();
    const std::vector<uint32_t> blurred = readTarget(pipe.getComposite());
    EXPECT_LT(psnr(blurred, words), psnr(rebuilt, words) - 3);
    saveTargetPng(pipe.getComposite(), "pipeline", "rebuild_ld_blurred");

    // resetMasks puts the masks and the grid back to neutral.
    pipe.resetMasks();
    EXPECT_EQ(readTarget(pipe.getComposite()), rebuilt);
    for (uint32_t v : readTarget(pipe.grid->target)) ASSERT_EQ(v, 0x80808080u);
    glDeleteTextures(1, &photo);
}
