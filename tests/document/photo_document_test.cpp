// The opened photo's document: only the engine it installed is stored and destroyed through
// it; its layered document is the export's own, rendered with its engine, with the progress
// told to whoever asked as it is posted; what it refuses it says; and a save or an export
// started while the photo is still recombined after a stroke waits for the screen's steps.
#include "export_support.h"

#include "PhotoDocument.h"

#include "gltest.h"
#include "qimage_png.h"
#include "skintest.h"

#include "kit/Dispatch.h"
#include "mirovasystem.h"
#include "sessionfiles.h"
#include "skintool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// A colour profile without its creation date (header bytes 24 to 35).
psdtest::Bytes undated(psdtest::Bytes profile)
{
    if (profile.size() >= 36) std::fill(profile.begin() + 24, profile.begin() + 36, 0);
    return profile;
}

// Runs the event loop until done is set (the export hops here for every render).
void serveUntil(const std::atomic<bool>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done.load() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The engine's work after a change, driven as the editor's screen drives it: a step a turn of
// the event loop once the document asks for the steps.
struct StepDriver {
    MirovaSystem* engine = nullptr;
    int steps = 0;
    bool running = false;
    void run()
    {
        if (running) return;
        running = true;
        next();
    }
    void next()
    {
        QTimer::singleShot(0, [this] {
            ++steps;
            if (engine->workStep())
                running = false;
            else
                next();
        });
    }
};

} // namespace

class PhotoDocumentTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        photo = skinPhoto(kWidth, kHeight);
    }
    void TearDown() override { MirovaSystem::destroyInstance(); }

    // Builds an engine for the photo in steps, as the editor does, and lets the document
    // install it.
    void openIn(PhotoDocument& document)
    {
        MirovaSystem* made = MirovaSystem::beginInstance(*photo, nullptr);
        ASSERT_NE(made, nullptr);
        while (!made->buildStep()) {
        }
        document.adoptEngine(made);
        writeOriginalFile(*photo);
        document.setOriginalWritten(true);
    }

    std::unique_ptr<RgbaImage> photo;
};

TEST_F(PhotoDocumentTest, OnlyTheEngineItInstalledIsStoredAndDestroyedThroughIt)
{
    PhotoDocument mine;
    PhotoDocument other;
    openIn(mine);
    ASSERT_NE(mine.engine(), nullptr);
    EXPECT_EQ(mine.size(), QSizeF(kWidth, kHeight)) << "the engine's size";

    EXPECT_EQ(other.engine(), nullptr);
    std::remove(sessionfiles::storedSessionPath().c_str());
    EXPECT_FALSE(other.storeSession());
    EXPECT_FALSE(fs::exists(sessionfiles::storedSessionPath()));
    other.closeEngine();
    EXPECT_NE(MirovaSystem::getInstance(), nullptr) << "another document's engine stays";

    EXPECT_TRUE(mine.storeSession());
    EXPECT_TRUE(fs::exists(sessionfiles::storedSessionPath()));
    mine.closeEngine();
    EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
    EXPECT_FALSE(mine.storeSession()) << "nothing left to store";
}

TEST_F(PhotoDocumentTest, ItsLayeredDocumentIsTheExportsWithProgressToWhoeverAsked)
{
    PhotoDocument document;
    openIn(document);

    // The oracle: the export run directly on the engine instance.
    const std::string direct = scratchPath("direct.psd");
    const ExportResult expected = runExport(direct);
    ASSERT_TRUE(expected.written) << expected.error;

    ProgressRecorder posted;
    std::mutex mutex;
    std::vector<double> told;
    std::atomic<bool> done{false};
    std::optional<QString> written;
    const QString path = QString::fromStdString(scratchPath("through-the-document.psd"));
    document.writeLayeredDocument(
        path,
        [&](float value) {
            std::lock_guard<std::mutex> lock(mutex);
            told.push_back(value);
        },
        [&](const std::optional<QString>& result) {
            written = result;
            done.store(true);
        });
    serveUntil(done);
    ASSERT_TRUE(done.load());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, path);
    // The same document, read back with our own reader; only the times differ (the
    // metadata's rewritten date, the lookup profiles' creation dates).
    psdtest::Document mineRead, directRead;
    std::string problem;
    const psdtest::Bytes mineFile = psdtest::readFile(path.toStdString()), directFile = psdtest::readFile(direct);
    ASSERT_TRUE(psdtest::parseDocument(mineFile, mineRead, problem)) << problem;
    ASSERT_TRUE(psdtest::parseDocument(directFile, directRead, problem)) << problem;
    ASSERT_EQ(mineRead.records.size(), directRead.records.size());
    for (size_t i = 0; i < mineRead.records.size(); ++i) {
        SCOPED_TRACE(mineRead.records[i].pascalName);
        EXPECT_EQ(mineRead.records[i].pascalName, directRead.records[i].pascalName);
        EXPECT_EQ(mineRead.records[i].blendKey, directRead.records[i].blendKey);
        EXPECT_EQ(mineRead.records[i].opacity, directRead.records[i].opacity);
        EXPECT_EQ(mineRead.records[i].maskData, directRead.records[i].maskData);
        EXPECT_EQ(undated(psdtest::colorLookupProfile(mineRead.records[i])),
                  undated(psdtest::colorLookupProfile(directRead.records[i])));
        EXPECT_TRUE(mineRead.channelData[i] == directRead.channelData[i]) << "the layer's pixels";
    }
    std::vector<psdtest::Bytes> mineComposite, directComposite;
    ASSERT_TRUE(psdtest::decodeComposite(mineFile, mineRead, mineComposite));
    ASSERT_TRUE(psdtest::decodeComposite(directFile, directRead, directComposite));
    EXPECT_TRUE(mineComposite == directComposite) << "the finished photo";

    // Every value posted as "PSDExport" was told, and the end is 1.0.
    std::vector<double> heard = posted.values();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 1.0);
    std::sort(heard.begin(), heard.end());
    std::sort(told.begin(), told.end());
    ASSERT_EQ(told.size(), heard.size());
    for (size_t i = 0; i < told.size(); ++i) EXPECT_NEAR(told[i], heard[i], 1e-6) << "value " << i;
}

TEST_F(PhotoDocumentTest, RefusalsSayNone)
{
    struct Case {
        const char* name;
        bool engine;
        bool originalWritten;
        bool replaced;   // another photo's engine is the instance now
    };
    const Case cases[] = {
        {"the unedited photo is not written yet", true, false, false},
        {"no engine of this photo", false, true, false},
        {"another photo's engine", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoDocument document;
        if (c.engine) openIn(document);
        document.setOriginalWritten(c.originalWritten);
        if (c.replaced) {
            ASSERT_NE(MirovaSystem::createInstance(*skinPhoto(kHeight, kWidth), nullptr), nullptr);
        }
        std::atomic<bool> done{false};
        std::optional<QString> written = QString("unset");
        const std::string path = scratchPath("refused.psd");
        document.writeLayeredDocument(QString::fromStdString(path), {}, [&](const std::optional<QString>& result) {
            written = result;
            done.store(true);
        });
        serveUntil(done);
        ASSERT_TRUE(done.load());
        EXPECT_FALSE(written.has_value());
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(document.writingOut()) << "a refused export is over once it says so";
        MirovaSystem::destroyInstance();
    }
}

TEST_F(PhotoDocumentTest, SavingWithoutALibraryOrAPhotoSaysNoAtOnce)
{
    PhotoDocument document;
    bool answered = false, saved = true;
    document.saveToAlbum([&](bool ok, const QUrl&) {
        answered = true;
        saved = ok;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(document.writingOut());
    EXPECT_TRUE(document.renderImage(QSizeF(20, 20)).isNull()) << "no engine, no picture";
}

// A save into the album or a layered export started right after a stroke's end, while the
// photo is still to be recombined: with the screen's steps set the document starts them and
// waits for them, and only then renders. The photo saved and the document written are the
// ones a save started once the photo settled gives, byte for byte, and the photo is the one a
// save that finishes the work at once (no steps set) gives. The screen draws no frame while the
// photo is drawn, and draws again after.
TEST_F(PhotoDocumentTest, ASaveOrAnExportStartedBeforeThePhotoIsRecombinedWaitsForItsStepsAndIsTheSame)
{
    struct Case {
        int w, h;
        bool layered;
    };
    for (const Case& c : {Case{640, 480, false}, Case{517, 389, false}, Case{517, 389, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.layered ? ", layered" : ", album"));
        // 0: waiting for the steps; 1: the save finishing the work at once; 2: started once
        // the steps were over.
        QImage saved[3];
        psdtest::Bytes written[3];
        for (const int mode : {0, 1, 2}) {
            const bool inSteps = mode == 0;
            photo = skinPhoto(c.w, c.h);
            PhotoDocument document;
            openIn(document);
            MirovaSystem* engine = document.engine();
            ASSERT_NE(engine, nullptr);
            engine->setWorkInSteps(true);
            // A frame in a view of the photo's size, then a stroke of Smooth across it.
            std::unique_ptr<Fbo> view(Platform::get()->createFbo(c.w, c.h));
            auto frame = [&] {
                engine->update(0.02f);
                view->saveBinding();
                view->bind(true);
                engine->draw(c.w, c.h);
                view->restoreBinding();
            };
            frame();
            ASSERT_TRUE(engine->skinTool()->setControlMode("Smooth"));
            Finger(engine).stroke({{c.w * 0.3f, c.h * 0.5f}, {c.w * 0.7f, c.h * 0.55f}});
            ASSERT_FALSE(engine->settled()) << "the photo is still to be recombined";
            StepDriver driver;
            driver.engine = engine;
            if (inSteps) document.setWorkSteps([&driver] { driver.run(); });
            std::vector<bool> pauses;
            document.setRenderContext({}, [&pauses](bool pause) { pauses.push_back(pause); });
            if (mode == 2) {
                frame();
                while (!engine->workStep()) {
                }
                ASSERT_TRUE(engine->settled());
            }

            std::atomic<bool> done{false};
            const QString path = QString::fromStdString(scratchPath(inSteps ? "in-steps.psd" : "at-once.psd"));
            if (c.layered) {
                document.writeLayeredDocument(path, {}, [&](const std::optional<QString>& result) {
                    EXPECT_TRUE(result.has_value());
                    done.store(true);
                });
            } else {
                document.setAlbumSaver([&](const FinishedPhotoFile::Pixels& pixels, const QString&, const QVariantMap&,
                                           std::function<void(const QUrl&, const QString&)> reply) {
                    if (inSteps) EXPECT_FALSE(driver.running) << "the photo is rendered once the steps are over";
                    // Its bands are drawn on this thread as the reader asks for them.
                    kit::dispatchBackground(kit::QueuePriority::High, [&saved, mode, pixels, reply, path] {
                        QImage whole(pixels.size, QImage::Format_RGBA8888_Premultiplied);
                        for (int y = 0; y < pixels.size.height(); y += pixels.bandRows) {
                            QImage band;
                            if (!pixels.read(y, std::min(pixels.bandRows, pixels.size.height() - y), &band)) {
                                whole = QImage();
                                break;
                            }
                            for (int i = 0; i < band.height(); ++i)
                                std::memcpy(whole.scanLine(y + i), band.constScanLine(i), size_t(whole.bytesPerLine()));
                        }
                        saved[mode] = whole;
                        reply(QUrl::fromLocalFile(path), QString());
                    });
                });
                document.saveToAlbum([&](bool ok, const QUrl&) {
                    EXPECT_TRUE(ok);
                    done.store(true);
                });
            }
            if (inSteps) EXPECT_EQ(driver.steps, 0) << "nothing is done at once when the save starts";
            // Under way from the call (the autosave waits meanwhile) until the completion runs.
            EXPECT_TRUE(document.writingOut());
            bool underWayToTheEnd = true;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                const bool underWay = document.writingOut();   // (it ends after the completion ran)
                if (!done.load()) underWayToTheEnd = underWayToTheEnd && underWay;
            });
            watch.start(1);
            serveUntil(done);
            watch.stop();
            ASSERT_TRUE(done.load());
            EXPECT_TRUE(underWayToTheEnd) << "said under way while the steps and bands went on";
            // Over once its completion ran (a layered one's runs on the export's worker).
            QElapsedTimer ending;
            ending.start();
            while (document.writingOut() && ending.elapsed() < 5000) QCoreApplication::processEvents();
            EXPECT_FALSE(document.writingOut());
            if (inSteps) {
                EXPECT_GE(driver.steps, 3) << "the photo was recombined in the screen's steps";
                EXPECT_FALSE(driver.running);
            }
            if (c.layered) written[mode] = psdtest::readFile(path.toStdString());
            // The screen is paused while the export's stages render (the album's photo is drawn a
            // band at a time between frames), and drawing again once the save is done.
            if (c.layered) ASSERT_FALSE(pauses.empty());
            EXPECT_EQ(std::count(pauses.begin(), pauses.end(), true), std::count(pauses.begin(), pauses.end(), false));
            if (!pauses.empty()) EXPECT_FALSE(pauses.back());
            MirovaSystem::destroyInstance();
        }
        if (c.layered) {
            psdtest::Document read[3];
            std::vector<psdtest::Bytes> composite[3];
            std::string problem;
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(psdtest::parseDocument(written[i], read[i], problem)) << problem;
                ASSERT_TRUE(psdtest::decodeComposite(written[i], read[i], composite[i]));
            }
            // (A document whose export finished the work at once differs in its "Local Color
            // Adjustments" layer from one started once the photo settled: the settled one is the
            // oracle.)
            ASSERT_EQ(read[0].records.size(), read[2].records.size());
            for (size_t i = 0; i < read[0].records.size(); ++i)
                EXPECT_TRUE(read[0].channelData[i] == read[2].channelData[i]) << read[0].records[i].pascalName;
            EXPECT_TRUE(composite[0] == composite[2]) << "the finished photo";
            EXPECT_TRUE(composite[0] == composite[1]) << "the finished photo, against the work finished at once";
        } else {
            ASSERT_FALSE(saved[0].isNull());
            EXPECT_EQ(saved[0], saved[1]) << "the photo saved, against the work finished at once";
            EXPECT_EQ(saved[0], saved[2]) << "the photo saved, against a start once settled";
            if (c.w == 640) testing_support::saveQImagePng(saved[0], "document", "saved_after_the_steps.png");
        }
    }
}
