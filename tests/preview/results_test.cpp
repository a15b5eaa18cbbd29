// The editor's results: the save button's slide to the preview at twice the view's width,
// the save into the album through the photo library's save (with the photo's metadata,
// counted for the rate prompt, reported also when it fails), and savePSD's completion.
#include "preview_support.h"

#include "KSRateThisApp.h"
#include "MirovaPSDExport.h"
#include "MVTopBar.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/UserDefaults.h"

#include "mirovasystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <cstring>
#include <thread>

TEST_F(PreviewTest, TheSaveButtonSlidesToAPreviewWhoseShortSideIsTwiceTheViewWidth)
{
    struct Case {
        QSize photo;
        QSize preview;
    };
    // The proportions of 3000 x 4000, 4000 x 3000 and 2000 x 2000 on a 375-point view.
    const Case cases[] = {{{30, 40}, {750, 1000}}, {{40, 30}, {1000, 750}}, {{20, 20}, {750, 750}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.photo.width()) + "x" + std::to_string(c.photo.height()));
        EditorViewController* editor = openEditor(quadrantPhoto(c.photo.width(), c.photo.height()));
        kit::Button* save = editor->mvTopBar()->rightButton();
        editor->onSaveButtonTap(save);
        auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->previewImage().size(), c.preview);
        EXPECT_FALSE(save->isEnabled()) << "until the editor appears again";
        EXPECT_EQ(preview->document(), editor->document());
        (void)QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs);
        navigation->popViewController(false);
        (void)QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs);
        EXPECT_TRUE(save->isEnabled());
        navigation->popViewController(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(PreviewTest, SavingGoesToTheAlbumWithTheMetadataAndCountsForTheRatePrompt)
{
    EditorViewController* editor = openEditor(quadrantPhoto(40, 30));
    QVariantMap metadata{{"Orientation", 6}, {"{GPS}", QVariantMap{{"Latitude", 48.1}}}};
    editor->setSelectedMetadata(metadata);
    kit::UserDefaults::standard().setInteger(KSRateThisApp::kSavesKey, 0);

    struct Call {
        QSize size;
        QString album;
        QVariantMap metadata;
        std::shared_ptr<QImage> image = std::make_shared<QImage>();   // the rows as the library read them
    };
    std::vector<Call> calls;
    QString failWith;
    editor->setAlbumSaver([&](const FinishedPhotoFile::Pixels& pixels, const QString& album, const QVariantMap& given,
                              std::function<void(const QUrl&, const QString&)> done) {
        calls.push_back({pixels.size, album, given});
        // The library reads the rows and answers from a thread of its own, band by band, while
        // this thread serves its events.
        std::thread([done, failWith, pixels, image = calls.back().image] {
            QImage whole(pixels.size, QImage::Format_RGBA8888_Premultiplied);
            bool read = true;
            for (int y = 0; read && y < pixels.size.height(); y += pixels.bandRows) {
                QImage band;
                read = pixels.read(y, std::min(pixels.bandRows, pixels.size.height() - y), &band);
                for (int i = 0; read && i < band.height(); ++i)
                    std::memcpy(whole.scanLine(y + i), band.constScanLine(i), size_t(whole.bytesPerLine()));
            }
            if (read) *image = whole;
            done(failWith.isEmpty() && read ? QUrl("file:///pictures/Lumetta/1.jpg") : QUrl(),
                 read ? failWith : QString("unread"));
        }).detach();
    });

    struct Result {
        bool called = false, saved = false, onGuiThread = false;
        QUrl asset;
    } result;
    auto completion = [&result](bool saved, const QUrl& asset) {
        result = {true, saved, kit::isMainThread(), asset};
    };
    editor->saveImageWithCompletion(completion);
    // The photo is drawn while the interface goes on: the library reads it as it writes.
    EXPECT_FALSE(result.called);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.called; }, kWaitMs));
    EXPECT_TRUE(result.saved);
    EXPECT_TRUE(result.onGuiThread);
    EXPECT_EQ(result.asset, QUrl("file:///pictures/Lumetta/1.jpg"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size, QSize(40, 30)) << "the full-size photo";
    // Read back in bands while the interface went on: the finished photo, byte for byte.
    QImage finished;
    editor->getImageWithCompletion([&finished](const QImage& image) { finished = image; });
    ASSERT_EQ(finished.size(), QSize(40, 30));
    const QImage saved = calls[0].image->convertToFormat(finished.format());
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(std::memcmp(saved.constScanLine(y), finished.constScanLine(y), size_t(finished.bytesPerLine())), 0) << y;
    EXPECT_EQ(calls[0].album, "Lumetta");
    EXPECT_EQ(calls[0].metadata, metadata);
    EXPECT_EQ(kit::UserDefaults::standard().integerForKey(KSRateThisApp::kSavesKey), 1);

    // A refused save is reported and not counted.
    failWith = "The photo library refused access";
    result = {};
    editor->saveImageWithCompletion(completion);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.called; }, kWaitMs));
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(kit::UserDefaults::standard().integerForKey(KSRateThisApp::kSavesKey), 1);

    // Nothing to save with: reported at once.
    editor->setAlbumSaver({});
    result = {};
    editor->saveImageWithCompletion(completion);
    EXPECT_TRUE(result.called);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(calls.size(), 2u);

    // No image to save (the engine is gone): reported too, so no button waits for ever.
    editor->setAlbumSaver([&](const FinishedPhotoFile::Pixels& pixels, const QString& album, const QVariantMap& given,
                              std::function<void(const QUrl&, const QString&)> done) {
        calls.push_back({pixels.size, album, given});
        done(QUrl("file:///x.jpg"), QString());
    });
    MirovaSystem::destroyInstance();
    result = {};
    editor->saveImageWithCompletion(completion);
    EXPECT_TRUE(result.called);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(calls.size(), 2u) << "nothing reached the library";
}

TEST_F(PreviewTest, SavePSDCompletesWithThePathOrNothingOnAWorker)
{
    EditorViewController* editor = openEditor(quadrantPhoto(40, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->originalWritten(); }, kWaitMs));
    QTemporaryDir folder;

    std::mutex mutex;
    std::vector<std::pair<std::optional<QString>, bool>> answers;   // path, on the GUI thread
    auto completion = [&](const std::optional<QString>& path) {
        std::lock_guard<std::mutex> lock(mutex);
        answers.emplace_back(path, kit::isMainThread());
    };
    auto answered = [&](size_t count) {
        return QTest::qWaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return answers.size() >= count;
        }, kWaitMs);
    };

    const QString path = folder.filePath("Lumetta 2026-12-12 10.00.00.psd");
    editor->savePSDWithFilename("not used", path, completion);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers[0].first, std::optional<QString>(path));
    EXPECT_FALSE(answers[0].second);
    EXPECT_GT(QFileInfo(path).size(), 0);

    editor->savePSDWithFilename("not used", folder.filePath("missing/x.psd"), completion);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers[1].first, std::nullopt);
}

TEST_F(PreviewTest, DocumentsGoToThePrivateFolderOfTheApplication)
{
    // Not the person's own data folder: one of this test's.
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const std::string folder = MirovaPSDExport::documentsDirectory();
    ASSERT_FALSE(folder.empty());
    // The program's data folder under its one folder name, without a doubled name.
    const QString expected = data.filePath("lumetta/Documents");
    EXPECT_EQ(QString::fromStdString(folder), expected);
    EXPECT_NE(QString::fromStdString(folder), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(QFileInfo(expected).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
}
