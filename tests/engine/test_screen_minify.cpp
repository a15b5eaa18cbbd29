// The screen's draw of a photo larger than the view: every screen pixel shows the average
// of the photo pixels under it (an area-averaged downscale made here is the oracle), before
// and after an edit, where sampling the photo itself at each pixel's centre gives jagged
// text and stripes that beat into false patterns.
#include "faceeditpipe.h"
#include "gltest.h"
#include "mirovasystem.h"
#include "screenpyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct EngineGuard {
    ~EngineGuard() { MirovaSystem::destroyInstance(); }
};

uint32_t rgb(int r, int g, int b) { return bytes4(r, g, b, 255); }

// Letters of a 5 x 7 pixel font, one string per row ('#' ink).
struct Glyph {
    char c;
    const char* rows[7];
};
const Glyph kFont[] = {
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

void drawText(RgbaImage& image, int x0, int y0, int size, const char* text, uint32_t ink)
{
    for (int i = 0; text[i]; ++i) {
        const Glyph* glyph = nullptr;
        for (const Glyph& g : kFont)
            if (g.c == text[i]) glyph = &g;
        if (!glyph) continue;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c) {
                if (glyph->rows[r][c] != '#') continue;
                for (int dy = 0; dy < size; ++dy)
                    for (int dx = 0; dx < size; ++dx) {
                        const int x = x0 + i * 6 * size + c * size + dx, y = y0 + r * size + dy;
                        if (x < image.width() && y < image.height()) image.at(x, y) = ink;
                    }
            }
    }
}

// 1024 x 768: stripes of 2, 3 and 4 pixels both ways, a one-pixel checker, red and blue
// stripes, a zone plate (rings ever finer outwards) and lines of small type.
std::unique_ptr<RgbaImage> fineDetailPhoto()
{
    const int w = 1024, h = 768;
    auto image = std::make_unique<RgbaImage>(w, h);
    image->fill(rgb(235, 235, 230));
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < w; ++x) {
            const int block = x / 128;
            bool ink = false;
            switch (block) {
            case 0: ink = x % 2 == 0; break;
            case 1: ink = y % 2 == 0; break;
            case 2: ink = x % 3 == 0; break;
            case 3: ink = y % 3 != 0; break;
            case 4: ink = (x + y) % 2 == 0; break;
            case 5: ink = (x / 2) % 2 == 0; break;
            case 6: ink = (x + 2 * y) % 4 < 1; break;
            default: break;
            }
            if (block == 7)
                image->at(x, y) = x % 2 ? rgb(220, 30, 40) : rgb(30, 60, 220);
            else if (ink)
                image->at(x, y) = rgb(20, 20, 25);
        }
    for (int y = 192; y < 576; ++y)
        for (int x = 0; x < 512; ++x) {
            const double dx = x - 256.0, dy = y - 384.0;
            const int v = int(std::lround(127.5 + 110.0 * std::cos((dx * dx + dy * dy) * 0.012)));
            image->at(x, y) = rgb(v, v, v);
        }
    for (int line = 0; line < 12; ++line)
        drawText(*image, 530, 200 + line * 15, 1, "LUMETTA RETOUCH PORTRAITS", rgb(15, 15, 15));
    for (int line = 0; line < 6; ++line)
        drawText(*image, 8, 590 + line * 29, 2 + line % 2, "PARIS TRAMS", line % 2 ? rgb(140, 20, 20) : rgb(15, 15, 15));
    return image;
}

// The picture a view shows at scale: screen pixel (x, y) is the square [x, x + 1) x [y, y + 1),
// the photo area under it comes from the engine's mapping, and the oracle averages the photo
// over that area (pixels cut by its edge weigh by the part inside).
std::unique_ptr<RgbaImage> areaAverage(const RgbaImage& photo, MirovaSystem* engine, int vw, int vh)
{
    auto out = std::make_unique<RgbaImage>(vw, vh);
    for (int y = 0; y < vh; ++y)
        for (int x = 0; x < vw; ++x) {
            float ax, ay, bx, by;
            engine->viewToImage(float(x), float(y), ax, ay);
            engine->viewToImage(float(x + 1), float(y + 1), bx, by);
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int py = std::max(0, int(std::floor(ay))); py < std::min(photo.height(), int(std::ceil(by))); ++py) {
                const double wy = std::min<double>(by, py + 1) - std::max<double>(ay, py);
                for (int px = std::max(0, int(std::floor(ax))); px < std::min(photo.width(), int(std::ceil(bx))); ++px) {
                    const double wgt = wy * (std::min<double>(bx, px + 1) - std::max<double>(ax, px));
                    if (wgt <= 0) continue;
                    for (int k = 0; k < 3; ++k) sum[k] += wgt * byteOf(photo.at(px, py), k);
                    weight += wgt;
                }
            }
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = weight > 0 ? int(std::lround(sum[k] / weight)) : 0;
            out->at(x, y) = rgb(c[0], c[1], c[2]);
        }
    return out;
}

// What sampling the photo itself at each screen pixel's centre gives (linear filtering,
// as a texture sampled without smaller copies).
std::unique_ptr<RgbaImage> pointSampled(const RgbaImage& photo, MirovaSystem* engine, int vw, int vh)
{
    auto out = std::make_unique<RgbaImage>(vw, vh);
    auto texel = [&](int x, int y, int k) {
        return double(byteOf(photo.at(std::clamp(x, 0, photo.width() - 1), std::clamp(y, 0, photo.height() - 1)), k));
    };
    for (int y = 0; y < vh; ++y)
        for (int x = 0; x < vw; ++x) {
            float u, v;
            engine->viewToImage(x + 0.5f, y + 0.5f, u, v);
            const double fx = u - 0.5, fy = v - 0.5;
            const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            const double tx = fx - x0, ty = fy - y0;
            int c[3];
            for (int k = 0; k < 3; ++k) {
                const double top = texel(x0, y0, k) * (1 - tx) + texel(x0 + 1, y0, k) * tx;
                const double bottom = texel(x0, y0 + 1, k) * (1 - tx) + texel(x0 + 1, y0 + 1, k) * tx;
                c[k] = int(std::lround(top * (1 - ty) + bottom * ty));
            }
            out->at(x, y) = rgb(c[0], c[1], c[2]);
        }
    return out;
}

// A target (bytes B, G, R, A; rows bottom-up for a screen draw) as an R, G, B, A picture.
std::unique_ptr<RgbaImage> pictureOf(Fbo* target, bool bottomUp)
{
    const std::vector<uint32_t> words = readTarget(target);
    auto out = std::make_unique<RgbaImage>(target->width(), target->height());
    for (int y = 0; y < target->height(); ++y)
        for (int x = 0; x < target->width(); ++x) {
            const int row = bottomUp ? target->height() - 1 - y : y;
            const uint32_t t = words[size_t(row) * target->width() + x];
            out->at(x, y) = rgb(byteOf(t, 2), byteOf(t, 1), byteOf(t, 0));
        }
    return out;
}

// PSNR (dB) and mean absolute difference (levels per channel) over the pixels inside the
// photo's shown rectangle, one pixel in from its edges.
struct Score {
    double psnr = 0;
    double meanAbs = 0;
};
Score score(const RgbaImage& a, const RgbaImage& b, MirovaSystem* engine)
{
    float x0, y0, x1, y1;
    engine->imageToView(0, 0, x0, y0);
    engine->imageToView(float(engine->width()), float(engine->height()), x1, y1);
    double squares = 0, absolute = 0, n = 0;
    for (int y = int(std::ceil(y0)) + 1; y < int(std::floor(y1)) - 1; ++y)
        for (int x = int(std::ceil(x0)) + 1; x < int(std::floor(x1)) - 1; ++x)
            for (int k = 0; k < 3; ++k) {
                const int d = byteOf(a.at(x, y), k) - byteOf(b.at(x, y), k);
                squares += double(d) * d;
                absolute += std::abs(d);
                n += 1;
            }
    Score s;
    s.meanAbs = n > 0 ? absolute / n : 0;
    s.psnr = squares > 0 ? 10.0 * std::log10(255.0 * 255.0 / (squares / n)) : 99.0;
    return s;
}

std::unique_ptr<RgbaImage> drawView(MirovaSystem* engine, int vw, int vh)
{
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(vw, vh));
    view->saveBinding();
    view->bind(true);
    engine->draw(vw, vh);
    view->restoreBinding();
    return pictureOf(view.get(), true);
}

} // namespace

class ScreenMinify : public GLTest {
protected:
    EngineGuard guard;
};

// Views fitted at 1/4 and 1/8 (whole levels), 1/3 and 0.3 (between levels) of a fine-detail
// photo, and at 1/3 of the portrait at 2048 (four times 512).
TEST_F(ScreenMinify, AFittedPhotoShowsTheAverageOfThePixelsUnderEachScreenPixel)
{
    const struct {
        const char* name;
        bool portrait;
        int vw, vh;
        double minPsnr;      // filtered screen against the oracle
        double maxMeanAbs;   // levels
    } cases[] = {
        // On whole levels each screen pixel is one pyramid texel: only the band split's and
        // the levels' rounding remain.
        {"fine_quarter", false, 256, 192, 38.0, 1.5},
        {"fine_eighth", false, 128, 96, 38.0, 1.5},
        // Between levels the nearest larger level is sampled linearly (up to 2:1): softer
        // and a little off the exact average on one-pixel stripes, but with no false pattern.
        // The oracle's box itself beats with one-pixel stripes here (a pixel covers two inked
        // photo pixels, then one): these bounds are looser, and still far from what sampling
        // at the centres gives.
        {"fine_third", false, 342, 256, 22.0, 12.0},
        {"fine_0.3", false, 308, 231, 25.0, 8.0},
        {"portrait_third", true, 683, 683, 40.0, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbaImage> photo = c.portrait ? loadPortrait(2048, 2048) : fineDetailPhoto();
        MirovaSystem::destroyInstance();
        MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
        ASSERT_NE(engine, nullptr);
        engine->update(0.016f);
        const auto screen = drawView(engine, c.vw, c.vh);
        ASSERT_LT(engine->viewScale(), 0.5f);
        const auto oracle = areaAverage(*photo, engine, c.vw, c.vh);
        const auto unfiltered = pointSampled(*photo, engine, c.vw, c.vh);
        const std::string name = c.name;
        saveImagePng(*screen, "desktop", "minify_" + name + "_screen");
        saveImagePng(*oracle, "desktop", "minify_" + name + "_oracle");
        saveImagePng(*unfiltered, "desktop", "minify_" + name + "_unfiltered");

        const Score filtered = score(*screen, *oracle, engine);
        const Score sampled = score(*unfiltered, *oracle, engine);
        std::printf("%s scale %.4f: screen %.2f dB / %.2f levels, sampled at centres %.2f dB / %.2f levels\n",
                    c.name, engine->viewScale(), filtered.psnr, filtered.meanAbs, sampled.psnr, sampled.meanAbs);
        EXPECT_GE(filtered.psnr, c.minPsnr);
        EXPECT_LE(filtered.meanAbs, c.maxMeanAbs);
        // The fine-detail photo sampled at the pixels' centres fails the same bounds by far.
        if (!c.portrait) {
            EXPECT_LT(sampled.psnr, c.minPsnr - 4.0);
            EXPECT_GT(sampled.meanAbs, c.maxMeanAbs * 1.5);
        }
    }
}

// An edit after the smaller copies were made reaches the screen: the view at 1/4 against the
// finished photo rendered at full size and averaged, after fine detail was painted over a
// box of the photo (the pipe told where), and after a change it was not told about.
TEST_F(ScreenMinify, EditsReachTheMinifiedScreen)
{
    auto photo = fineDetailPhoto();
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    engine->update(0.016f);
    const int vw = 256, vh = 192;
    drawView(engine, vw, vh);   // the copies are made here
    FaceEditPipe* pipe = engine->pipe();

    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "area told" : "nothing told");
        // A box of the fine band gets a one-pixel checker of strong detail.
        std::vector<uint32_t> fine = readTarget(pipe->hd1);
        const int bx = told ? 600 : 100, by = told ? 400 : 300;
        for (int y = by; y < by + 120; ++y)
            for (int x = bx; x < bx + 160; ++x) {
                const int v = (x + y) % 2 ? 200 : 56;
                fine[size_t(y) * pipe->hd1->width() + x] = bytes4(v, v, v, 255);
            }
        writeTarget(pipe->hd1, fine);
        pipe->layersDirty = true;
        if (told) pipe->markChangedArea(float(bx), float(by), float(bx + 160), float(by + 120));
        engine->update(0.016f);
        const auto screen = drawView(engine, vw, vh);

        std::unique_ptr<Fbo> finished(engine->renderFinal(0, 0));
        const auto full = pictureOf(finished.get(), false);
        const auto oracle = areaAverage(*full, engine, vw, vh);
        saveImagePng(*screen, "desktop", std::string("minify_edit_") + (told ? "told" : "untold") + "_screen");
        saveImagePng(*oracle, "desktop", std::string("minify_edit_") + (told ? "told" : "untold") + "_oracle");
        const Score s = score(*screen, *oracle, engine);
        std::printf("after an edit (%s): %.2f dB / %.2f levels\n", told ? "told" : "not told", s.psnr, s.meanAbs);
        // The same bounds as an unedited view at 1/4.
        EXPECT_GE(s.psnr, 38.0);
        EXPECT_LE(s.meanAbs, 1.5);
    }
}

// Each level averages 2 x 2 texels of the one above; an odd size repeats its edge.
TEST_F(ScreenMinify, EachLevelAveragesTwoByTwoTexelsOfTheLevelAbove)
{
    const int w = 5, h = 4;
    std::unique_ptr<Fbo> source(Platform::get()->createFbo(w, h));
    std::vector<uint32_t> words(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) words[size_t(y * w + x)] = bytes4(40 * x, 60 * y, (x + y) % 2 ? 200 : 0, 255);
    writeTarget(source.get(), words);
    ScreenPyramid pyramid;
    pyramid.update(source->texture(), w, h, 0, 0, 1, nullptr);
    Fbo* one = pyramid.level(1);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->width(), 3);
    ASSERT_EQ(one->height(), 2);
    const std::vector<uint32_t> got = readTarget(one);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) {
                double sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += byteOf(words[size_t(std::min(2 * y + dy, h - 1) * w + std::min(2 * x + dx, w - 1))], k);
                // Rounding of the 8-bit target: within one level.
                EXPECT_NEAR(byteOf(got[size_t(y * 3 + x)], k), sum / 4, 1.0) << x << "," << y << " byte " << k;
            }
    // Level 2 from level 1 the same way; only the level asked for last is kept.
    pyramid.update(source->texture(), w, h, 0, 0, 2, nullptr);
    EXPECT_EQ(pyramid.level(1), nullptr);
    EXPECT_EQ(pyramid.keptLevel(), 2);
    Fbo* two = pyramid.level(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->width(), 2);
    EXPECT_EQ(two->height(), 1);
    const std::vector<uint32_t> second = readTarget(two);
    for (int x = 0; x < 2; ++x)
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) sum += byteOf(got[size_t(dy * 3 + std::min(2 * x + dx, 2))], k);
            EXPECT_NEAR(byteOf(second[size_t(x)], k), sum / 4, 1.0) << x << " byte " << k;
        }
}

// A level redrawn where the picture changed, with the levels above it drawn only over what
// that part reads, holds the same bytes as the level made whole from the changed picture;
// with the residual and without, at every level, for areas at the edges and inside, and for
// a deeper level made from the level kept before.
TEST_F(ScreenMinify, ALevelRedrawnWhereThePictureChangedIsTheLevelMadeWhole)
{
    // Odd sizes, so edge texels repeat at every level.
    const int w = 203, h = 151;
    uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 24);
    };
    const auto randomTarget = [&](bool residualLike) {
        std::unique_ptr<Fbo> target(Platform::get()->createFbo(w, h));
        std::vector<uint32_t> words(size_t(w) * h);
        for (uint32_t& word : words)
            word = residualLike ? bytes4(124 + noise() % 9, 124 + noise() % 9, 124 + noise() % 9, noise())
                                : bytes4(noise(), noise(), noise(), 128 + noise() / 2);
        writeTarget(target.get(), words);
        return target;
    };
    std::unique_ptr<Fbo> picture = randomTarget(false), residual = randomTarget(true), fine = randomTarget(false);
    // The residual applies where the fine band's green matches its alpha: most texels.
    {
        std::vector<uint32_t> kept = readTarget(residual.get());
        const std::vector<uint32_t> band = readTarget(fine.get());
        for (size_t i = 0; i < kept.size(); ++i)
            if (i % 5) kept[i] = bytes4(byteOf(kept[i], 0), byteOf(kept[i], 1), byteOf(kept[i], 2), byteOf(band[i], 1));
        writeTarget(residual.get(), kept);
    }
    const ChangedArea areas[] = {ChangedArea::of(0.0f, 0.0f, 0.1f, 0.07f), ChangedArea::of(0.93f, 0.4f, 1.0f, 1.0f),
                                 ChangedArea::of(0.31f, 0.52f, 0.44f, 0.6f), ChangedArea::of(0.5f, 0.0f, 0.503f, 1.0f)};
    for (const bool withResidual : {false, true})
        for (int level = 1; level <= 4; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + (withResidual ? ", with the residual" : ""));
            const GLuint r = withResidual ? residual->texture() : 0, f = withResidual ? fine->texture() : 0;
            ScreenPyramid kept;
            kept.update(picture->texture(), w, h, r, f, level, nullptr);
            for (const ChangedArea& area : areas) {
                // Fresh bytes inside the area only.
                std::vector<uint32_t> words = readTarget(picture.get());
                for (int y = int(area.y0 * h); y < std::min(h, int(std::ceil(area.y1 * h))); ++y)
                    for (int x = int(area.x0 * w); x < std::min(w, int(std::ceil(area.x1 * w))); ++x)
                        words[size_t(y) * w + x] = bytes4(noise(), noise(), noise(), 128 + noise() / 2);
                writeTarget(picture.get(), words);
                kept.update(picture->texture(), w, h, r, f, level, &area);
                ScreenPyramid whole;
                whole.update(picture->texture(), w, h, r, f, level, nullptr);
                ASSERT_TRUE(kept.level(level) && whole.level(level));
                EXPECT_EQ(readTarget(kept.level(level)), readTarget(whole.level(level)));
            }
            // One level deeper, from the kept one: what a zoom out asks.
            const ChangedArea nothing;
            kept.update(picture->texture(), w, h, r, f, level + 1, &nothing);
            ScreenPyramid whole;
            whole.update(picture->texture(), w, h, r, f, level + 1, nullptr);
            ASSERT_TRUE(kept.level(level + 1) && whole.level(level + 1));
            EXPECT_EQ(readTarget(kept.level(level + 1)), readTarget(whole.level(level + 1)));
        }
}
