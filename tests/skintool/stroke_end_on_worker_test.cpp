// A stroke's end whose CPU work runs on the engine's worker (a spot heal's search for its
// source, the lips' outline), and a reset that reads the unedited photo in steps, as the
// editor has them: the same pixels as when the work is done at once, whatever comes while
// the result is pending (a new stroke or click, an undo, a reset, the session's store,
// closing the photo), with no edit lost or made twice.
#include "skintest.h"

#include "faceeditpipe.h"
#include "fbo.h"
#include "maskedcolor.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "skintool.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;
using Path = std::vector<std::pair<float, float>>;

// The shared portrait's lips at 512 (as the lip colour quality test strokes them).
const Path kUpperLip = {{210, 141}, {224, 139}, {238, 141}};
const Path kLowerLip = {{212, 152}, {224, 154}, {237, 152}};
// Two spots on the cheeks and the chin for the heal.
const std::pair<float, float> kSpots[] = {{190, 175}, {262, 178}, {226, 190}};

class StrokeEndOnWorker : public SkinToolTest {
protected:
    // An engine on the portrait, with the work in steps (and on the worker) or at once, the
    // view zoomed on the mouth and the tool chosen (Lip color with a swatch, or Spot heal).
    void open(bool steps, const char* mode, int side = 512)
    {
        ASSERT_TRUE(startPortrait(side, side));
        engine->setWorkInSteps(steps);
        float vx, vy;
        engine->imageToView(224 * float(side) / 512, 160 * float(side) / 512, vx, vy);
        const float from = 0.1f * float(engine->viewWidth());
        pinch(engine, vx, vy, from, from * 2.0f);
        frame(10);
        ASSERT_TRUE(tool()->setControlMode(mode));
        frame(10);
        if (std::string(mode) == "Lip color") {
            tapSwatch(engine, 8);
            frame(2);
        }
    }

public:
    // The person's actions.
    void undo() { engine->undo(); }
    // As the answer to "Reset to original?".
    void reset() { engine->restoreOriginal(false); }
    void stroke(const Path& photoPoints) { Finger(engine).strokeThroughPhoto(photoPoints, 12); }
    void click(std::pair<float, float> spot)
    {
        float vx, vy;
        const float k = float(engine->width()) / 512;   // the spots are given at 512
        engine->imageToView(spot.first * k, spot.second * k, vx, vy);
        Finger(engine).tap(vx, vy);
    }
protected:
    // Everything left done (the worker's result applied, the photo recombined).
    void settle()
    {
        while (!engine->workStep()) {
        }
        frame();
    }
    // The photo's bands and the finished render.
    Words bands() const
    {
        Words all = readTarget(engine->pipe()->hd1);
        for (Fbo* band : {engine->pipe()->hd2->source, engine->pipe()->ld, engine->pipe()->residual}) {
            if (!band) continue;
            const Words b = readTarget(band);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
    // What an action leaves: the finished photo, the bands and the stored session.
    struct Edit {
        Words photo, bands;
        std::vector<uint8_t> session;
    };
    Edit edit() const
    {
        Edit now{rendered(), bands(), {}};
        uint64_t serial = 0;
        EXPECT_TRUE(MirovaSystem::captureInstance(&now.session, &serial));
        return now;
    }
    // The edit as it is now against `expected`, byte for byte.
    void expectEdit(const Edit& expected) const
    {
        const Edit now = edit();
        EXPECT_EQ(now.photo, expected.photo) << "the finished photo, byte for byte";
        EXPECT_EQ(now.bands, expected.bands) << "the bands, byte for byte";
        EXPECT_EQ(now.session, expected.session) << "the stored session";
    }
};

struct Case {
    const char* name;
    const char* mode;
    // The person's actions, one after the other with no wait between them.
    std::function<void(StrokeEndOnWorker&)> act;
};

} // namespace

TEST_F(StrokeEndOnWorker, EveryActionWhileAResultIsPendingEndsAsWhenTheWorkIsDoneAtOnce)
{
    const Case cases[] = {
        {"lip stroke", "Lip color", [](StrokeEndOnWorker& t) { t.stroke(kUpperLip); }},
        {"lip stroke then another", "Lip color",
         [](StrokeEndOnWorker& t) {
             t.stroke(kUpperLip);
             t.stroke(kLowerLip);
         }},
        {"lip stroke undone at once, then another", "Lip color",
         [](StrokeEndOnWorker& t) {
             t.stroke(kUpperLip);
             t.undo();
             t.stroke(kLowerLip);
         }},
        {"lip stroke, then a reset at once", "Lip color",
         [](StrokeEndOnWorker& t) {
             t.stroke(kUpperLip);
             t.stroke(kLowerLip);
             t.reset();
         }},
        {"reset, then a lip stroke at once", "Lip color",
         [](StrokeEndOnWorker& t) {
             t.stroke(kUpperLip);
             t.reset();
             t.stroke(kLowerLip);
         }},
        {"two heals", "Spot heal",
         [](StrokeEndOnWorker& t) {
             t.click(kSpots[0]);
             t.click(kSpots[1]);
         }},
        {"heal, heal undone at once, heal", "Spot heal",
         [](StrokeEndOnWorker& t) {
             t.click(kSpots[0]);
             t.click(kSpots[1]);
             t.undo();
             t.click(kSpots[2]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(false, c.mode);
        const Words before = rendered();
        c.act(*this);
        frame();
        const Edit atOnce = edit();
        if (std::string(c.name).find("then a reset") == std::string::npos)
            EXPECT_NE(atOnce.photo, before) << "the case changes the photo";
        TearDown();

        open(true, c.mode);
        const uint64_t editsBefore = engine->editCount();
        c.act(*this);
        EXPECT_TRUE(engine->hasWork()) << "the last stroke's end is on the worker, or the reset reads the file";
        EXPECT_FALSE(engine->settled());
        EXPECT_TRUE(engine->canUndo()) << "the pending stroke can be undone";
        frame();   // the screen goes on meanwhile
        settle();
        EXPECT_FALSE(tool()->workPending());
        EXPECT_TRUE(engine->settled());
        EXPECT_GT(engine->editCount(), editsBefore);
        expectEdit(atOnce);
        {
            const Words onWorker = rendered();
            RgbaImage picture(512, 512);
            std::copy(onWorker.begin(), onWorker.end(), picture.pixels());
            std::string name = std::string("stroke-end-on-worker-") + c.name;
            std::replace_if(name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == ','; }, '-');
            saveImagePng(picture, "skintool", name);
        }
        TearDown();
    }
}

// The session stored while a stroke's result is pending (as the editor stores it when the
// photo is closed) holds the stroke; closing the photo with a result pending is safe.
TEST_F(StrokeEndOnWorker, TheSessionStoredOrThePhotoClosedWhileAResultIsPendingLosesNothing)
{
    for (const char* mode : {"Lip color", "Spot heal"}) {
        SCOPED_TRACE(mode);
        const bool lips = std::string(mode) == "Lip color";
        open(false, mode);
        lips ? stroke(kUpperLip) : click(kSpots[0]);
        std::vector<uint8_t> atOnce, pending;
        uint64_t serial = 0;
        ASSERT_TRUE(MirovaSystem::captureInstance(&atOnce, &serial));
        TearDown();

        open(true, mode);
        lips ? stroke(kUpperLip) : click(kSpots[0]);
        ASSERT_TRUE(tool()->workPending());
        ASSERT_TRUE(MirovaSystem::captureInstance(&pending, &serial));
        EXPECT_FALSE(tool()->workPending());
        EXPECT_EQ(pending, atOnce);

        lips ? stroke(kLowerLip) : click(kSpots[1]);
        ASSERT_TRUE(tool()->workPending());
        TearDown();   // the engine goes with the search under way
    }
}

// The photo closed right after the stroke or click whose end went to the worker, again and
// again, so that the engine goes with the work still queued in some rounds and running in
// others: nothing of the engine is touched once it is gone (run under a sanitizer, this is
// the check), and the next engine's worker does its work as the first one did.
TEST_F(StrokeEndOnWorker, ThePhotoClosedAgainAndAgainWithWorkPendingLeavesNothingRunning)
{
    constexpr int kRounds = 4;
    for (const char* mode : {"Spot heal", "Lip color"}) {
        SCOPED_TRACE(mode);
        const bool lips = std::string(mode) == "Lip color";
        for (int round = 0; round < kRounds; ++round) {
            open(true, mode);
            lips ? stroke(kUpperLip) : click(kSpots[round % 3]);
            ASSERT_TRUE(tool()->workPending()) << "round " << round;
            TearDown();
        }
        // The next photo's stroke end is done on a new worker and applied.
        open(true, mode);
        const Words before = rendered();
        lips ? stroke(kUpperLip) : click(kSpots[0]);
        settle();
        EXPECT_FALSE(tool()->workPending());
        EXPECT_NE(rendered(), before);
        TearDown();
    }
}

namespace {

// The edit as the person can see or keep it: the finished photo, the bands and the session.
struct EditState {
    Words photo, bands;
    std::vector<uint8_t> session;
    bool operator==(const EditState& o) const { return photo == o.photo && bands == o.bands && session == o.session; }
};

struct UndoCase {
    const char* name;
    // h0, h1: a click on that spot; u: undo. One after the other, each settled.
    std::vector<std::string> actions;
};

} // namespace

// A spot heal records the area it changes before it changes it (no snapshot of the bands is
// taken): each undo brings back the photo, every band and the stored session exactly as they
// were before the heal it undoes, the same with the work at once or in steps on the worker.
TEST_F(StrokeEndOnWorker, EachUndoOfAHealBringsBackTheEditAsItWasByteForByte)
{
    const UndoCase cases[] = {
        {"a heal undone", {"h0", "u"}},
        {"two heals undone one by one", {"h0", "h1", "u", "u"}},
        {"heal, undo, heal, undo", {"h1", "u", "h0", "u"}},
        {"the same spot healed twice, both undone", {"h0", "h0", "u", "h1", "u", "u"}},
        {"heals between undos", {"h0", "h1", "u", "h1", "h0", "u", "u"}},
    };
    for (const UndoCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EditState> finals;
        for (const bool steps : {false, true}) {
            SCOPED_TRACE(steps ? "in steps" : "at once");
            open(steps, "Spot heal");
            auto state = [this] {
                settle();
                EditState s;
                s.photo = rendered();
                s.bands = bands();
                uint64_t serial = 0;
                EXPECT_TRUE(MirovaSystem::captureInstance(&s.session, &serial));
                // Its first word says whether the photo was ever changed, which no undo takes back.
                s.session.erase(s.session.begin(), s.session.begin() + 4);
                return s;
            };
            // What each undo comes back to: the state before the newest heal that changed the edit.
            std::vector<EditState> history = {state()};
            int healsSeen = 0;
            for (const std::string& action : c.actions) {
                SCOPED_TRACE(action);
                if (action == "u") {
                    ASSERT_GT(history.size(), 1u) << "the case undoes no more than it healed";
                    undo();
                    history.pop_back();
                    const EditState now = state();
                    EXPECT_EQ(now.photo, history.back().photo) << "the finished photo as before the heal undone";
                    EXPECT_EQ(now.bands, history.back().bands) << "the bands as before the heal undone";
                    EXPECT_EQ(now.session, history.back().session) << "the stored session as before the heal undone";
                    continue;
                }
                click(kSpots[action[1] - '0']);
                EditState after = state();
                if (!(after == history.back())) {
                    history.push_back(std::move(after));
                    ++healsSeen;
                }
            }
            EXPECT_GT(healsSeen, 0) << "the case heals something";
            finals.push_back(state());
            TearDown();
        }
        EXPECT_TRUE(finals[0] == finals[1]) << "the same edit at once and in steps";
    }
}

namespace {

struct ReadCase {
    const char* name;
    // What comes while the heal's part of the photo is being read, a band of it read.
    std::function<void(StrokeEndOnWorker&)> act;
};

} // namespace

// On a photo whose heal reads its part of the photo in several bands, whatever comes between
// two of them (nothing, an undo, another click, the session's store) ends as when the heal
// was done at once.
TEST_F(StrokeEndOnWorker, AHealWhoseReadingIsUnderWayEndsAsWhenDoneAtOnce)
{
    constexpr int kSide = 3072;
    const ReadCase cases[] = {
        {"nothing", [](StrokeEndOnWorker&) {}},
        {"an undo", [](StrokeEndOnWorker& t) { t.undo(); }},
        {"another click", [](StrokeEndOnWorker& t) { t.click(kSpots[1]); }},
        {"the session stored", [](StrokeEndOnWorker&) {
             std::vector<uint8_t> bytes;
             uint64_t serial = 0;
             EXPECT_TRUE(MirovaSystem::captureInstance(&bytes, &serial));
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(false, "Spot heal", kSide);
        ASSERT_TRUE(engine->setBrushScale("Spot heal", 1.0f));
        const Words before = rendered();
        click(kSpots[0]);
        EXPECT_NE(rendered(), before) << "the click heals";
        c.act(*this);
        frame();
        const Edit atOnce = edit();
        TearDown();

        open(true, "Spot heal", kSide);
        ASSERT_TRUE(engine->setBrushScale("Spot heal", 1.0f));
        click(kSpots[0]);
        ASSERT_TRUE(tool()->pendingStepDue());
        EXPECT_FALSE(engine->workStep());
        EXPECT_TRUE(engine->stepDrewNothing()) << "a band read, nothing drawn";
        ASSERT_TRUE(tool()->pendingStepDue()) << "more than one band to read";
        c.act(*this);
        settle();
        expectEdit(atOnce);
        TearDown();
    }
}

// An undo recombines the photo only where the stacks write back: each stroke undone leaves the
// finished photo, the bands and the stored session as they were before it, byte for byte,
// with the work at once or in steps.
TEST_F(StrokeEndOnWorker, AStrokeUndoneLeavesThePhotoAsBeforeItByteForByte)
{
    const Path across = {{200, 150}, {224, 170}, {250, 150}};
    for (const char* mode : {"Clean", "Smooth", "Clarity", "Teeth", "Lip color", "Move"}) {
        SCOPED_TRACE(mode);
        for (const bool steps : {false, true}) {
            SCOPED_TRACE(steps ? "in steps" : "at once");
            open(steps, mode);
            settle();
            const Words photo = rendered(), before = bands();
            stroke(across);
            settle();
            const Words once = rendered();
            EXPECT_NE(once, photo) << "the stroke changes the photo";
            stroke(kLowerLip);
            settle();
            undo();
            settle();
            EXPECT_EQ(rendered(), once) << "the second stroke undone";
            undo();
            settle();
            EXPECT_EQ(rendered(), photo) << "both undone";
            EXPECT_EQ(bands(), before);
            TearDown();
        }
    }
}
