// The opened photo's document: only the engine it installed is stored and destroyed through
// it; its layered document is the export's own, rendered with its engine, with the progress
// told to whoever asked as it is posted; and what it refuses it says.
#include "export_support.h"

#include "PhotoDocument.h"

#include "gltest.h"
#include "skintest.h"

#include "mirovasystem.h"
#include "sessionfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    EXPECT_TRUE(document.renderImage(QSizeF(20, 20)).isNull()) << "no engine, no picture";
}
