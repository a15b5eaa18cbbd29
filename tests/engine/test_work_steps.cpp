// What follows a change of the photo done in steps, as the editor does it between its
// events: the screen keeps the photo as it was until the last step, then shows exactly what
// an engine that does the work at once shows. And a heal stroke that says why it did not heal.
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "gltest.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "colormodifier.h"
#include "mirovasystem.h"
#include "sessionfiles.h"
#include "skintool.h"
#include "textureahead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct EngineGuard {
    ~EngineGuard() { MirovaSystem::destroyInstance(); }
};

std::vector<uint32_t> drawView(MirovaSystem* engine, int vw, int vh)
{
    engine->update(0.016f);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(vw, vh));
    view->saveBinding();
    view->bind(true);
    engine->draw(vw, vh);
    view->restoreBinding();
    return readTarget(view.get());
}

void saveView(const std::vector<uint32_t>& words, int vw, int vh, const std::string& name)
{
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(vw, vh));
    writeTarget(view.get(), words);
    saveTargetPng(view.get(), "engine", name, true);
}

// Paints the middle band's mask, the clarity mask (drawn by the finishing) and the glitter
// over a box of the photo, and says what changed as a stroke's end does: that box, or
// (everywhere) anything anywhere, as an undo does.
void paintChange(MirovaSystem* engine, bool everywhere)
{
    FaceEditPipe* pipe = engine->pipe();
    const float w = float(engine->width()), h = float(engine->height());
    for (int i = 0; i < 6; ++i) {
        const float x = w * (0.35f + 0.05f * float(i)), y = h * 0.45f;
        pipe->hd2->mask->plot(pipe->ld, x, y, 60.0f, 0.6f, w, h);
        pipe->clarityMask->plot(pipe->ld, x, y + 80.0f, 50.0f, 0.4f, w, h);
        pipe->glitterMask->plot(pipe->ld, x, y - 80.0f, 40.0f, 0.8f, w, h);
    }
    // As a stroke's end lets the masks' copies from before it go.
    pipe->hd2->mask->releaseBackbuffer();
    pipe->clarityMask->releaseBackbuffer();
    pipe->glitterMask->releaseBackbuffer();
    pipe->hd2->setDirty();
    pipe->maskedBlur->setDirty();
    pipe->colorModifier->setDirty();
    pipe->layersDirty = true;
    pipe->glitterDirty = true;
    if (everywhere)
        pipe->markChangedEverywhere();
    else
        pipe->markChangedArea(w * 0.3f, h * 0.45f - 150.0f, w * 0.65f + 70.0f, h * 0.45f + 150.0f);
}

// An engine for the photo without the colour swatches (their column animates on its own)
// and without a tool chosen (a tool's overlay shows its mask fading out after a change).
MirovaSystem* openEngine(const RgbaImage& photo, MirovaSystem::Listener* listener = nullptr)
{
    MirovaSystem* engine = MirovaSystem::createInstance(photo, listener);
    if (engine) {
        engine->colorPicker().visible = false;
        engine->colorPicker().visibility = 0.0f;
        engine->skinTool()->setControlModeIndex(-1);
    }
    return engine;
}

struct HealListener : MirovaSystem::Listener {
    int dragged = 0;
    void onInitialized() override {}
    void onRingColorPicked() override {}
    void onToolColorPicked() override {}
    void onVignetteMode(bool) override {}
    void onHealDragged() override { ++dragged; }
};

// The texels of a w x h texture (R, G, B, A words), read through a framebuffer of its own.
std::vector<uint32_t> readTexture(GLuint texture, int w, int h)
{
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint32_t> words(size_t(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    glDeleteFramebuffers(1, &framebuffer);
    return words;
}

// Writes the photo where the engine reads the original from when it resets.
bool writeOriginalCache(const RgbaImage& photo)
{
    FILE* file = std::fopen(sessionfiles::originalCachePath().c_str(), "wb");
    if (!file) return false;
    const size_t texels = size_t(photo.width()) * photo.height();
    const bool written = std::fwrite(photo.pixels(), 4, texels, file) == texels;
    return std::fclose(file) == 0 && written;
}

} // namespace

class WorkSteps : public GLTest {
protected:
    EngineGuard guard;
};

// A photo of 2048 x 1536 in a
// view of a quarter of its size (the screen reads smaller copies, which follow in a step of
// their own); a change over an area and one said to be anywhere.
TEST_F(WorkSteps, TheScreenHoldsThePhotoUntilTheLastStepThenShowsWhatWorkAtOnceShows)
{
    const int w = 2048, h = 1536, vw = 512, vh = 384;
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    ASSERT_TRUE(photo);
    for (const bool everywhere : {false, true}) {
        const std::string name = everywhere ? "everywhere" : "area";
        SCOPED_TRACE(name);
        // Both engines draw the same frames, so that every animation is where the other's is.
        MirovaSystem* stepped = openEngine(*photo);
        ASSERT_NE(stepped, nullptr);
        stepped->setWorkInSteps(true);
        const std::vector<uint32_t> before = drawView(stepped, vw, vh);
        paintChange(stepped, everywhere);
        const std::vector<uint32_t> held = drawView(stepped, vw, vh);
        EXPECT_EQ(held, before) << "the screen keeps the photo as it was";
        EXPECT_TRUE(stepped->hasWork());
        EXPECT_FALSE(stepped->settled());
        int steps = 0;
        while (!stepped->workStep()) {
            if (++steps == 2) {
                EXPECT_EQ(drawView(stepped, vw, vh), before) << "a frame between the steps";
            }
        }
        EXPECT_GE(steps, 4);   // the low band's two stages, the passes over the photo, the screen's copies
        EXPECT_FALSE(stepped->hasWork());
        const std::vector<uint32_t> after = drawView(stepped, vw, vh);
        EXPECT_TRUE(stepped->settled());
        const std::vector<uint32_t> steppedComposite = readTarget(stepped->pipe()->composite);
        saveView(held, vw, vh, "work_steps_" + name + "_held");
        saveView(after, vw, vh, "work_steps_" + name + "_after");

        MirovaSystem* atOnce = openEngine(*photo);
        ASSERT_NE(atOnce, nullptr);
        EXPECT_EQ(drawView(atOnce, vw, vh), before);
        paintChange(atOnce, everywhere);
        drawView(atOnce, vw, vh);
        drawView(atOnce, vw, vh);
        const std::vector<uint32_t> expected = drawView(atOnce, vw, vh);
        EXPECT_FALSE(atOnce->hasWork());
        EXPECT_NE(expected, before);
        EXPECT_EQ(after, expected) << "the screen after the steps";
        EXPECT_EQ(steppedComposite, readTarget(atOnce->pipe()->composite)) << "the composite, byte for byte";
        MirovaSystem::destroyInstance();
    }
}

// The passes over the photo in bands of rows, as small as a step may make them: the same
// bytes as one pass each.
TEST_F(WorkSteps, TheCompositeRecombinedInSmallBandsIsTheOneRecombinedAtOnce)
{
    const int w = 2048, h = 1536;
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    ASSERT_TRUE(photo);
    for (const bool everywhere : {false, true}) {
        SCOPED_TRACE(everywhere ? "everywhere" : "area");
        MirovaSystem* engine = openEngine(*photo);
        ASSERT_NE(engine, nullptr);
        FaceEditPipe* pipe = engine->pipe();
        pipe->getComposite();
        paintChange(engine, everywhere);
        int steps = 0;
        while (!pipe->recomposeStep(1 << 18)) ++steps;
        EXPECT_GE(steps, everywhere ? 12 : 4);   // 128 rows a band
        const std::vector<uint32_t> banded = readTarget(pipe->composite);

        engine = openEngine(*photo);
        ASSERT_NE(engine, nullptr);
        engine->pipe()->getComposite();
        paintChange(engine, everywhere);
        EXPECT_EQ(banded, readTarget(engine->pipe()->getComposite()));
        MirovaSystem::destroyInstance();
    }
}

// A change over a narrow column of the photo (a stroke's or a heal's area), recombined in
// small steps: the same bytes as the whole photo recombined afresh. With the middle band's mask alone the colour stage has nothing
// painted and starts from a new intermediate target, drawn only around the area; with the
// clarity mask too the finishing draws the whole area, in place of the plain combiner.
TEST_F(WorkSteps, ANarrowAreaRecombinedInStepsIsThePhotoRecombinedWhole)
{
    const int w = 2048, h = 1536;
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    ASSERT_TRUE(photo);
    struct Case {
        const char* name;
        bool finishing;
    };
    for (const Case& c : {Case{"the middle band's mask", false}, Case{"with the clarity mask", true}}) {
        SCOPED_TRACE(c.name);
        const auto change = [&c](MirovaSystem* engine, bool everywhere) {
            FaceEditPipe* pipe = engine->pipe();
            const float pw = float(engine->width()), ph = float(engine->height());
            for (int i = 0; i < 5; ++i) {
                const float x = pw * 0.5f, y = ph * (0.3f + 0.1f * float(i));
                pipe->hd2->mask->plot(pipe->ld, x, y, 40.0f, 0.7f, pw, ph);
                if (c.finishing) pipe->clarityMask->plot(pipe->ld, x, y, 30.0f, 0.5f, pw, ph);
            }
            pipe->hd2->mask->releaseBackbuffer();
            pipe->clarityMask->releaseBackbuffer();
            pipe->hd2->setDirty();
            pipe->layersDirty = true;
            if (everywhere)
                pipe->markChangedEverywhere();
            else
                pipe->markChangedArea(pw * 0.5f - 50.0f, ph * 0.3f - 50.0f, pw * 0.5f + 50.0f, ph * 0.7f + 50.0f);
        };
        MirovaSystem* engine = openEngine(*photo);
        ASSERT_NE(engine, nullptr);
        FaceEditPipe* pipe = engine->pipe();
        pipe->getComposite();
        EXPECT_EQ(pipe->colorModifier->intermediate, nullptr) << "nothing painted: no intermediate kept";
        change(engine, false);
        int steps = 0;
        while (!pipe->recomposeStep(1 << 18)) ++steps;
        // Some 720 rows in bands of 128, a pass or two (the combiner's left out where the
        // finishing draws the whole area).
        EXPECT_GE(steps, 8);
        EXPECT_LE(steps, c.finishing ? 12 : 11);
        const std::vector<uint32_t> stepped = readTarget(pipe->composite);
        saveTargetPng(pipe->composite, "engine", std::string("narrow_area_in_steps_") + (c.finishing ? "finishing" : "plain"));

        engine = openEngine(*photo);
        ASSERT_NE(engine, nullptr);
        engine->pipe()->getComposite();
        change(engine, true);
        EXPECT_EQ(stepped, readTarget(engine->pipe()->getComposite())) << "the composite, byte for byte";
        MirovaSystem::destroyInstance();
    }
}

// At rest, with no tool chosen, the engine lets the composite go and the screen shows the
// photo from its kept copy, unchanged; made again in steps (ahead of a tool), at once (a
// render) or with a change made meanwhile (clarity painted apart from the first change, so
// that the finishing's area spans both), the composite is byte for byte the one of an engine
// that never let it go.
TEST_F(WorkSteps, ACompositeLetGoAtRestIsMadeAgainByteForByte)
{
    const int w = 2048, h = 1536, vw = 512, vh = 384;
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    ASSERT_TRUE(photo);
    const auto paintApart = [](MirovaSystem* engine) {
        FaceEditPipe* pipe = engine->pipe();
        const float pw = float(engine->width()), ph = float(engine->height());
        pipe->hd2->mask->plot(pipe->ld, pw * 0.2f, ph * 0.8f, 40.0f, 0.7f, pw, ph);
        pipe->clarityMask->plot(pipe->ld, pw * 0.2f, ph * 0.8f, 30.0f, 0.5f, pw, ph);
        pipe->hd2->mask->releaseBackbuffer();
        pipe->clarityMask->releaseBackbuffer();
        pipe->hd2->setDirty();
        pipe->layersDirty = true;
        pipe->markChangedArea(pw * 0.2f - 50.0f, ph * 0.8f - 50.0f, pw * 0.2f + 50.0f, ph * 0.8f + 50.0f);
    };
    // The composites of an engine that keeps it: after the first change, after the second.
    MirovaSystem* kept = openEngine(*photo);
    ASSERT_NE(kept, nullptr);
    kept->pipe()->getComposite();
    paintChange(kept, false);
    const std::vector<uint32_t> first = readTarget(kept->pipe()->getComposite());
    paintApart(kept);
    const std::vector<uint32_t> second = readTarget(kept->pipe()->getComposite());
    EXPECT_NE(first, second);

    MirovaSystem* engine = openEngine(*photo);
    ASSERT_NE(engine, nullptr);
    engine->setWorkInSteps(true);
    FaceEditPipe* pipe = engine->pipe();
    drawView(engine, vw, vh);
    paintChange(engine, false);
    drawView(engine, vw, vh);
    while (!engine->workStep()) {
    }
    const std::vector<uint32_t> shown = drawView(engine, vw, vh);
    const auto letGo = [&] {
        ASSERT_TRUE(engine->letCompositeGoAtRest());
        EXPECT_TRUE(pipe->composite->isReleased());
        EXPECT_TRUE(engine->settled());
        EXPECT_FALSE(engine->hasWork());
        EXPECT_EQ(drawView(engine, vw, vh), shown) << "the screen shows the kept copy";
        EXPECT_FALSE(engine->hasWork()) << "a frame at rest makes nothing again";
    };
    letGo();
    saveView(drawView(engine, vw, vh), vw, vh, "composite_let_go_screen");

    engine->prepareComposite();
    EXPECT_TRUE(engine->hasWork());
    int steps = 0;
    while (!engine->workStep()) ++steps;
    EXPECT_GE(steps, 2);
    EXPECT_FALSE(pipe->compositeLetGo());
    EXPECT_EQ(readTarget(pipe->composite), first) << "made again in steps";
    EXPECT_EQ(drawView(engine, vw, vh), shown);

    letGo();
    EXPECT_EQ(readTarget(pipe->getComposite()), first) << "made again at once";

    letGo();
    paintApart(engine);
    drawView(engine, vw, vh);
    EXPECT_TRUE(engine->hasWork());
    while (!engine->workStep()) {
    }
    EXPECT_TRUE(engine->settled());
    EXPECT_EQ(readTarget(pipe->composite), second) << "made again with a change made meanwhile";
    saveTargetPng(pipe->composite, "engine", "composite_let_go_made_again");
    MirovaSystem::destroyInstance();
}

// Back to the unedited photo (the editor's reset) in steps: the original's texture made on a
// thread of its own and filled from its file a band a step, the bands made again from it
// without waiting for them, then the photo recombined in steps; the screen holds the edit
// until then and ends as an engine that resets at once shows it, at sizes whose halves and
// fifths do not divide.
TEST_F(WorkSteps, AResetInStepsEndsWhereAResetAtOnceEnds)
{
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{2048, 1536}, Case{1001, 667}, Case{517, 1283}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const int w = c.w, h = c.h, vw = std::max(w / 4, 64), vh = std::max(h / 4, 64);
        std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
        ASSERT_TRUE(photo);
        ASSERT_TRUE(writeOriginalCache(*photo));
        MirovaSystem* stepped = openEngine(*photo);
        ASSERT_NE(stepped, nullptr);
        stepped->setWorkInSteps(true);
        drawView(stepped, vw, vh);
        paintChange(stepped, false);
        while (!stepped->workStep()) {
        }
        const std::vector<uint32_t> edited = drawView(stepped, vw, vh);
        stepped->restoreOriginal(false);
        EXPECT_TRUE(stepped->hasWork());
        EXPECT_EQ(drawView(stepped, vw, vh), edited) << "the screen holds the edit";
        int steps = 0;
        bool originalRead = false;
        while (!stepped->workStep()) {
            ++steps;
            if (!originalRead && stepped->originalTexture()) {
                // The texture made ahead holds the file's bytes, whole.
                originalRead = true;
                const std::vector<uint32_t> original = readTexture(stepped->originalTexture(), w, h);
                EXPECT_TRUE(std::memcmp(original.data(), photo->pixels(), original.size() * 4) == 0)
                    << "the unedited photo's texture";
            }
        }
        EXPECT_TRUE(originalRead);
        EXPECT_GE(steps, 3);   // the recombination
        drawView(stepped, vw, vh);
        EXPECT_EQ(stepped->originalTexture(), 0u) << "the unedited photo let go once the bands are made";
        const std::vector<uint32_t> reset = drawView(stepped, vw, vh);
        const std::vector<uint32_t> steppedComposite = readTarget(stepped->pipe()->composite);
        const std::vector<uint32_t> steppedFine = readTarget(stepped->pipe()->hd1);
        const std::vector<uint32_t> steppedMiddle = readTarget(stepped->pipe()->hd2->source);
        const std::vector<uint32_t> steppedLow = readTarget(stepped->pipe()->ld);

        MirovaSystem* atOnce = openEngine(*photo);
        ASSERT_NE(atOnce, nullptr);
        drawView(atOnce, vw, vh);
        paintChange(atOnce, false);
        drawView(atOnce, vw, vh);
        atOnce->restoreOriginal(false);
        drawView(atOnce, vw, vh);
        drawView(atOnce, vw, vh);
        EXPECT_EQ(reset, drawView(atOnce, vw, vh));
        EXPECT_EQ(steppedComposite, readTarget(atOnce->pipe()->composite));
        EXPECT_EQ(steppedFine, readTarget(atOnce->pipe()->hd1));
        EXPECT_EQ(steppedMiddle, readTarget(atOnce->pipe()->hd2->source));
        EXPECT_EQ(steppedLow, readTarget(atOnce->pipe()->ld));
        if (w == 2048) {
            saveView(reset, vw, vh, "reset_in_steps");
            saveTargetPng(stepped->pipe()->composite, "engine", "reset_composite");
            saveTargetPng(stepped->pipe()->hd2->source, "engine", "reset_middle");
        }
        MirovaSystem::destroyInstance();
        std::remove(sessionfiles::originalCachePath().c_str());
    }
}

// A reset while Smooth's first recombination is under way (reading the low band that the
// reset makes again): the reset ends where a reset at once ends.
TEST_F(WorkSteps, AResetDuringARecombinationInStepsEndsWhereAResetAtOnceEnds)
{
    const int w = 1001, h = 667, vw = 250, vh = 166;
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    ASSERT_TRUE(photo);
    ASSERT_TRUE(writeOriginalCache(*photo));
    const auto paintSmooth = [](MirovaSystem* engine) {
        FaceEditPipe* pipe = engine->pipe();
        const float pw = float(engine->width()), ph = float(engine->height());
        for (int i = 0; i < 5; ++i)
            pipe->maskedBlur->mask->plot(pipe->ld, pw * (0.3f + 0.05f * float(i)), ph * 0.5f, 40.0f, 0.7f, pw, ph);
        pipe->maskedBlur->mask->releaseBackbuffer();
        pipe->maskedBlur->setDirty();
        pipe->markChangedArea(pw * 0.3f - 40.0f, ph * 0.5f - 40.0f, pw * 0.5f + 40.0f, ph * 0.5f + 40.0f);
    };
    for (const bool keepMasks : {true, false}) {
        SCOPED_TRACE(keepMasks ? "masks kept" : "masks cleared");
        MirovaSystem* stepped = openEngine(*photo);
        ASSERT_NE(stepped, nullptr);
        stepped->setWorkInSteps(true);
        drawView(stepped, vw, vh);
        paintSmooth(stepped);
        drawView(stepped, vw, vh);   // the recombination begins
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(stepped->workStep()) << "the recombination under way";
        stepped->restoreOriginal(keepMasks);
        while (!stepped->workStep()) {
        }
        drawView(stepped, vw, vh);
        const std::vector<uint32_t> reset = drawView(stepped, vw, vh);
        const std::vector<uint32_t> composite = readTarget(stepped->pipe()->composite);

        MirovaSystem* atOnce = openEngine(*photo);
        ASSERT_NE(atOnce, nullptr);
        drawView(atOnce, vw, vh);
        paintSmooth(atOnce);
        drawView(atOnce, vw, vh);
        atOnce->restoreOriginal(keepMasks);
        drawView(atOnce, vw, vh);
        drawView(atOnce, vw, vh);
        EXPECT_EQ(reset, drawView(atOnce, vw, vh)) << "the screen";
        EXPECT_EQ(composite, readTarget(atOnce->pipe()->composite)) << "the composite";
        MirovaSystem::destroyInstance();
    }
    std::remove(sessionfiles::originalCachePath().c_str());
}

// A photo-size texture made on a thread of its own and handed over: the worker's (the
// display hands textures over here), every texel as uploaded, at sizes that are no power of
// two; asked for and let go untaken, nothing is left behind.
TEST_F(WorkSteps, ATextureMadeAheadHoldsWhatIsUploadedIntoIt)
{
    for (const auto& size : {std::pair<int, int>{1001, 667}, {33, 19}, {2048, 1536}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<uint32_t> words(size_t(w) * h);
        for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u);
        TextureAhead ahead(w, h);
        const GLuint texture = ahead.take();
        ASSERT_NE(texture, 0u);
        EXPECT_TRUE(ahead.madeAhead());
        EXPECT_EQ(ahead.take(), 0u) << "taken once";
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
        EXPECT_EQ(readTexture(texture, w, h), words);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &texture);
        TextureAhead untaken(w, h);
    }
}

// The bands made again from a photo (a reset) in bands of rows as small as a step may make
// them: the same bytes as made at once, at sizes whose halves and fifths do not divide.
TEST_F(WorkSteps, BandsRebuiltInSmallBandsOfRowsAreTheOnesRebuiltAtOnce)
{
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{1001, 667}, Case{517, 1283}, Case{33, 19}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        std::unique_ptr<RgbaImage> photo = loadPortrait(c.w, c.h);
        ASSERT_TRUE(photo);
        MirovaSystem* engine = openEngine(*photo);
        ASSERT_NE(engine, nullptr);
        FaceEditPipe* pipe = engine->pipe();
        // Another picture to rebuild from: the photo's colours turned, with a ramp over it.
        std::vector<uint32_t> words(size_t(c.w) * c.h);
        const auto* pixels = reinterpret_cast<const uint8_t*>(photo->pixels());
        for (size_t i = 0; i < words.size(); ++i) {
            const uint8_t* p = pixels + 4 * i;
            words[i] = bytes4(p[1], (p[2] + int(i % size_t(c.w))) & 255, p[0], 255);
        }
        std::unique_ptr<Fbo> source(Platform::get()->createFbo(c.w, c.h));
        writeTarget(source.get(), words);

        pipe->beginRebuild(c.w, c.h, source->texture());
        int steps = 0;
        while (!pipe->rebuildStep(1 << 8)) ++steps;   // 16 rows a band
        EXPECT_GE(steps, (c.h + 15) / 16 + 4) << "the fine band alone is drawn in bands of 16 rows";
        const std::vector<uint32_t> fine = readTarget(pipe->hd1);
        const std::vector<uint32_t> middle = readTarget(pipe->hd2->source);
        const std::vector<uint32_t> low = readTarget(pipe->ld);
        if (c.w == 1001) {
            saveTargetPng(pipe->hd1, "engine", "rebuilt_in_bands_fine");
            saveTargetPng(pipe->ld, "engine", "rebuilt_in_bands_low");
        }

        pipe->rebuild(c.w, c.h, source->texture());
        EXPECT_EQ(fine, readTarget(pipe->hd1)) << "the fine band";
        EXPECT_EQ(middle, readTarget(pipe->hd2->source)) << "the middle band";
        EXPECT_EQ(low, readTarget(pipe->ld)) << "the low band";
        MirovaSystem::destroyInstance();
    }
}

// A heal mends the spot under the brush: a stroke dragged farther than the brush reaches
// heals nothing and tells the listener (the editor says to click the spot); a click, or a
// stroke that stays within the brush, heals as before.
TEST_F(WorkSteps, AHealStrokeDraggedAwayHealsNothingAndSaysSo)
{
    const int w = 640, h = 480;
    std::unique_ptr<RgbaImage> photo = loadPortrait(w, h);
    ASSERT_TRUE(photo);
    HealListener listener;
    MirovaSystem* engine = openEngine(*photo, &listener);
    ASSERT_NE(engine, nullptr);
    SkinTool* tool = engine->skinTool();
    ASSERT_TRUE(tool->setControlMode("Spot heal"));
    const std::vector<uint32_t> untouched = readTarget(engine->pipe()->getComposite());

    const float r = 20.0f, y = 260.0f;   // the stroke's radius before the mode's size multiplier
    for (int i = 0; i <= 12; ++i) tool->onStroke(200.0f + 10.0f * float(i), y, r);
    tool->onStrokeEnd();
    EXPECT_EQ(listener.dragged, 1);
    EXPECT_LE(tool->healTimer, 0.0f) << "no heal indicator";
    EXPECT_EQ(readTarget(engine->pipe()->getComposite()), untouched);

    for (int i = 0; i <= 3; ++i) tool->onStroke(320.0f + 1.0f * float(i), y, r);
    tool->onStrokeEnd();
    EXPECT_EQ(listener.dragged, 1);
    EXPECT_GT(tool->healTimer, 0.0f) << "a stroke within the brush heals";

    tool->onTap(330.0f, 200.0f, r);
    tool->onStrokeEnd();
    EXPECT_EQ(listener.dragged, 1);
    EXPECT_GT(tool->healTimer, 0.0f);
}
