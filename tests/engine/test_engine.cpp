// The engine object: creation, the view transform, drawing a photo with a look.
#include "gltest.h"
#include "linuxplatform.h"
#include "lutblender.h"
#include "mirovasystem.h"
#include "PhotoSideLimit.h"
#include "testoutput.h"
#include "tjson.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// Destroys the engine singleton when the guard leaves scope, so each test ends with no instance,
// even when an ASSERT returns early.
struct EngineGuard {
    ~EngineGuard() { MirovaSystem::destroyInstance(); }
};

// How a target (B, G, R, A) compares with an image (R, G, B, A), reading the target's rows
// bottom-up when flip is set (screen draws).
struct Comparison {
    double meanAbs = 0;   // mean absolute difference per channel, in levels
    // Mean of the signed differences, target minus image; near zero means no overall brightening
    // or darkening.
    double meanSigned = 0;
    // Largest absolute difference in any one channel of any pixel.
    int worst = 0;
    // Stays 99 when every compared channel matches exactly.
    double psnr = 0;      // dB
};

// Compares only the image's width and height from the target's top-left in memory, channel by
// channel for red, green and blue; alpha is never compared.
Comparison compare(Fbo* target, const RgbaImage& image, bool flip)
{
    const std::vector<uint32_t> words = readTarget(target);
    double sumAbs = 0, sumSigned = 0, sumSquares = 0;
    Comparison c;
    for (int y = 0; y < image.height(); ++y) {
        // With flip, image row y reads target row height-1-y; for a 120-row target, y 0 reads row
        // 119. The target's own height is used, not the image's.
        const int row = flip ? target->height() - 1 - y : y;
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t t = words[size_t(row) * target->width() + x];
            const uint32_t p = image.at(x, y);
            // The target's byte 2 is red against the image's byte 0, and byte 0 is blue against
            // byte 2; green is byte 1 in both.
            const int d[3] = {byteOf(t, 2) - byteOf(p, 0), byteOf(t, 1) - byteOf(p, 1), byteOf(t, 0) - byteOf(p, 2)};
            for (int k : d) {
                sumAbs += std::abs(k);
                sumSigned += k;
                sumSquares += double(k) * k;
                c.worst = std::max(c.worst, std::abs(k));
            }
        }
    }
    // Three channels per pixel: 160 x 120 gives 57600 samples.
    const double n = 3.0 * image.width() * image.height();
    c.meanAbs = sumAbs / n;
    c.meanSigned = sumSigned / n;
    // PSNR is 10 log10(255^2 / mean squared error); a mean squared error of 6.5 gives about 40 dB,
    // the bound expectFaithful uses. With no error at all, 99 stands in for the infinite ratio.
    c.psnr = sumSquares > 0 ? 10.0 * std::log10(255.0 * 255.0 / (sumSquares / n)) : 99.0;
    return c;
}

// The untouched engine reproduces the photo: the frequency split and the identity look
// lose at most a few levels here and there, with no shift.
void expectFaithful(const Comparison& c, const char* what)
{
    // 40 dB allows a mean squared error of about 6.5 levels squared.
    EXPECT_GE(c.psnr, 40.0) << what;
    // Under half a level of signed mean: no systematic shift of the whole photo.
    EXPECT_LT(std::fabs(c.meanSigned), 0.5) << what;
    // No single channel may be off by more than 8 levels.
    EXPECT_LE(c.worst, 8) << what;
}

void settle(MirovaSystem* engine)
{
    // Forty steps of 0.05 s give two seconds of engine time, so time-driven changes such as a
    // look's fade finish before the caller renders or checks.
    for (int i = 0; i < 40; ++i) engine->update(0.05f);
}

} // namespace

// Each TEST_F gets a guard member; members are destroyed before the GLTest base, so the engine
// goes before whatever the base tears down.
class Engine : public GLTest {
protected:
    EngineGuard guard;
};

// The engine reads its bundle (configuration, shaders, look tables) wherever the program
// was started, and leaves the working directory as it was: made and used for the first time
// in this process from a folder that holds no bundle, it draws the photo faithfully.
TEST(EngineBundle, ReadsTheBundleFromAnyWorkingDirectoryAndLeavesItThere)
{
    // Not a fixture test, so it keeps its own guard.
    EngineGuard guard;
    const std::filesystem::path start = std::filesystem::current_path();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/lumetta-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Resolving the path canonically lets the later comparison with current_path match even when
    // /tmp is reached through a link.
    const std::filesystem::path elsewhere = std::filesystem::canonical(pattern);
    std::filesystem::current_path(elsewhere);

    // Called only after changing directory, so the platform's first setup happens inside the
    // folder without a bundle.
    ensureGL();   // the platform's first use in this process
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->config(), nullptr) << "assets/main.conf is read from the bundle";
    // Arguments 0, 0 give a target of the photo's own size (checked as 160 x 120 elsewhere in this
    // file).
    std::unique_ptr<Fbo> final(engine->renderFinal(0, 0));
    ASSERT_NE(final, nullptr);
    // No flip: the final render's rows are stored in the photo's order, unlike a screen draw.
    expectFaithful(compare(final.get(), *photo, false), "final render from elsewhere");
    // The engine must not leave the working directory changed after reading its bundle.
    EXPECT_EQ(std::filesystem::current_path(), elsewhere);

    // The engine is destroyed before the directory is restored and the folder removed.
    MirovaSystem::destroyInstance();
    std::filesystem::current_path(start);
    std::filesystem::remove_all(elsewhere);
}

TEST_F(Engine, RefusesPhotosTooSmallOrTooLarge)
{
    // One past the largest side accepted.
    const int tooLarge = MirovaSystem::maxRenderSide() + 1;
    // 15 is one below the smallest side accepted (16, below); each limit is tried on each side
    // alone, plus an empty 0 x 0 photo.
    const int sizes[][2] = {{15, 100}, {100, 15}, {0, 0}, {tooLarge, 20}, {20, tooLarge}};
    for (const auto& s : sizes) {
        RgbaImage image(s[0], s[1]);
        // Opaque grey; only the size matters here.
        image.fill(0xff808080u);
        EXPECT_EQ(MirovaSystem::createInstance(image, nullptr), nullptr) << s[0] << "x" << s[1];
        // A refused photo leaves no instance behind when none existed.
        EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
    }
    // 16 x 16 is the smallest photo accepted.
    RgbaImage smallest(16, 16);
    smallest.fill(0xff808080u);
    EXPECT_NE(MirovaSystem::createInstance(smallest, nullptr), nullptr);
}

TEST_F(Engine, APhotoUploadedInBandsMakesTheEngineOneUploadedWholeMakes)
{
    // The engine built in steps from a photo it holds uploads it a band of rows a step:
    // its finished photo is byte for byte the one of an engine given the photo whole, and
    // it lets go of the photo once the last band is in.
    EngineGuard guard;
    auto photo = loadPortrait(160, 123);   // rows that do not split evenly into the bands
    ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
    // The reference: an engine given the whole photo at once.
    std::unique_ptr<RgbaImage> whole(MirovaSystem::getInstance()->renderFinalImage(0, 0));
    ASSERT_TRUE(whole);

    // The photo is copied row by row into a shared image, so its use count shows whether the
    // engine still holds it.
    auto held = std::make_shared<RgbaImage>(photo->width(), photo->height());
    for (int y = 0; y < photo->height(); ++y)
        std::memcpy(held->row(y), photo->row(y), size_t(photo->width()) * 4);
    // beginInstance returns an engine still to be built; it is built by buildStep and installed
    // separately.
    MirovaSystem* engine = MirovaSystem::beginInstance(std::shared_ptr<const RgbaImage>(held), nullptr);
    ASSERT_NE(engine, nullptr);
    // While building, the engine holds its own reference to the photo.
    EXPECT_GT(held.use_count(), 1);
    // buildStep returns true once the last band is in; the loop does nothing but step.
    while (!engine->buildStep()) {
    }
    // Back to one reference: the engine has released the photo.
    EXPECT_EQ(held.use_count(), 1);
    // Installed before rendering, as an engine made by createInstance is.
    MirovaSystem::installInstance(engine);
    std::unique_ptr<RgbaImage> banded(engine->renderFinalImage(0, 0));
    ASSERT_TRUE(banded);
    // Byte-for-byte row comparison; the first differing row is reported.
    for (int y = 0; y < whole->height(); ++y)
        ASSERT_EQ(std::memcmp(banded->row(y), whole->row(y), size_t(whole->width()) * 4), 0) << "row " << y;
}

TEST_F(Engine, RefusedPhotoKeepsTheEngineAndTheStoredSession)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    // The test expects the stored session at tempPath("rawstored.bin").
    ASSERT_TRUE(MirovaSystem::storeInstance());
    const std::string session = tempPath("rawstored.bin");
    const auto stored = std::filesystem::file_size(session);
    // One photo too small (8 x 8) and one a side too large.
    for (const auto& s : {std::pair<int, int>{8, 8}, {MirovaSystem::maxRenderSide() + 1, 20}}) {
        RgbaImage refused(s.first, s.second);
        refused.fill(0xff808080u);
        EXPECT_EQ(MirovaSystem::createInstance(refused, nullptr), nullptr);
        // The engine already installed stays the instance after a refusal.
        EXPECT_EQ(MirovaSystem::getInstance(), engine) << s.first << "x" << s.second;
        ASSERT_TRUE(std::filesystem::exists(session)) << s.first << "x" << s.second;
        // The same size: the stored session was neither deleted nor rewritten.
        EXPECT_EQ(std::filesystem::file_size(session), stored);
    }
}

TEST_F(Engine, CreationDeletesTheStoredSessionAndTellsTheListener)
{
    // Counts onInitialized calls; the other callbacks are overridden to do nothing.
    struct Recorder : MirovaSystem::Listener {
        int initialized = 0;
        void onInitialized() override { ++initialized; }
        void onRingColorPicked() override {}
        void onToolColorPicked() override {}
        void onVignetteMode(bool) override {}
    } recorder;
    const std::string session = tempPath("rawstored.bin");
    // A stale session file that creation must delete.
    FILE* f = std::fopen(session.c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);

    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, &recorder);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(MirovaSystem::getInstance(), engine);
    EXPECT_FALSE(std::filesystem::exists(session));
    EXPECT_EQ(recorder.initialized, 1);
    EXPECT_TRUE(engine->initialized());
    // No original texture at start; it is loaded only on request (see the before/after test).
    EXPECT_EQ(engine->originalTexture(), 0u);
    // A new engine starts on the identity look.
    EXPECT_STREQ(engine->mainLutPath(), "assets/luts/straight.binlut.bin");
    EXPECT_NE(engine->config(), nullptr);

    // A fresh reshape grid moves nothing.
    float dx, dy;
    // The photo's centre, 80, 60 of 160 x 120.
    engine->getTransformOffset(80, 60, dx, dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
}

TEST_F(Engine, DrawsThePhotoUnchangedWithTheIdentityLook)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    // True: the engine asks for a frame right after creation.
    EXPECT_TRUE(engine->update(0.016f));

    // An offscreen target stands in for the screen; the binding is saved before and restored after
    // the draw.
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(160, 120));
    view->saveBinding();
    view->bind(true);
    engine->draw(160, 120);
    view->restoreBinding();
    // Screen draws store rows bottom-up, so the comparison flips.
    expectFaithful(compare(view.get(), *photo, true), "screen draw");
    saveTargetPng(view.get(), "engine", "draw_identity", true);

    std::unique_ptr<Fbo> final(engine->renderFinal(0, 0));
    EXPECT_EQ(final->width(), 160);
    EXPECT_EQ(final->height(), 120);
    expectFaithful(compare(final.get(), *photo, false), "final render");

    // Nothing moves: the engine stops asking for frames.
    settle(engine);
    // After settling, update returns false: nothing left to animate.
    EXPECT_FALSE(engine->update(0.016f));
}

TEST_F(Engine, AWatermarkPlatformTilesItsMarkOverTheFinishedPhoto)
{
    // The cast assumes the tests run on LinuxPlatform.
    auto* platform = static_cast<LinuxPlatform*>(Platform::get());
    platform->setWatermark(true);
    // Turns the watermark off at scope exit, even after a failed assertion, so later tests draw
    // without it.
    struct Restore {
        LinuxPlatform* platform;
        ~Restore() { platform->setWatermark(false); }
    } restore{platform};

    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    // Texture id 0 means the watermark image did not load.
    ASSERT_NE(engine->watermarkTexture(), 0u) << "assets/watermark.png did not load";
    engine->update(0.016f);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(160, 120));
    view->saveBinding();
    view->bind(true);
    engine->draw(160, 120);
    view->restoreBinding();
    saveTargetPng(view.get(), "engine", "draw_watermark", true);

    // The mark only lightens (white at half strength), and only on part of the photo.
    const std::vector<uint32_t> words = readTarget(view.get());
    int marked = 0, darker = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            // Row 119-y: the screen draw is stored bottom-up.
            const uint32_t t = words[size_t(119 - y) * 160 + x];
            // Green only; byte 1 is green in both the target's and the photo's layout.
            const int d = byteOf(t, 1) - byteOf(photo->at(x, y), 1);
            // More than 20 levels brighter counts as marked; more than 8 darker counts as
            // darkened.
            if (d > 20) ++marked;
            if (d < -8) ++darker;
        }
    // Marked pixels must be more than a fiftieth (384) and fewer than half (9600) of the 19200.
    EXPECT_GT(marked, 160 * 120 / 50);
    EXPECT_LT(marked, 160 * 120 / 2);
    EXPECT_EQ(darker, 0);
}

TEST_F(Engine, LooksChangeThePhotoAndFailedLooksChangeNothing)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);

    // A look file that does not exist keeps the current look and starts no fade.
    engine->setMainLut("assets/luts/no-such-look.binlut.bin");
    EXPECT_STREQ(engine->mainLutPath(), "assets/luts/straight.binlut.bin");
    EXPECT_FALSE(engine->lutBlender()->isFading());

    // The configuration's "looks" object, whose children each name a table under "lut".
    TJSon* looks = engine->config() ? engine->config()->find("looks") : nullptr;
    ASSERT_NE(looks, nullptr);
    int count = 0;
    for (TJSon* look = looks->firstChild(); look; look = look->next()) {
        const char* path = look->getString("lut");
        ASSERT_NE(path, nullptr) << look->name();
        // The identity look is recognised by its path alone.
        const bool identity = std::string(path) == "assets/luts/straight.binlut.bin";
        engine->setMainLut(path);
        EXPECT_STREQ(engine->mainLutPath(), path);
        // Lets the fade to the new look finish before rendering.
        settle(engine);
        std::unique_ptr<Fbo> plain(engine->renderFinal(0, 0));
        const Comparison c = compare(plain.get(), *photo, false);
        // The identity look must reproduce the photo; any other look must move it by more than 3
        // levels on average.
        if (identity) expectFaithful(c, look->name());
        else EXPECT_GT(c.meanAbs, 3.0) << look->name();

        // Characters other than letters and digits become underscores, so the look's name can
        // serve as a file name.
        std::string name = look->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        saveTargetPng(plain.get(), "looks_engine", name);
        // The same look rendered again with a strong vignette.
        engine->setVignetteAmount(0.8f);
        std::unique_ptr<Fbo> vignetted(engine->renderFinal(0, 0));
        saveTargetPng(vignetted.get(), "looks_engine", name + "_vignette");
        // The vignette darkens the corners and leaves the centre.
        const std::vector<uint32_t> a = readTarget(plain.get()), b = readTarget(vignetted.get());
        // Word 0 is the target's first pixel, a corner; b + 2 < a + 1 holds only if the vignetted
        // corner is at least 2 levels darker.
        EXPECT_LT(byteOf(b[0], 1) + 2, byteOf(a[0], 1) + 1) << look->name();
        // Index 60 x 160 + 80 is pixel (80, 60), the centre; it may differ by at most 2 levels.
        EXPECT_NEAR(byteOf(b[60 * 160 + 80], 1), byteOf(a[60 * 160 + 80], 1), 2) << look->name();
        // Resets the vignette so the next look starts plain.
        engine->setVignetteAmount(0.0f);
        ++count;
    }
    EXPECT_GE(count, 9);   // the identity and at least eight looks
}

TEST_F(Engine, ViewFitsOnceAndPinchKeepsThePointUnderTheFingers)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(400, 400));
    view->saveBinding();
    view->bind(true);
    // Fit for 160 x 120 in 320 x 400: min(320/160, 400/120) = min(2, 3.33) = 2.
    engine->draw(320, 400);
    EXPECT_FLOAT_EQ(engine->viewScale(), 2.0f);
    // 400 x 400 would fit at 2.5, but the fit is made only once; the view width still follows the
    // draw.
    engine->draw(400, 400);
    EXPECT_FLOAT_EQ(engine->viewScale(), 2.0f);
    EXPECT_EQ(engine->viewWidth(), 400);
    view->restoreBinding();

    float px, py, vx, vy;
    // Records the image point under the fingers before the pinch.
    engine->viewToImage(150, 220, px, py);
    // A pinch of 0.5 from zoom 1 gives 1.5.
    engine->onPinch(150, 220, 0, 0, 0.5f);
    EXPECT_FLOAT_EQ(engine->zoom(), 1.5f);
    // Mapping the recorded point back lands on the same view position: the pinch keeps it under
    // the fingers.
    engine->imageToView(px, py, vx, vy);
    EXPECT_NEAR(vx, 150, 1e-3);
    EXPECT_NEAR(vy, 220, 1e-3);
    EXPECT_TRUE(engine->pinching());

    // Two large shrinking steps; the zoom goes no lower than 0.1.
    engine->onPinch(150, 220, 0, 0, -0.99f);
    engine->onPinch(150, 220, 0, 0, -0.99f);
    EXPECT_FLOAT_EQ(engine->zoom(), 0.1f);
    // The touch ending ends the pinch.
    engine->onTouchEnded(150, 220);
    EXPECT_FALSE(engine->pinching());
}

TEST_F(Engine, AResizedViewIsFittedAgainKeepingTheUsersZoom)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    // A refit before any draw does nothing; fitViewWidth stays -1 until the first draw fits.
    engine->refitView(400, 400);   // before the first draw: the first draw fits
    EXPECT_EQ(engine->fitViewWidth(), -1);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(640, 480));
    view->saveBinding();
    view->bind(true);
    // The first draw fits at 2, as min(320/160, 400/120).
    engine->draw(320, 400);
    EXPECT_FLOAT_EQ(engine->viewScale(), 2.0f);
    engine->onPinch(160, 200, 0, 0, 0.5f);
    engine->onTouchEnded(160, 200);
    EXPECT_FLOAT_EQ(engine->zoom(), 1.5f);
    // Cleared so the check below shows whether the refit asks for a redraw.
    engine->setNeedsRedraw(false);
    // Wider: the height limits the fit now; the zoom stays.
    engine->refitView(640, 240);
    engine->draw(640, 240);
    view->restoreBinding();
    EXPECT_EQ(engine->fitViewWidth(), 640);
    EXPECT_FLOAT_EQ(engine->viewScale(), 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(engine->zoom(), 1.5f);
    EXPECT_TRUE(engine->needsRedraw());
    engine->setNeedsRedraw(false);
    engine->refitView(640, 240);   // the same size: nothing to do
    // The unchanged size does not ask for a redraw.
    EXPECT_FALSE(engine->needsRedraw());
}

TEST_F(Engine, LooksAreListedOnceAndChosenByIndex)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    const std::vector<MirovaSystem::Look>& looks = engine->looks();
    ASSERT_GE(looks.size(), 9u);
    EXPECT_EQ(looks[0].name, "Original");
    EXPECT_EQ(looks[0].lutPath, "assets/luts/straight.binlut.bin");
    EXPECT_EQ(engine->currentLook(), 0);

    // Indices outside the list are refused and leave the current look unchanged.
    EXPECT_FALSE(engine->selectLook(-1));
    EXPECT_FALSE(engine->selectLook(int(looks.size())));
    EXPECT_EQ(engine->currentLook(), 0);
    ASSERT_TRUE(engine->selectLook(2));
    EXPECT_EQ(engine->currentLook(), 2);
    EXPECT_EQ(std::string(engine->mainLutPath()), looks[2].lutPath);
    // Choosing by index starts a fade, unlike a failed setMainLut.
    EXPECT_TRUE(engine->lutBlender()->isFading());
    settle(engine);

    // A thumbnail is the finished photo under that look, R, G, B, A; the same look through
    // its file gives the same pixels.
    EXPECT_EQ(engine->renderLookThumbnail(99, 20, 20), nullptr);
    EXPECT_EQ(engine->renderLookThumbnail(1, 0, 20), nullptr);
    std::unique_ptr<RgbaImage> thumb(engine->renderLookThumbnail(1, 32, 24));
    ASSERT_TRUE(thumb);
    ASSERT_EQ(thumb->width(), 32);
    ASSERT_EQ(thumb->height(), 24);
    // takeTargetImage turns the target from renderWithLut into an RGBA image of 32 x 24, to
    // compare bytewise with the thumbnail.
    std::unique_ptr<RgbaImage> byPath(MirovaSystem::takeTargetImage(engine->renderWithLut(32, 24, looks[1].lutPath.c_str()), 32, 24));
    ASSERT_TRUE(byPath);
    for (int y = 0; y < 24; ++y)
        ASSERT_EQ(std::memcmp(thumb->row(y), byPath->row(y), 32 * 4), 0) << y;
}

TEST_F(Engine, FinalImagesAreRgbaBytesOfTheTarget)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<Fbo> target(engine->renderFinal(0, 0));
    // The target's words are B, G, R, A; the image below is R, G, B, A.
    const std::vector<uint32_t> words = readTarget(target.get());
    std::unique_ptr<RgbaImage> image(engine->renderFinalImage(0, 0));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 160);
    ASSERT_EQ(image->height(), 120);
    // The first pixel, the centre (80, 60) and the last (159, 119); i % 160 and i / 160 give x and
    // y, with rows in the same order in both.
    for (int i : {0, 80 + 60 * 160, 159 + 119 * 160}) {
        const uint32_t t = words[size_t(i)], p = image->at(i % 160, i / 160);
        EXPECT_EQ(byteOf(t, 2), byteOf(p, 0)) << i;   // red
        EXPECT_EQ(byteOf(t, 1), byteOf(p, 1)) << i;
        EXPECT_EQ(byteOf(t, 0), byteOf(p, 2)) << i;   // blue
    }
    // Another size is drawn at that size.
    std::unique_ptr<RgbaImage> half(MirovaSystem::takeTargetImage(engine->renderFinal(0, 0), 80, 60));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 80);
    EXPECT_EQ(half->height(), 60);
    // A null target gives a null image.
    EXPECT_EQ(MirovaSystem::takeTargetImage(nullptr, 10, 10), nullptr);
    // The one limit, which the GL context gave: its texture and viewport limits.
    GLint textureLimit = 0;
    // The render side limit must be at least 2048, within the context's texture limit, and the
    // same as the one photoside reports.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
    EXPECT_GE(MirovaSystem::maxRenderSide(), 2048);
    EXPECT_LE(MirovaSystem::maxRenderSide(), int(textureLimit));
    EXPECT_EQ(MirovaSystem::maxRenderSide(), photoside::max());
    EXPECT_TRUE(photoside::found());
}

TEST_F(Engine, VignetteModeTapsMoveTheCentre)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(320, 240));
    view->saveBinding();
    view->bind(true);
    // One draw first, so the view transform exists before mapping image points to the view.
    engine->draw(320, 240);
    view->restoreBinding();
    engine->setVignetteMode(true);
    float vx, vy;
    // A tap on the image's top-left corner moves the centre to (0, 0); a tap on (160, 120) moves
    // it to (1, 1), so the centre is held in units of the photo's size.
    engine->imageToView(0, 0, vx, vy);
    engine->onTap(vx, vy);
    EXPECT_NEAR(engine->vignetteCenterTarget()[0], 0.0f, 1e-4f);
    EXPECT_NEAR(engine->vignetteCenterTarget()[1], 0.0f, 1e-4f);
    engine->imageToView(160, 120, vx, vy);
    engine->onTap(vx, vy);
    EXPECT_NEAR(engine->vignetteCenterTarget()[0], 1.0f, 1e-4f);
    EXPECT_NEAR(engine->vignetteCenterTarget()[1], 1.0f, 1e-4f);
}

TEST_F(Engine, BeforeAfterFadeReadsOnlyAWholeOriginalFile)
{
    auto photo = loadPortrait(160, 120);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    const std::string path = tempPath("original.bin");

    FILE* f = std::fopen(path.c_str(), "wb");
    // 4 bytes short of 160 x 120 x 4 = 76800; loadOriginal refuses a file of the wrong length.
    std::fwrite(photo->pixels(), 1, 160 * 120 * 4 - 4, f);
    std::fclose(f);
    engine->loadOriginal();
    EXPECT_EQ(engine->originalTexture(), 0u);

    f = std::fopen(path.c_str(), "wb");
    std::fwrite(photo->pixels(), 1, 160 * 120 * 4, f);
    std::fclose(f);
    // With a whole file, showing the original loads it on the next update.
    engine->setShowOriginal(true);
    engine->update(0.016f);   // loads the original
    EXPECT_NE(engine->originalTexture(), 0u);
    settle(engine);
    // Fade 0 with the original fully shown; 1 once hidden again, when its texture is released.
    EXPECT_EQ(engine->originalFade(), 0.0f);
    EXPECT_TRUE(engine->originalReached());
    engine->setShowOriginal(false);
    settle(engine);
    EXPECT_EQ(engine->originalFade(), 1.0f);
    EXPECT_EQ(engine->originalTexture(), 0u);
}

TEST(EngineFields, LookPathFieldIsBoundedAndTerminated)
{
    // A fixed field of LutPathSize bytes.
    char field[MirovaSystem::LutPathSize];
    std::string longPath(5000, 'a');
    // A 5000-character path is cut to the field's size minus one, leaving room for the terminator.
    copyPathField(field, sizeof field, longPath.c_str());
    EXPECT_EQ(std::strlen(field), sizeof field - 1);
    copyPathField(field, sizeof field, "assets/luts/warm.binlut.bin");
    EXPECT_STREQ(field, "assets/luts/warm.binlut.bin");
    EXPECT_EQ(field[sizeof field - 1], 0);

    float v[3];
    // Strength 0 gives 0.5, 3, 0 and strength 1 gives 1, 5, 1.
    vignetteForStrength(0.0f, v);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 3.0f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    vignetteForStrength(1.0f, v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 5.0f);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
}
