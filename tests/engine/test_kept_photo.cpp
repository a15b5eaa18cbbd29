// The photo kept under a mask stroke's overlay: drawn tile by tile as frames first need each
// part of the view; what a part drew stays until it is forgotten, and the GL state the
// caller set is left as it was.
#include "gltest.h"
#include "keptphoto.h"

#include <memory>

namespace {

// The red level of a pixel of the kept target, x and y from the view's top-left corner.
int levelAt(const Fbo* kept, int x, int y)
{
    Fbo* target = const_cast<Fbo*>(kept);   // read, not changed
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    uint8_t px[4] = {0, 0, 0, 0};
    glReadPixels(x, target->height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return px[0];
}

} // namespace

class KeptPhotoTest : public GLTest {
};

TEST_F(KeptPhotoTest, EachTileIsDrawnOnceWhenAPartFirstNeedsItAndKept)
{
    // 300 x 200: tiles of 64, 5 x 4, the last column and row cut short. Each step covers a
    // part with the photo "drawn" as a clear to its own level (the step's number).
    constexpr int kW = 300, kH = 200;
    struct Step {
        int x0, y0, x1, y1;
        int runs;   // runs of tiles along a row drawn
    };
    const Step steps[] = {
        {10, 10, 70, 70, 2},     // 1: tiles (0..1, 0..1), a run per row
        {20, 20, 60, 60, 0},     // 2: kept already
        {100, 0, 130, 10, 1},    // 3: tile (1, 0) kept, (2, 0) drawn
        {0, 0, kW, kH, 4},       // 4: the rest, a run per row
        {0, 0, kW, kH, 0},       // 5: all kept
    };
    struct Probe {
        int x, y, level;
    };
    const Probe probes[] = {{0, 0, 1}, {5, 5, 1}, {127, 127, 1}, {128, 5, 3}, {191, 63, 3},
                            {192, 0, 4}, {128, 64, 4}, {0, 128, 4}, {kW - 1, kH - 1, 4}};

    // What the caller had bound and set is left as it was.
    std::unique_ptr<Fbo> caller(Platform::get()->createFbo(16, 16));
    glBindFramebuffer(GL_FRAMEBUFFER, caller->framebuffer());
    glViewport(1, 2, 13, 11);
    glEnable(GL_SCISSOR_TEST);
    glScissor(3, 4, 5, 6);

    KeptPhoto kept;
    int runs = 0, level = 0;
    const auto drawPhoto = [&] {
        ++runs;
        glClearColor(float(level) / 255.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    for (const Step& step : steps) {
        ++level;
        runs = 0;
        kept.cover(kW, kH, step.x0, step.y0, step.x1, step.y1, drawPhoto);
        EXPECT_EQ(runs, step.runs) << "step " << level;
    }
    ASSERT_TRUE(kept.keeps(kW, kH));
    for (const Probe& probe : probes)
        EXPECT_EQ(levelAt(kept.target(), probe.x, probe.y), probe.level) << "at " << probe.x << ", " << probe.y;

    GLint framebuffer = 0, viewport[4] = {0, 0, 0, 0}, box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(GLuint(framebuffer), caller->framebuffer());
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 11);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[0], 3);
    EXPECT_EQ(box[3], 6);

    // Forgotten, a part is drawn again; a view of another size is kept anew.
    kept.forget();
    level = 9;
    runs = 0;
    kept.cover(kW, kH, 0, 0, 1, 1, drawPhoto);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(levelAt(kept.target(), 0, 0), 9);
    EXPECT_EQ(levelAt(kept.target(), 64, 0), 1) << "only the tile the part reached is drawn again";
    runs = 0;
    kept.cover(kW + 1, kH, 0, 0, 1, 1, drawPhoto);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(kept.keeps(kW + 1, kH));
    EXPECT_FALSE(kept.keeps(kW, kH));
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
