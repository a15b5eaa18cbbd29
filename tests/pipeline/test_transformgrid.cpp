// The reshape grid: its neutral state, the CPU decoding, and the three shader passes.
#include "pipelinetest.h"
#include "transformgrid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const uint32_t kNeutral = 0x80808080u;

// The displacement the composite applies at grid point (gx, gy) (grid texels; centres at
// half texels): each texel decoded around 0x8080, then interpolated between the four nearest.
void interpolated(const std::vector<uint32_t>& grid, int gw, int gh, double gx, double gy, double& dx, double& dy)
{
    auto decoded = [&](int cx, int cy, double& ox, double& oy) {
        int nx, ny;
        gridValues(grid[size_t(std::clamp(cy, 0, gh - 1)) * gw + std::clamp(cx, 0, gw - 1)], nx, ny);
        ox = (nx - 32896) / 131070.0;
        oy = (ny - 32896) / 131070.0;
    };
    const int x0 = int(std::floor(gx)), y0 = int(std::floor(gy));
    const double fx = gx - x0, fy = gy - y0;
    double d[4][2];
    decoded(x0, y0, d[0][0], d[0][1]);
    decoded(x0 + 1, y0, d[1][0], d[1][1]);
    decoded(x0, y0 + 1, d[2][0], d[2][1]);
    decoded(x0 + 1, y0 + 1, d[3][0], d[3][1]);
    double dd[2];
    for (int k = 0; k < 2; ++k)
        dd[k] = (d[0][k] * (1 - fx) + d[1][k] * fx) * (1 - fy) + (d[2][k] * (1 - fx) + d[3][k] * fx) * fy;
    dx = dd[0];
    dy = dd[1];
}

// The photo warped by a grid on the CPU, as the final shader does: each pixel shows the
// photo at p + d.
RgbaImage* warp(const RgbaImage& photo, const std::vector<uint32_t>& grid, int gw, int gh)
{
    auto* out = new RgbaImage(photo.width(), photo.height());
    const int w = photo.width(), h = photo.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            double dx, dy;
            interpolated(grid, gw, gh, u * gw - 0.5, v * gh - 0.5, dx, dy);
            const int sx = std::clamp(int((u + dx) * w), 0, w - 1);
            const int sy = std::clamp(int((v + dy) * h), 0, h - 1);
            out->at(x, y) = photo.at(sx, sy);
        }
    return out;
}

} // namespace

class ReshapeGrid : public GLTest {
};

TEST_F(ReshapeGrid, FreshGridIsNeutralAndDecodesToNoOffset)
{
    // A 1000 x 750 photo has a 125 x 93 grid.
    TransformGrid grid(1000 / 8, 750 / 8);
    ASSERT_EQ(grid.target->width(), 125);
    ASSERT_EQ(grid.target->height(), 93);
    for (uint32_t word : readTarget(grid.target)) ASSERT_EQ(word, kNeutral);

    // What the engine's getTransformOffset computes, at a few photo points.
    const float points[][2] = {{0, 0}, {500, 375}, {999, 749}, {-30, 900}};
    for (const auto& p : points) {
        float dx, dy;
        grid.sample(int(p[0] * 256 * 125 / 1000), int(p[1] * 256 * 93 / 750), dx, dy);
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
    }
}

// A neutral grid (made, or reset) keeps a few texels until it is moved; everything it is
// asked gives what a grid drawn neutral texel by texel gives: its texels, a move, a grow and a
// restore over it, its backup, and the moved texels (none, answered without a read-back).
TEST_F(ReshapeGrid, ANeutralGridHoldsAFewTexelsAndActsAsOneDrawnNeutralEverywhere)
{
    struct Case {
        int w, h;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 5}, {64, 32}, {125, 93}, {504, 378}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const float pw = c.w * 8.0f, ph = c.h * 8.0f;
        TransformGrid held(c.w, c.h), drawn(c.w, c.h);
        EXPECT_TRUE(held.target->isUniform());
        writeTarget(drawn.target, std::vector<uint32_t>(size_t(c.w) * c.h, kNeutral));
        ASSERT_FALSE(drawn.target->isUniform());
        int x0, y0, x1, y1;
        EXPECT_FALSE(held.movedTexels(x0, y0, x1, y1));
        EXPECT_TRUE(held.target->isUniform()) << "no read-back";
        // Reset after a move holds a few texels again.
        held.backup();
        held.moveTo(false, pw / 2, ph / 2, pw / 2, 1.0f, pw / 10, -ph / 12, pw, ph);
        EXPECT_FALSE(held.target->isUniform());
        held.reset();
        EXPECT_TRUE(held.target->isUniform());
        EXPECT_FALSE(held.movedTexels(x0, y0, x1, y1));
        // The same strokes over each.
        for (TransformGrid* grid : {&held, &drawn}) {
            grid->backup();
            grid->backup();
            grid->moveTo(false, pw * 0.4f, ph * 0.6f, pw / 3, 1.0f, pw / 9, ph / 14, pw, ph);
            grid->backup();
            grid->shrinkGrow(pw * 0.7f, ph * 0.3f, pw / 4, 0.6f, pw, ph);
            grid->restore(pw * 0.5f, ph * 0.5f, pw / 5, 0.5f, pw, ph);
        }
        EXPECT_EQ(readTarget(held.target), readTarget(drawn.target));
        EXPECT_EQ(readTarget(held.backupTarget), readTarget(drawn.backupTarget));
        int d0, e0, d1, e1;
        EXPECT_EQ(held.movedTexels(x0, y0, x1, y1), drawn.movedTexels(d0, e0, d1, e1));
        EXPECT_EQ(std::vector<int>({x0, y0, x1, y1}), std::vector<int>({d0, e0, d1, e1}));
    }
}

TEST_F(ReshapeGrid, KnowsWhileItIsNeutral)
{
    // Draws may skip the grid only while nothing has changed it since the last reset.
    TransformGrid grid(40, 30);
    EXPECT_TRUE(grid.isNeutral()) << "fresh";
    (void)readTarget(grid.target);
    EXPECT_TRUE(grid.isNeutral()) << "read";

    std::vector<uint32_t> moved(40 * 30, kNeutral);
    moved[5] = 0x81808080u;
    writeTarget(grid.target, moved);   // as an undo or a restored session writes it
    EXPECT_FALSE(grid.isNeutral()) << "written by the CPU";
    grid.reset();
    EXPECT_TRUE(grid.isNeutral()) << "reset";

    grid.backup();
    grid.moveTo(false, 160, 120, 50, 1.0f, 10, 0, 320, 240);
    EXPECT_FALSE(grid.isNeutral()) << "moved";
    grid.reset();
    grid.restore(160, 120, 50, 1.0f, 320, 240);
    EXPECT_FALSE(grid.isNeutral()) << "a restore pass, even on a neutral grid";
}

TEST_F(ReshapeGrid, SampleDecodesAndInterpolatesAsTheCompositeDoes)
{
    TransformGrid grid(4, 3);
    std::vector<uint32_t> words(12, kNeutral);
    words[0] = 0xFFFFFFFFu;                      // texel (0, 0)
    words[11] = 0x00000000u;                     // texel (3, 2)
    words[1] = bytes4(0x12, 0x34, 0xAB, 0xCD);   // texel (1, 0): y 0x1234, x 0xABCD
    writeTarget(grid.target, words);
    struct Case {
        int gx, gy;   // 1/256 grid pixels
    };
    const Case cases[] = {
        {-500, -1}, {0, 0}, {128, 128},      // clamped to texel (0, 0), and its centre
        {384, 128},                          // centre of texel (1, 0)
        {256, 128},                          // half-way between (0, 0) and (1, 0)
        {300, 200}, {700, 500}, {100000, 100000},
    };
    for (const Case& c : cases) {
        double want[2];
        interpolated(words, 4, 3, c.gx / 256.0 - 0.5, c.gy / 256.0 - 0.5, want[0], want[1]);
        float dx, dy;
        grid.sample(c.gx, c.gy, dx, dy);
        EXPECT_NEAR(dx, want[0], 1e-6) << c.gx << "," << c.gy;
        EXPECT_NEAR(dy, want[1], 1e-6) << c.gx << "," << c.gy;
    }
    float dx, dy;
    grid.sample(128, 128, dx, dy);
    EXPECT_NEAR(dx, (65535 - 32896) / 131070.0, 1e-6);
    grid.sample(256 * 3 + 128, 256 * 2 + 128, dx, dy);
    EXPECT_NEAR(dy, -32896 / 131070.0, 1e-6);
    // A grid as it was made moves nothing anywhere (answered without reading it back).
    TransformGrid fresh(4, 3);
    for (const Case& c : cases) {
        fresh.sample(c.gx, c.gy, dx, dy);
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
    }
}

TEST_F(ReshapeGrid, PassesWithoutEffectRoundTripEveryTexelExactly)
{
    // Random 16-bit values everywhere: decoding and encoding in the shaders must give
    // back the very same bytes when a pass changes nothing.
    const int W = 40, H = 30;
    std::mt19937 random(7);
    std::vector<uint32_t> words(W * H);
    for (uint32_t& w : words) w = random();
    words[0] = 0xFFFFFFFFu;
    words[1] = 0;
    TransformGrid grid(W, H);
    writeTarget(grid.target, words);

    const float pw = W * 8, ph = H * 8, cx = pw / 2, cy = ph / 2, radius = pw * 3;   // covers everything
    grid.moveTo(true, cx, cy, radius, 1.0f, 0, 0, pw, ph);
    EXPECT_EQ(readTarget(grid.target), words) << "move by nothing";
    grid.backup();
    grid.shrinkGrow(cx, cy, radius, 0.0f, pw, ph);
    EXPECT_EQ(readTarget(grid.target), words) << "grow by nothing";
    grid.restore(cx, cy, radius, 0.0f, pw, ph);
    EXPECT_EQ(readTarget(grid.target), words) << "restore by nothing";
    grid.releaseBackup();
    EXPECT_EQ(grid.backupTarget, nullptr);
}

TEST_F(ReshapeGrid, MoveChangesOnlyItsSquareFromTheThirdStepAndFollowsTheFinger)
{
    // A 640 x 480 photo: an 80 x 60 grid. A move stroke backs the grid up at its first two
    // steps and moves from the third on, always by the total travel from the backup.
    const float pw = 640, ph = 480;
    TransformGrid grid(80, 60);
    const std::vector<uint32_t> fresh = readTarget(grid.target);
    const float x = 320, y = 200, R = 160;

    grid.backup();   // step 0
    grid.backup();   // step 1
    EXPECT_EQ(readTarget(grid.target), fresh);

    grid.moveTo(false, x, y, R, 1.0f, 10, -6, pw, ph);   // step 2
    grid.moveTo(false, x, y, R, 1.0f, 20, -12, pw, ph);  // step 3: replaces step 2
    const std::vector<uint32_t> moved = readTarget(grid.target);

    // The square: side R * 80 / 640 = 20 grid texels around grid point (40, 25).
    const double side = R * 80 / pw, gx = x / pw * 80, gy = y / ph * 60;
    int changed = 0;
    for (int ty = 0; ty < 60; ++ty)
        for (int tx = 0; tx < 80; ++tx) {
            const uint32_t w = moved[ty * 80 + tx];
            if (w == kNeutral) continue;
            ++changed;
            EXPECT_LE(std::fabs(tx + 0.5 - gx), side / 2) << tx << "," << ty;
            EXPECT_LE(std::fabs(ty + 0.5 - gy), side / 2) << tx << "," << ty;
        }
    EXPECT_GT(changed, 100);

    // At the centre the picture comes from where the finger started: d = -travel.
    double dx, dy;
    const uint32_t centre = moved[int(gy) * 80 + int(gx)];
    int nx, ny;
    gridValues(centre, nx, ny);
    dx = (nx - 32896) / 131070.0 * pw;
    dy = (ny - 32896) / 131070.0 * ph;
    EXPECT_NEAR(dx, -20.0, 0.6);
    EXPECT_NEAR(dy, 12.0, 0.6);

    // Warp the portrait by the grid for a person to look at.
    std::unique_ptr<RgbaImage> photo = loadPortrait(640, 480);
    ASSERT_TRUE(photo);
    saveImagePng(*photo, "pipeline", "grid_move_before");
    std::unique_ptr<RgbaImage> after(warp(*photo, moved, 80, 60));
    saveImagePng(*after, "pipeline", "grid_move_after");
}

TEST_F(ReshapeGrid, GrowPullsTowardTheCentreAndRestoreReturnsToNeutral)
{
    const float pw = 640, ph = 480;
    TransformGrid grid(80, 60);
    const float x = 320, y = 240, R = 240;
    grid.backup();
    grid.shrinkGrow(x, y, R, 0.5f, pw, ph);
    std::vector<uint32_t> grown = readTarget(grid.target);
    // Right of the centre the picture comes from the left (toward the centre), and so on.
    int nx, ny;
    // (Texel centres sit half a texel right of and below the grid point.)
    gridValues(grown[30 * 80 + 48], nx, ny);
    EXPECT_LT(nx, 32896 - 500);
    EXPECT_GT(std::abs(nx - 32896), 10 * std::abs(ny - 32896));
    gridValues(grown[22 * 80 + 40], nx, ny);
    EXPECT_GT(ny, 32896 + 500);
    EXPECT_GT(std::abs(ny - 32896), 10 * std::abs(nx - 32896));

    std::unique_ptr<RgbaImage> photo = loadPortrait(640, 480);
    ASSERT_TRUE(photo);
    std::unique_ptr<RgbaImage> after(warp(*photo, grown, 80, 60));
    saveImagePng(*after, "pipeline", "grid_grow_after");

    // A full-strength restore puts the texels under its core back to exactly neutral,
    // and a restore elsewhere changes nothing that was neutral.
    grid.restore(x, y, R, 100.0f, pw, ph);
    std::vector<uint32_t> restored = readTarget(grid.target);
    EXPECT_EQ(restored[30 * 80 + 40], kNeutral);
    EXPECT_EQ(restored[30 * 80 + 44], kNeutral);
    grid.releaseBackup();
}
