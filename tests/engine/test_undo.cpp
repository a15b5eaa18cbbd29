// The dirty-rectangle undo stack.
#include "gltest.h"
#include "undosystem.h"

#include <memory>

namespace {

// Paints a (2r+1)-square around (x, y) with value, as a stroke dab would, and reports it.
void dab(Fbo* target, UndoSystem& undo, int x, int y, int r, uint32_t value)
{
    // The lock box is the full square even when it runs past the target's edge; the loops below
    // clamp to the target, so a dab near or off the border writes only the pixels inside it.
    target->lockRect(x - r, y - r, 2 * r + 1, 2 * r + 1, false);
    RgbaImage view = target->referWithImage();
    for (int yy = std::max(y - r, 0); yy <= std::min(y + r, target->height() - 1); ++yy)
        for (int xx = std::max(x - r, 0); xx <= std::min(x + r, target->width() - 1); ++xx) view.at(xx, yy) = value;
    target->unlock();
    // Only the centre and radius are passed; the undo system works out its own box from them.
    undo.addDirtyArea(x, y, r);
}

std::vector<uint32_t> pattern(int w, int h)
{
    std::vector<uint32_t> words(size_t(w) * h);
    // Multiplying the index scatters the words so that a wrong restore shows as a mismatch, and
    // the OR sets the top byte of every word.
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u) | 0xff000000u;
    return words;
}

} // namespace

class Undo : public GLTest {
};

TEST_F(Undo, DirtyRectanglesFollowTheCircleBoxClippedToTheTarget)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(100, 100));
    struct Case {
        int x, y, r;
        int minX, minY, maxX, maxY;
    };
    // The box runs one pixel past the radius on each side and is then clipped: (5,5,3) gives 2-1=1
    // up to 8+1=9; (99,99,10) gives 88 up to 110, clipped to 100; x=-20 with r=5 gives -26 to -14,
    // both clipped to 0.
    const Case cases[] = {{5, 5, 3, 1, 1, 9, 9}, {99, 99, 10, 88, 88, 100, 100}, {-20, 50, 5, 0, 44, 0, 56}};
    for (const Case& c : cases) {
        UndoSystem undo;
        undo.reset(target.get(), false);
        undo.addDirtyArea(c.x, c.y, c.r);
        int minX, minY, maxX, maxY;
        undo.dirtyRect(minX, minY, maxX, maxY);
        EXPECT_EQ(minX, c.minX);
        EXPECT_EQ(minY, c.minY);
        EXPECT_EQ(maxX, c.maxX);
        EXPECT_EQ(maxY, c.maxY);
    }
}

TEST_F(Undo, PopRestoresExactlyAndKeepsTwelveSteps)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(64, 48));
    const std::vector<uint32_t> original = pattern(64, 48);
    writeTarget(target.get(), original);
    UndoSystem undo;
    undo.reset(target.get(), false);

    std::vector<std::vector<uint32_t>> states;   // state after each push
    for (int i = 0; i < 13; ++i) {
        dab(target.get(), undo, 5 + i * 4, 10 + i * 2, 3, 0xff000000u | uint32_t(i + 1));
        dab(target.get(), undo, 8 + i * 4, 12 + i * 2, 2, 0xff00ff00u | uint32_t(i + 1));
        undo.push(true);
        states.push_back(readTarget(target.get()));
    }
    // Thirteen pushes against a limit of twelve, so the oldest entry is dropped.
    EXPECT_EQ(undo.entryCount(), 12);

    // An empty dirty rectangle saves nothing.
    undo.push(true);
    EXPECT_EQ(undo.entryCount(), 12);

    // Twelve pops go from states[12] back to states[0]; the state before the first push was
    // dropped with the oldest entry and cannot be reached.
    for (int i = 11; i >= 0; --i) {
        ASSERT_TRUE(undo.canUndo());
        undo.pop();
        EXPECT_EQ(readTarget(target.get()), states[size_t(i)]) << "after popping to step " << i;
    }
    EXPECT_FALSE(undo.canUndo());
    undo.pop();   // nothing left: nothing happens
    EXPECT_EQ(readTarget(target.get()), states[0]);
}

TEST_F(Undo, HoldOriginalKeepsTheFullImageAndResetWithSameTargetKeepsEntries)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(32, 32));
    const std::vector<uint32_t> original = pattern(32, 32);
    writeTarget(target.get(), original);
    UndoSystem undo;
    // Holding the original keeps the whole starting image, so popping every entry reaches it even
    // after the 15 pushes have dropped the oldest three.
    undo.reset(target.get(), true);
    for (int i = 0; i < 15; ++i) {
        dab(target.get(), undo, 4 + i, 4 + i, 2, 0xff0000ffu + uint32_t(i));
        undo.push(true);
    }
    EXPECT_EQ(undo.entryCount(), 12);
    // A reset with the same target keeps the saved entries.
    undo.reset(target.get(), true);
    EXPECT_EQ(undo.entryCount(), 12);
    while (undo.canUndo()) undo.pop();
    EXPECT_EQ(readTarget(target.get()), original);
}

TEST_F(Undo, PushFromTargetSavesTheCurrentPixels)
{
    std::unique_ptr<Fbo> target(Platform::get()->createFbo(16, 16));
    writeTarget(target.get(), pattern(16, 16));
    UndoSystem undo;
    undo.reset(target.get(), false);
    dab(target.get(), undo, 8, 8, 2, 0xff123456u);
    const std::vector<uint32_t> painted = readTarget(target.get());
    // Pushing with false saves the pixels as they are now, so the pop after the next dab returns
    // exactly to them.
    undo.push(false);
    dab(target.get(), undo, 8, 8, 2, 0xff654321u);
    undo.pop();
    EXPECT_EQ(readTarget(target.get()), painted);
}
