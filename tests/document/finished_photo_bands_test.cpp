// The finished photo as the album's writer reads it, a band at a time from a worker while this
// (the GUI) thread serves the engine's steps: the bands are the finished photo (within a level);
// an edit that changes before the writer is done is saved again as it is then; and quitting
// while a writer waits for this thread ends the save instead of waiting for ever. Once the
// application quits no save reads again in the process, so this file is linked last.
#include "FinishedPhotoBands.h"
#include "PhotoDocument.h"

#include "gltest.h"
#include "skintest.h"

#include "kit/Dispatch.h"
#include "mirovasystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Every row of the pixels, read on the calling thread (R, G, B, A premultiplied); null when a
// band could not be had.
QImage readWhole(const FinishedPhotoFile::Pixels& pixels)
{
    QImage whole(pixels.size, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < pixels.size.height(); y += pixels.bandRows) {
        QImage band;
        if (!pixels.read(y, std::min(pixels.bandRows, pixels.size.height() - y), &band)) return QImage();
        for (int i = 0; i < band.height(); ++i)
            std::memcpy(whole.scanLine(y + i), band.constScanLine(i), size_t(whole.bytesPerLine()));
    }
    return whole;
}

void serveUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

class FinishedPhotoBandsTest : public GLTest {
protected:
    void TearDown() override { MirovaSystem::destroyInstance(); }

    // An engine for a photo of w x h, installed by the document as the editor's is.
    void openIn(PhotoDocument& document, int w, int h)
    {
        photo = skinPhoto(w, h);
        MirovaSystem* made = MirovaSystem::beginInstance(*photo, nullptr);
        ASSERT_NE(made, nullptr);
        while (!made->buildStep()) {
        }
        document.adoptEngine(made);
    }

    std::unique_ptr<RgbaImage> photo;
};

TEST_F(FinishedPhotoBandsTest, TheBandsAreTheFinishedPhotoAndAChangedEditIsSavedAgain)
{
    PhotoDocument document;
    // Several bands, the last one short.
    openIn(document, 1100, 2500);
    ASSERT_GT(2500, 2 * MirovaSystem::finalBandRows(1100, 2500));
    MirovaSystem* engine = document.engine();
    ASSERT_NE(engine, nullptr);
    engine->setVignetteAmount(0.5f);

    std::mutex mutex;
    std::vector<QImage> read;   // what each call of the saver read
    std::atomic<bool> changeBeforeReading{false};
    document.setAlbumSaver([&](const FinishedPhotoFile::Pixels& pixels, const QString&, const QVariantMap&,
                               std::function<void(const QUrl&, const QString&)> done) {
        const bool change = changeBeforeReading.exchange(false);
        if (change) engine->setVignetteAmount(0.8f);   // here, on the GUI thread, before any band is read
        kit::dispatchBackground(kit::QueuePriority::High, [&, pixels, done] {
            const QImage whole = readWhole(pixels);
            {
                std::lock_guard<std::mutex> lock(mutex);
                read.push_back(whole);
            }
            done(whole.isNull() ? QUrl() : QUrl("file:///saved.jpg"), whole.isNull() ? "unread" : QString());
        });
    });
    struct Answer {
        bool called = false, saved = false;
    };
    for (bool change : {false, true}) {
        SCOPED_TRACE(change ? "the edit changed" : "the edit as it was");
        {
            std::lock_guard<std::mutex> lock(mutex);
            read.clear();
        }
        changeBeforeReading = change;
        Answer answer;
        document.saveToAlbum([&answer](bool saved, const QUrl&) { answer = {true, saved}; });
        serveUntil([&answer] { return answer.called; });
        ASSERT_TRUE(answer.called);
        EXPECT_TRUE(answer.saved);
        std::lock_guard<std::mutex> lock(mutex);
        // A changed edit: the first read gave up, the second read the photo as it is now.
        ASSERT_EQ(read.size(), change ? 2u : 1u);
        if (change) EXPECT_TRUE(read[0].isNull());
        const QImage finished = document.renderImage(QSizeF(1100, 2500));
        ASSERT_EQ(finished.size(), read.back().size());
        // Within a level, and byte for byte but for a few values in a million (a band is
        // interpolated from its own first row).
        size_t differing = 0;
        int worst = 0;
        for (int y = 0; y < finished.height(); ++y)
            for (int x = 0; x < finished.bytesPerLine(); ++x) {
                const int d = std::abs(int(finished.constScanLine(y)[x]) - int(read.back().constScanLine(y)[x]));
                differing += d != 0;
                worst = std::max(worst, d);
            }
        EXPECT_LE(worst, 1);
        EXPECT_LE(differing, size_t(finished.sizeInBytes()) / 100000) << "values a level off";
    }
}

TEST_F(FinishedPhotoBandsTest, QuittingWhileAWriterWaitsEndsTheSaveWithoutWaitingForTheGuiThread)
{
    PhotoDocument document;
    openIn(document, 40, 30);
    std::atomic<bool> quitting{false}, gaveUp{false};
    document.setAlbumSaver([&](const FinishedPhotoFile::Pixels& pixels, const QString&, const QVariantMap&,
                               std::function<void(const QUrl&, const QString&)> done) {
        kit::dispatchBackground(kit::QueuePriority::High, [&, pixels, done] {
            while (!quitting.load()) std::this_thread::yield();
            gaveUp = readWhole(pixels).isNull();
            done(QUrl(), "stopped");
        });
    });
    bool answered = false, saved = true;
    document.saveToAlbum([&](bool ok, const QUrl&) {
        answered = true;
        saved = ok;
    });
    // As the program quits: the workers are waited for, and this thread serves nothing.
    FinishedPhotoBands::stopAll();
    quitting = true;
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000)) << "the writer waited for this thread";
    EXPECT_TRUE(gaveUp.load());
    serveUntil([&answered] { return answered; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(saved);
}
