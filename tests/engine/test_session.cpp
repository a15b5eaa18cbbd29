// The session file: store, restore, and refusal of every damaged file.
#include "colormodifier.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "gltest.h"
#include "iedittool.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "sessionfiles.h"
#include "transformgrid.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <sys/mount.h>

namespace {

std::string sessionPath() { return tempPath("rawstored.bin"); }

int64_t recordBytes(const Fbo* target) { return 8 + int64_t(target->width()) * target->height() * 4; }

// Paints a little into several masks so that the stored layers are not all neutral.
void editSomething(MirovaSystem* engine)
{
    Fbo* composite = engine->pipe()->getComposite();
    const float w = float(engine->width()), h = float(engine->height());
    for (const char* name : {"hd2", "clarity", "col_brightness", "col_lut_whiten", "ld"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        mask->updateBackbuffer();
        mask->plot(composite, w * 0.4f, h * 0.5f, w * 0.2f, 0.6f, w, h);
        mask->releaseBackbuffer();
    }
    engine->pipe()->grid->moveTo(true, w * 0.5f, h * 0.5f, w * 0.3f, 1.0f, w * 0.05f, 0, w, h);
    engine->pipe()->grid->releaseBackup();
    // Painted behind the tool's back: tell every stage that its inputs changed.
    engine->pipe()->maskedBlur->setDirty();
    engine->pipe()->colorModifier->setDirty();
    engine->pipe()->hd2->setDirty();
    engine->pipe()->layersDirty = true;
    engine->setVignetteAmount(0.6f);
    engine->setMainLut("assets/luts/warm.binlut.bin");
    for (int i = 0; i < 20; ++i) engine->update(0.05f);
}

} // namespace

class Session : public GLTest {
protected:
    void TearDown() override
    {
        MirovaSystem::destroyInstance();
        std::remove(sessionPath().c_str());
        std::remove(tempPath("original.bin").c_str());
    }
};

TEST_F(Session, StoreRestoreStoreIsByteIdenticalAndRendersTheSame)
{
    auto photo = loadPortrait(240, 180);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    // The unedited photo beside the session, as the editor writes it: the restored engine
    // keeps its residual from it again.
    const auto* photoBytes = reinterpret_cast<const char*>(photo->pixels());
    writeWholeFile(tempPath("original.bin"), std::vector<char>(photoBytes, photoBytes + size_t(240) * 180 * 4));
    editSomething(engine);
    std::unique_ptr<Fbo> before(engine->renderFinal(0, 0));
    const std::vector<uint32_t> beforePixels = readTarget(before.get());

    ASSERT_TRUE(MirovaSystem::storeInstance());
    EXPECT_TRUE(MirovaSystem::hasStoredInstance());
    EXPECT_FALSE(std::filesystem::exists(sessionPath() + ".partial"));
    const std::vector<char> first = readWholeFile(sessionPath());
    MirovaSystem::destroyInstance();

    struct Listener : MirovaSystem::Listener {
        int initialized = 0;
        void onInitialized() override { ++initialized; }
        void onRingColorPicked() override {}
        void onToolColorPicked() override {}
        void onVignetteMode(bool) override {}
    } listener;
    ASSERT_TRUE(MirovaSystem::restoreInstance(&listener));
    engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(listener.initialized, 1);
    EXPECT_EQ(engine->width(), 240);
    EXPECT_FLOAT_EQ(engine->vignetteStrength(), 0.6f);
    EXPECT_STREQ(engine->mainLutPath(), "assets/luts/warm.binlut.bin");
    // The vignette eases in from nothing; the look fades in from the straight table.
    EXPECT_EQ(engine->vignetteCurrent()[2], 0.0f);
    for (int i = 0; i < 20; ++i) engine->update(0.05f);

    std::unique_ptr<Fbo> after(engine->renderFinal(0, 0));
    const std::vector<uint32_t> afterPixels = readTarget(after.get());
    int worst = 0;
    for (size_t i = 0; i < beforePixels.size(); ++i)
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(byteOf(beforePixels[i], k) - byteOf(afterPixels[i], k)));
    EXPECT_LE(worst, 1);
    saveTargetPng(after.get(), "session", "restored");

    ASSERT_TRUE(MirovaSystem::storeInstance());
    EXPECT_EQ(readWholeFile(sessionPath()), first);
}

TEST_F(Session, FileSizeFollowsTheLayout)
{
    RgbaImage photo(1000, 750);
    photo.fill(0xff6080a0u);
    MirovaSystem* engine = MirovaSystem::createInstance(photo, nullptr);
    ASSERT_NE(engine, nullptr);
    engine->setVignetteAmount(0.5f);   // an edit: the flag says "stored" (-1)
    ASSERT_TRUE(MirovaSystem::storeInstance());
    FaceEditPipe* pipe = engine->pipe();
    ColorModifier* colors = pipe->colorModifier;
    EXPECT_EQ(pipe->hd1->width(), 1000);
    EXPECT_EQ(pipe->ld->width(), 300);
    EXPECT_EQ(pipe->ld->height(), 225);
    const int64_t expected = 12 + recordBytes(pipe->hd1) + recordBytes(pipe->hd2->source) +
                             recordBytes(pipe->hd2->mask->renderTarget()) + recordBytes(pipe->ld) +
                             recordBytes(pipe->maskedBlur->mask->renderTarget()) +
                             recordBytes(pipe->clarityMask->renderTarget()) +
                             recordBytes(pipe->glitterMask->renderTarget()) + 8 +
                             recordBytes(colors->brightnessMask->renderTarget()) +
                             recordBytes(colors->saturationMask->renderTarget()) +
                             recordBytes(colors->colorFixMask->renderTarget()) +
                             recordBytes(colors->whitenMask->renderTarget()) +
                             recordBytes(colors->colorCanvas->renderTarget()) +
                             recordBytes(colors->hueSatCanvas->renderTarget()) + recordBytes(pipe->grid->target) + 4 +
                             3000;
    EXPECT_EQ(int64_t(std::filesystem::file_size(sessionPath())), expected);
    const std::vector<char> bytes = readWholeFile(sessionPath());
    int32_t header[3];
    std::memcpy(header, bytes.data(), 12);
    EXPECT_EQ(header[0], -1);
    EXPECT_EQ(header[1], 1000);
    EXPECT_EQ(header[2], 750);
}

TEST_F(Session, DamagedFilesAreRefusedAndRemoved)
{
    auto photo = loadPortrait(64, 48);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(MirovaSystem::storeInstance());
    const std::vector<char> good = readWholeFile(sessionPath());
    MirovaSystem::destroyInstance();

    auto expectRefused = [&](const std::vector<char>& bytes, const std::string& what) {
        writeWholeFile(sessionPath(), bytes);
        EXPECT_FALSE(MirovaSystem::restoreInstance(nullptr)) << what;
        EXPECT_EQ(MirovaSystem::getInstance(), nullptr) << what;
        EXPECT_FALSE(std::filesystem::exists(sessionPath())) << what;
    };
    // Cut at sixteen evenly spaced lengths (the first ones inside the header).
    for (int i = 1; i <= 16; ++i) {
        const size_t length = good.size() * size_t(i) / 17;
        if (length < 4) continue;
        expectRefused(std::vector<char>(good.begin(), good.begin() + long(length)), "cut at " + std::to_string(length));
    }
    auto patched = [&](size_t offset, int32_t value) {
        std::vector<char> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    expectRefused(patched(4, 15), "width below 16");
    expectRefused(patched(8, MirovaSystem::maxRenderSide() + 1), "height above the largest side");
    expectRefused(patched(4, 65), "width not the stored layers'");
    expectRefused(patched(0, 7), "unknown flag");
    expectRefused(patched(12, 63), "first record's width");
    expectRefused(patched(16, 1 << 20), "first record's height");
    std::vector<char> longer = good;
    longer.push_back(0);
    expectRefused(longer, "trailing bytes");

    // A file that says nothing is stored is kept and reported as such.
    writeWholeFile(sessionPath(), {0, 0, 0, 0});
    EXPECT_FALSE(MirovaSystem::hasStoredInstance());
    EXPECT_FALSE(MirovaSystem::restoreInstance(nullptr));
    writeWholeFile(sessionPath(), {1, 2});
    EXPECT_FALSE(MirovaSystem::hasStoredInstance());
    EXPECT_FALSE(MirovaSystem::restoreInstance(nullptr));

    // The good file still restores.
    writeWholeFile(sessionPath(), good);
    EXPECT_TRUE(MirovaSystem::restoreInstance(nullptr));
}

TEST_F(Session, CreatingAnEngineDiscardsTheStoredSession)
{
    auto photo = loadPortrait(64, 48);
    ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
    ASSERT_TRUE(MirovaSystem::storeInstance());
    ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
    EXPECT_FALSE(std::filesystem::exists(sessionPath()));
}

// The stored file says whether it holds an edit: a photo only opened and looked at (zoomed,
// dragged without a tool) is stored, restorable, but not an edit worth offering.
TEST_F(Session, TheStoredFileSaysWhetherItHoldsAnEdit)
{
    auto photo = loadPortrait(160, 120);
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(320, 240));
    const auto drawOnce = [&](MirovaSystem* engine) {
        view->saveBinding();
        view->bind(true);
        engine->draw(320, 240);
        view->restoreBinding();
    };
    const auto drag = [](MirovaSystem* engine) {
        for (int i = 0; i <= 6; ++i) engine->touchController().handleTouch(1, true, 100.0f + 12 * i, 120);
        engine->touchController().handleTouch(1, false, 172, 120);
    };
    const struct {
        const char* name;
        std::function<void(MirovaSystem*)> act;
        bool edited;
    } cases[] = {
        {"opened only", [](MirovaSystem*) {}, false},
        {"zoomed and dragged without a tool",
         [&](MirovaSystem* e) {
             ASSERT_TRUE(e->activeTool()->setControlMode("none"));
             e->onPinch(160, 120, 10, 0, 0.5f);
             drag(e);
         },
         false},
        {"a stroke of a tool", [&](MirovaSystem* e) { ASSERT_TRUE(e->activeTool()->setControlMode("Smooth")); drag(e); }, true},
        {"a tap of a tool", [](MirovaSystem* e) { ASSERT_TRUE(e->activeTool()->setControlMode("Spot heal")); e->onTap(160, 120); }, true},
        {"a look", [](MirovaSystem* e) { ASSERT_TRUE(e->selectLook(0)); }, true},
        {"the vignette", [](MirovaSystem* e) { e->setVignetteAmount(0.3f); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
        ASSERT_NE(engine, nullptr);
        drawOnce(engine);
        c.act(engine);
        engine->update(0.05f);
        EXPECT_EQ(engine->edited(), c.edited);
        // Whoever keeps the session sees each edit in the count.
        EXPECT_EQ(engine->editCount() > 0, c.edited);
        ASSERT_TRUE(MirovaSystem::storeInstance());
        EXPECT_TRUE(sessionfiles::hasStoredSession());
        EXPECT_EQ(sessionfiles::hasStoredEdit(), c.edited);
        // Restored and stored again, the file says the same.
        MirovaSystem::destroyInstance();
        ASSERT_TRUE(MirovaSystem::restoreInstance(nullptr));
        EXPECT_EQ(MirovaSystem::getInstance()->edited(), c.edited);
        ASSERT_TRUE(MirovaSystem::storeInstance());
        EXPECT_EQ(sessionfiles::hasStoredEdit(), c.edited);
    }
}

// A photo as long as the largest side on either axis (a strip, so that the test stays
// light): built, rendered whole with the photo's own pixels, edited, stored, restored to the
// same render, and its unedited pixels read back from "original.bin".
TEST_F(Session, APhotoAsLongAsTheLargestSideIsEditedStoredAndRestored)
{
    const int longest = MirovaSystem::maxRenderSide();
    ASSERT_GE(longest, 8192);
    for (const auto& [w, h] : {std::pair<int, int>{longest, 256}, {256, longest}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Gradients along both axes and rings of 23 pixels: a pixel out of place shows.
        RgbaImage photo(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int ring = int(40 * std::sin(std::hypot(x - w / 2.0, y - h / 2.0) * (2 * M_PI / 23)));
                const uint32_t r = uint32_t(100 + ring + 100 * x / w), g = uint32_t(100 + ring + 100 * y / h);
                photo.at(x, y) = 0xff000000u | (uint32_t(120 + ring) << 16) | (g << 8) | r;
            }
        MirovaSystem* engine = MirovaSystem::createInstance(photo, nullptr);
        ASSERT_NE(engine, nullptr);
        const auto* photoBytes = reinterpret_cast<const char*>(photo.pixels());
        writeWholeFile(tempPath("original.bin"), std::vector<char>(photoBytes, photoBytes + size_t(w) * h * 4));

        // Unedited, the finished photo is the photo (R, G, B, A as it went in).
        std::unique_ptr<RgbaImage> unedited(engine->renderFinalImage(0, 0));
        ASSERT_TRUE(unedited);
        ASSERT_EQ(unedited->width(), w);
        ASSERT_EQ(unedited->height(), h);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(byteOf(unedited->at(x, y), k) - byteOf(photo.at(x, y), k)));
        EXPECT_LE(worst, 2) << "the unedited photo through the engine";

        editSomething(engine);
        std::unique_ptr<Fbo> before(engine->renderFinal(0, 0));
        const std::vector<uint32_t> beforePixels = readTarget(before.get());
        before.reset();
        ASSERT_TRUE(MirovaSystem::storeInstance());
        MirovaSystem::destroyInstance();
        ASSERT_TRUE(MirovaSystem::restoreInstance(nullptr));
        engine = MirovaSystem::getInstance();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->width(), w);
        EXPECT_EQ(engine->height(), h);
        for (int i = 0; i < 20; ++i) engine->update(0.05f);
        std::unique_ptr<Fbo> after(engine->renderFinal(0, 0));
        const std::vector<uint32_t> afterPixels = readTarget(after.get());
        ASSERT_EQ(afterPixels.size(), beforePixels.size());
        worst = 0;
        for (size_t i = 0; i < beforePixels.size(); ++i)
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(byteOf(beforePixels[i], k) - byteOf(afterPixels[i], k)));
        EXPECT_LE(worst, 1) << "restored";
        if (w > h) {
            // The middle 2048 columns of the edited photo, restored (the target's B, G, R, A
            // words as R, G, B, A).
            RgbaImage cut(2048, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 2048; ++x) {
                    const uint32_t v = afterPixels[size_t(y) * w + size_t(w / 2 - 1024 + x)];
                    cut.at(x, y) = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
                }
            saveImagePng(cut, "session", "longest-side-restored");
        }

        engine->loadOriginal();
        EXPECT_NE(engine->originalTexture(), 0u) << "original.bin of a photo this long is read";
        MirovaSystem::destroyInstance();
    }
}

// A session read on the GL thread is written on another: an older read never replaces a
// newer one put in place, and a write that fails on a full or read-only disk keeps the
// previous session whole, leaves nothing beside it and says why.
TEST_F(Session, AnOlderReadNeverReplacesANewerAndAFailedWriteKeepsThePrevious)
{
    auto photo = loadPortrait(64, 48);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    const auto readNow = [](float vignette, std::vector<uint8_t>* bytes, uint64_t* serial) {
        MirovaSystem::getInstance()->setVignetteAmount(vignette);
        ASSERT_TRUE(MirovaSystem::captureInstance(bytes, serial));
    };
    const auto stored = [] {
        std::ifstream in(sessionPath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<uint8_t> older, newer;
    uint64_t olderSerial = 0, newerSerial = 0;
    readNow(0.3f, &older, &olderSerial);
    readNow(0.7f, &newer, &newerSerial);
    ASSERT_NE(older, newer);
    EXPECT_EQ(sessionfiles::writeStoredSession(newer, newerSerial), 0);
    EXPECT_EQ(sessionfiles::writeStoredSession(older, olderSerial), 0);
    EXPECT_EQ(stored(), newer);

    // A disk of its own over the session folder, full and then read-only (as root only).
    const std::string folder = std::filesystem::path(sessionPath()).parent_path().string();
    const std::string options = "size=" + std::to_string(newer.size() * 3 + 65536) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "a disk cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{folder};
    readNow(0.4f, &newer, &newerSerial);
    ASSERT_EQ(sessionfiles::writeStoredSession(newer, newerSerial), 0);
    const std::vector<uint8_t> kept = stored();
    {
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::vector<char> block(65536, 'x');
        while (filler.write(block.data(), block.size())) {}
    }
    std::vector<uint8_t> later;
    uint64_t laterSerial = 0;
    readNow(0.9f, &later, &laterSerial);
    EXPECT_EQ(sessionfiles::writeStoredSession(later, laterSerial), ENOSPC);
    EXPECT_EQ(stored(), kept);
    EXPECT_FALSE(std::filesystem::exists(sessionPath() + ".partial"));

    std::filesystem::remove(folder + "/filler");
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(sessionfiles::writeStoredSession(later, laterSerial), EROFS);
    EXPECT_EQ(stored(), kept);

    // Writable again: the session kept in memory is written as it was read.
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, options.c_str()), 0);
    EXPECT_EQ(sessionfiles::writeStoredSession(later, laterSerial), 0);
    EXPECT_EQ(stored(), later);
}
