// The heal and clone helpers: the GPU clone, the heal search (patch comparison and source
// choice) and the rub-heal fill.
#include "cloneblitter.h"
#include "healsourcesearch.h"
#include "patchmatchfiller.h"
#include "pipelinetest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

class CloneBlitterTest : public GLTest {
};

TEST_F(CloneBlitterTest, CopiesTheSourceOffsetExactlyInsideTheRoundArea)
{
    // Band scale g = 1 and g = 1/2 (a band half the photo's size).
    for (int scale : {1, 2}) {
        const int W = 160, H = 120;
        const std::vector<uint32_t> source = texturedWords(W, H, 1);
        std::vector<uint32_t> band = texturedWords(W, H, 5);
        std::unique_ptr<Fbo> S(targetWith(W, H, source));
        std::unique_ptr<Fbo> D(targetWith(W, H, band));
        CloneBlitter blitter(float(W * scale), float(H * scale));
        // Destination (60, 50), source (100, 70) in band pixels; radius 40 band pixels.
        const int ox = 40, oy = 20, dx = 60, dy = 50, r = 40;
        blitter.clone(S.get(), D.get(), float((dx + ox) * scale), float((dy + oy) * scale), float(dx * scale),
                      float(dy * scale), float(r * scale));
        const std::vector<uint32_t> after = readTarget(D.get());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double cx = x + 0.5 - dx, cy = y + 0.5 - dy;
                const double dist = std::sqrt(cx * cx + cy * cy) / (r / 2.0);
                const uint32_t got = after[y * W + x];
                if (dist < 0.6) {
                    ASSERT_EQ(got, source[(y + oy) * W + x + ox]) << scale << ": " << x << "," << y;
                } else if (std::fabs(cx) > r / 2.0 + 0.5 || std::fabs(cy) > r / 2.0 + 0.5) {
                    ASSERT_EQ(got, band[y * W + x]) << scale << ": " << x << "," << y;
                }
            }
        if (scale == 1) {
            saveTargetPng(S.get(), "pipeline", "clone_source");
            std::unique_ptr<Fbo> before(targetWith(W, H, band));
            saveTargetPng(before.get(), "pipeline", "clone_before");
            saveTargetPng(D.get(), "pipeline", "clone_after");
        }
    }
}

TEST(PatchDistance, RejectsNearOrOutsideCandidatesAndStopsAtBest)
{
    const int W = 60, H = 40;
    std::vector<uint32_t> words = texturedWords(W, H, 2);
    RgbaImage image(words.data(), W, H, W);
    const int p = 9;   // h = 4
    struct Case {
        int c, d, e, f;
        bool rejected;
    };
    const Case cases[] = {
        {20, 20, 20, 20, true},   // the target itself
        {20, 20, 22, 21, true},   // within half a patch
        {20, 20, 28, 20, true},   // within the healed area (radius p): would copy the spot along
        {20, 20, 29, 20, false},  // exactly p away
        {3, 20, 30, 20, true},    // target too near the left edge
        {20, 20, 56, 20, true},   // candidate at width - h
        {20, 20, 55, 20, false},
        {20, 20, 30, 36, true},   // candidate at height - h
        {20, 35, 30, 20, false},
    };
    for (const Case& c : cases) {
        const int32_t got = CloneBlitter::patchDistance(image, c.c, c.d, c.e, c.f, p, 999999999);
        if (c.rejected)
            EXPECT_EQ(got, -1) << c.c << "," << c.d << " / " << c.e << "," << c.f;
        else
            EXPECT_NE(got, -1) << c.c << "," << c.d << " / " << c.e << "," << c.f;
    }
    // With best = 0 any difference stops the comparison at once.
    EXPECT_EQ(CloneBlitter::patchDistance(image, 20, 20, 30, 25, p, 0), 0);

    // A flat image with a different centre pixel: the sum minus ten times that difference.
    std::vector<uint32_t> flat(W * H, bytes4(50, 60, 70, 255));
    flat[20 * W + 30] = bytes4(53, 60, 70, 255);
    RgbaImage flatImage(flat.data(), W, H, W);
    // (With p = 9 the offsets of j = -1, 0, 1 all truncate to 0: the centre is sampled 9 times.)
    EXPECT_EQ(CloneBlitter::patchDistance(flatImage, 20, 20, 30, 20, p, 999999999), 9 * 9 - 10 * 9);
}

namespace {

// A band with a painted rectangle [x0, x1) x [y0, y1) and its mask of the same size.
struct FillCase {
    int w, h;
    std::vector<uint32_t> band, mask;
    FillCase(int width, int height, int x0, int y0, int x1, int y1) : w(width), h(height)
    {
        band = texturedWords(w, h, 3);
        mask.assign(size_t(w) * h, 0);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) mask[size_t(y) * w + x] = bytes4(200, 200, 200, 255);
    }
    // Runs the whole fill; returns the number of iterate calls. vectorised: the processor's
    // vector build of the search where it has one, else the portable build.
    int fill(std::vector<uint32_t>& pixels, int threads, bool vectorised = true)
    {
        pixels = band;
        RgbaImage image(pixels.data(), w, h, w);
        RgbaImage maskImage(mask.data(), w, h, w);
        PatchMatchFiller filler(image, maskImage);
        filler.setThreadCount(threads);
        filler.setVectorised(vectorised);
        int calls = 1;
        while (!filler.iterate()) ++calls;
        return calls;
    }
};

} // namespace

class PatchMatchFillerPictures : public GLTest {
};

TEST_F(PatchMatchFillerPictures, FillsOnlyFromKnownPixelsAndLeavesTheRestUntouched)
{
    FillCase c(160, 120, 60, 40, 90, 70);
    std::vector<uint32_t> filled;
    c.fill(filled, 1);
    const std::set<uint32_t> known = [&] {
        std::set<uint32_t> s;
        for (size_t i = 0; i < c.band.size(); ++i)
            if (!c.mask[i]) s.insert(c.band[i]);
        return s;
    }();
    int changed = 0;
    for (size_t i = 0; i < filled.size(); ++i) {
        ASSERT_EQ(filled[i] >> 24, 255u) << i;
        if (!c.mask[i]) {
            ASSERT_EQ(filled[i], c.band[i]) << i;
        } else {
            ASSERT_TRUE(known.count(filled[i])) << "not a colour from outside the hole at " << i;
            if (filled[i] != c.band[i]) ++changed;
        }
    }
    EXPECT_GT(changed, 0);

    // The fill continues the texture: close to the picture that was there.
    std::vector<uint32_t> hole = c.band;
    for (size_t i = 0; i < hole.size(); ++i)
        if (c.mask[i]) hole[i] = bytes4(0, 0, 0, 255);
    EXPECT_GT(psnr(filled, c.band), psnr(hole, c.band) + 10);
    std::unique_ptr<Fbo> before(targetWith(c.w, c.h, hole)), after(targetWith(c.w, c.h, filled));
    saveTargetPng(before.get(), "pipeline", "rubheal_before");
    saveTargetPng(after.get(), "pipeline", "rubheal_after");
}

TEST(PatchMatchFillerTest, ThreadsAndBuildsOfTheSearchGiveTheSameResultAsOne)
{
    FillCase c(160, 120, 60, 40, 95, 70);
    std::vector<uint32_t> one, many, portable;
    const int callsOne = c.fill(one, 1);
    const int callsMany = c.fill(many, 8);
    const int callsPortable = c.fill(portable, 3, false);
    EXPECT_EQ(one, many);
    EXPECT_EQ(callsOne, callsMany);
    EXPECT_EQ(one, portable);
    EXPECT_EQ(callsOne, callsPortable);
}

TEST(PatchMatchFillerTest, FirstRingStartsAtTheCornersAndStopsWhenNothingChanges)
{
    FillCase c(160, 120, 60, 40, 70, 48);
    std::vector<uint32_t> pixels = c.band;
    RgbaImage image(pixels.data(), c.w, c.h, c.w);
    RgbaImage maskImage(c.mask.data(), c.w, c.h, c.w);
    PatchMatchFiller filler(image, maskImage);
    EXPECT_EQ(filler.pixelsToFill(), 80);
    ASSERT_FALSE(filler.iterate());
    // Along the straight edges of a rectangle only the corners touch two known pixels.
    std::set<std::pair<int, int>> firstRing;
    for (int y = 40; y < 48; ++y)
        for (int x = 60; x < 70; ++x)
            if (pixels[y * c.w + x] & PatchMatchFiller::KnownFlag) firstRing.insert({x, y});
    const std::set<std::pair<int, int>> corners = {{60, 40}, {69, 40}, {60, 47}, {69, 47}};
    EXPECT_EQ(firstRing, corners);
    int calls = 1;
    while (!filler.iterate()) ++calls;
    // Far fewer than 101 iterations: it stops once a pass fills nothing.
    EXPECT_LT(calls, 20);
    for (uint32_t w : pixels) ASSERT_EQ(w >> 24, 255u);
}

TEST(PatchMatchFillerTest, PixelsItCannotReachKeepTheirColourAndAlpha)
{
    struct Case {
        const char* what;
        int w, h, x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"touching the right and bottom edges", 160, 120, 140, 100, 160, 120},
        {"no room for any patch", 20, 16, 5, 5, 12, 10},
        {"the whole band", 40, 30, 0, 0, 40, 30},
    };
    for (const Case& k : cases) {
        FillCase c(k.w, k.h, k.x0, k.y0, k.x1, k.y1);
        std::vector<uint32_t> filled;
        c.fill(filled, 4);
        for (size_t i = 0; i < filled.size(); ++i) {
            ASSERT_EQ(filled[i] >> 24, 255u) << k.what << " " << i;
            ASSERT_NE(filled[i] & 0xFFFFFFu, 0u) << k.what << " black at " << i;
        }
        // Within 8 pixels of the edge no patch fits: those pixels stay as they were.
        for (int y = k.y0; y < k.y1; ++y)
            for (int x = k.x0; x < k.x1; ++x)
                if (x >= k.w - 8 || y >= k.h - 8 || x < 8 || y < 8) {
                    ASSERT_EQ(filled[y * k.w + x], c.band[y * k.w + x]) << k.what << " " << x << "," << y;
                }
    }
}

TEST(PatchMatchFillerTest, AnEmptyMaskChangesNothing)
{
    FillCase c(64, 48, 0, 0, 0, 0);
    std::vector<uint32_t> filled;
    EXPECT_EQ(c.fill(filled, 2), 1);
    EXPECT_EQ(filled, c.band);
}

namespace {

// The fill written the plain way (every candidate compared in full, one thread), to check
// that the quick search chooses exactly the same pixels.
void referenceFill(std::vector<uint32_t>& pixels, const std::vector<uint32_t>& mask, int w, int h)
{
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = mask[i] ? 0x02000000u : (pixels[i] & 0xFFFFFFu) | 0x01000000u;
    auto known = [](uint32_t v) { return (v & 0x01000000u) != 0; };
    for (int iteration = 0; iteration < 101; ++iteration) {
        const std::vector<uint32_t> working = pixels;
        auto at = [&](int x, int y) { return working[size_t(y) * w + x]; };
        auto cost = [&](int x, int y, int u, int v) -> int32_t {
            if (x < 8 || y < 8 || u < 8 || v < 8 || x >= w - 8 || u >= w - 8 || y >= h - 8 || v >= h - 8)
                return 0x7D00000;
            if (!known(at(u, v))) return 0x7D00000;
            int64_t sum = 0;
            int n = 0;
            for (int oy = -8; oy <= 8; ++oy)
                for (int ox = -8; ox <= 8; ++ox) {
                    const uint32_t p = at(x + ox, y + oy), q = at(u + ox, v + oy);
                    if (!known(p) || !known(q)) continue;
                    ++n;
                    for (int k = 0; k < 3; ++k) sum += (byteOf(p, k) - byteOf(q, k)) * (byteOf(p, k) - byteOf(q, k));
                }
            return n < 8 ? 0x7D00000 : int32_t(sum / n);
        };
        int filled = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t here = at(x, y);
                if (!(here & 0x02000000u) || known(here)) continue;
                const int neighbours = (y > 0 && known(at(x, y - 1))) + (x > 0 && known(at(x - 1, y))) +
                                       (y < h - 1 && known(at(x, y + 1))) + (x < w - 1 && known(at(x + 1, y)));
                if (neighbours < 2) continue;
                int32_t best = 0x7D00000;
                int bx = -1, by = -1;
                for (int dy = -64; dy <= 64; ++dy)
                    for (int dx = -64; dx <= 64; ++dx) {
                        if (!dx || !dy) continue;
                        const int32_t c = cost(x, y, x + dx, y + dy);
                        if (c < best) {
                            best = c;
                            bx = x + dx;
                            by = y + dy;
                        }
                    }
                if (bx < 0) continue;
                pixels[size_t(y) * w + x] = (at(bx, by) & 0xFFFFFFu) | 0x01000000u;
                ++filled;
            }
        if (!filled) break;
    }
}

} // namespace

TEST(PatchMatchFillerTest, ChoosesExactlyWhatAPlainSearchChooses)
{
    FillCase c(96, 80, 40, 30, 56, 42);
    // Flat areas make many equal costs: the earliest candidate must win, as in the plain scan.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 96; ++x) c.band[size_t(y) * 96 + x] = bytes4(90, 100, 110, 255);
    std::vector<uint32_t> plain = c.band;
    referenceFill(plain, c.mask, c.w, c.h);
    {
        std::vector<uint32_t> pixels = c.band;
        RgbaImage image(pixels.data(), c.w, c.h, c.w);
        RgbaImage maskImage(c.mask.data(), c.w, c.h, c.w);
        std::printf("vector build of the search on this processor: %s\n",
                    PatchMatchFiller(image, maskImage).vectorised() ? "yes" : "no");
    }
    for (const bool vectorised : {true, false}) {
        std::vector<uint32_t> quick;
        c.fill(quick, 4, vectorised);
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(quick[i] & 0xFFFFFFu, plain[i] & 0xFFFFFFu) << i << (vectorised ? " vector" : " portable");
    }
}

TEST(HealSourceSearch, PrefersCleanSkinAndRefusesTheSpotAndAFold)
{
    // Skin with grain (R, G, B, A words), a dark fold at x = 79..81 and a mole at (40, 40).
    const int W = 120, H = 80;
    std::vector<uint32_t> words(size_t(W) * H);
    uint32_t seed = 5;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int((seed >> 24) % 9) - 4;
            const bool fold = x >= 79 && x <= 81, mole = (x - 40) * (x - 40) + (y - 40) * (y - 40) <= 9;
            const int k = fold || mole ? 70 : 0;
            words[size_t(y) * W + x] = bytes4(200 + n - k, 150 + n - k, 120 + n - k, 255);
        }
    RgbaImage image(words.data(), W, H, W);
    const float rho = 6;
    HealSourceSearch search(image, false, 40, 40, rho);
    ASSERT_TRUE(search.valid());
    EXPECT_EQ(search.cost(40, 40, 1e30f), -1.0f) << "the spot itself";
    EXPECT_EQ(search.cost(50, 40, 1e30f), -1.0f) << "a disc reaching into the spot";
    EXPECT_EQ(search.cost(3, 40, 1e30f), -1.0f) << "rings leaving the image";
    const float clean = search.cost(40, 15, 1e30f), onFold = search.cost(80, 40, 1e30f);
    EXPECT_GE(clean, 0.0f);
    EXPECT_GT(onFold, clean * 4) << "a fold in the source disc";
    EXPECT_EQ(search.cost(80, 40, clean), clean) << "stops at best";

    int sx = -1, sy = -1;
    ASSERT_TRUE(search.find(36, 1, sx, sy));
    EXPECT_GT(std::abs(sx - 80), int(rho) + 2) << "the chosen disc holds no fold";
    EXPECT_GE(std::hypot(sx - 40, sy - 40), 2 * rho);
    // Skin everywhere alike: the light needs no change.
    for (float d : search.edgeDifferences(sx, sy)) EXPECT_NEAR(d, 0.0f, 4.0f);

    // A spot near the border has no rings to judge by.
    HealSourceSearch nearBorder(image, false, 5, 40, rho);
    EXPECT_FALSE(nearBorder.valid());
    EXPECT_FALSE(nearBorder.find(36, 1, sx, sy));
}

TEST(HealSourceSearch, TurnsASourceAlongACurvedEdgeAsTheCurveTurns)
{
    // Skin with grain, 40 levels darker outside a disc of radius 30 around (80, 50) over a
    // soft 3-pixel edge (a chin's outline); the spot lies on the outline's lowest point.
    // Oracle: the rotation about the disc's centre that carries the spot onto the source;
    // a source along the outline continues the edge only turned by that rotation's angle.
    // Thresholds: the source lies within 1 pixel of the outline and its turn within 0.06
    // radians of that angle (0.36 pixels at the disc's rim); without turns none is given.
    const int W = 160, H = 140;
    const float ox = 80, oy = 50, bend = 30;
    std::vector<uint32_t> words(size_t(W) * H);
    uint32_t seed = 9;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int((seed >> 24) % 9) - 4;
            const float t = std::clamp((std::hypot(x - ox, y - oy) - bend) / 3.0f + 0.5f, 0.0f, 1.0f);
            const int k = int(std::lround(40.0f * t * t * (3 - 2 * t)));
            words[size_t(y) * W + x] = bytes4(200 + n - k, 150 + n - k, 120 + n - k, 255);
        }
    RgbaImage image(words.data(), W, H, W);
    const int c = 80, d = 80;
    const float rho = 6;
    HealSourceSearch search(image, false, c, d, rho);
    int sx = -1, sy = -1;
    float angle = 1;
    ASSERT_TRUE(search.find(30, 2, sx, sy, &angle, false));
    EXPECT_EQ(angle, 0.0f) << "no turns asked for";
    ASSERT_TRUE(search.find(30, 2, sx, sy, &angle, true));
    search.refine(2, sx, sy, &angle);
    const float arc = std::atan2(float(sy) - oy, float(sx) - ox) - std::atan2(float(d) - oy, float(c) - ox);
    std::printf("source (%d, %d), %.2f px off the outline, turned %.3f where the outline turns %.3f\n", sx, sy,
                std::hypot(sx - ox, sy - oy) - bend, angle, arc);
    EXPECT_NEAR(std::hypot(sx - ox, sy - oy), bend, 1.0f);
    EXPECT_NEAR(angle, arc, 0.06f);
}
