// What leaves the editor keeps the photo's metadata. A rotated Adobe RGB photo tagged by
// exiftool (camera, lens, exposure, capture dates, GPS, copyright, creator, keywords,
// rating, IPTC, a thumbnail) reaches the editor each way a photo does, is saved unedited
// into the album, written as a layered document and handed to another application, and
// exiftool reads every field back from the three files. Files: test-output/preview/metadata.
#include "preview_support.h"

#include "FolderPhotoLibrary.h"
#include "HandOff.h"
#include "KSPasteboard.h"
#include "KSPhotoLibrary.h"
#include "MVTopBar.h"
#include "NamedPasteboard.h"
#include "PhotoMetadata.h"
#include "exiftool_oracle.h"
#include "kit/Button.h"
#include "kit/NavigationController.h"
#include "mirovasystem.h"
#include "testoutput.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <gtest/gtest.h>

namespace {

using exiftool_oracle::expectKept;
using exiftool_oracle::expectRewritten;
using exiftool_oracle::text;

enum class Way { Browser, FileHandOver, CameraHandOver };

// One row of the table the main test walks: the route in, a trace label, whether that route brings
// the source file's metadata, and a regular expression the album file's name must match.
struct Opening {
    Way way;
    const char* name;
    // Passed to expectKept and expectRewritten as what to expect; it is false only for the camera
    // route, which hands over pixels without a source path.
    bool carriesMetadata;
    QString savedName;   // a pattern
};

// Fixture shared by both tests: one source photo written once for the whole suite, and, for each
// test, a photo library backed by a fresh temporary pictures folder.
class SavedMetadata : public PreviewTest {
protected:
    // Runs once before the suite's tests; removing the old file first means the photo is always
    // rebuilt rather than reused from an earlier run's output folder.
    static void SetUpTestSuite()
    {
        folder() = QString::fromStdString(testing_support::outputDir("preview/metadata"));
        source() = folder() + "/portrait.jpg";
        QFile::remove(source());
        // 600 x 400 as stored, turned upright by orientation 6: 400 x 600.
        ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(source(), 600, 400, 6));
    }
    // A function-local static gives the static SetUpTestSuite and the per-test members one shared
    // path; it is returned by reference so SetUpTestSuite can assign it.
    static QString& folder()
    {
        static QString path;
        return path;
    }
    static QString& source()
    {
        static QString path;
        return path;
    }

    // The editor on the photo as it arrives that way, with its metadata read.
    EditorViewController* open(Way way)
    {
        QImageReader reader(source());
        // Applying the orientation tag turns the stored 600 x 400 pixels upright, so every route
        // hands the editor 400 x 600, as the next line checks.
        reader.setAutoTransform(true);
        const QImage photo = reader.read();
        EXPECT_EQ(photo.size(), QSize(400, 600));
        KSPasteboard& pasteboard = KSPasteboard::shared();
        // The pasteboard is one shared object for the process; resetting it keeps an earlier
        // case's hand-over from reaching a later editor.
        pasteboard.resetForTesting();
        auto* editor = new EditorViewController;
        switch (way) {
        case Way::Browser:
            editor->setSelectedImage(photo);
            editor->setSelectedSourcePath(source());
            break;
        case Way::FileHandOver:   // a command line, a drop, the file manager
            // Naming another application as the source, together with a source path, is what lets
            // this route carry the file's metadata as the browser route does.
            pasteboard.setFromApp("another app");
            pasteboard.setPasteSourcePath(source());
            pasteboard.setPasteImage(photo);
            break;
        case Way::CameraHandOver:
            // Only pixels go onto the named pasteboard, with no path, so this route has no file to
            // read metadata from.
            EXPECT_TRUE(NamedPasteboard::findOrCreate(KSPasteboard::kPasteboardName)->setImage(photo));
            EXPECT_TRUE(pasteboard.readContentsFromApp("Snapfen"));
            break;
        }
        editor->setSelectedImageSize(photo.size());
        editor->setPreviewMaker(previewMakerFor(share));
        // Sends the editor's album saves into this fixture's library, so each saved file lands in
        // the temporary pictures folder where the oracle can read it.
        editor->setAlbumSaver([this](const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                     const QVariantMap& metadata, std::function<void(const QUrl&, const QString&)> done) {
            library.saveImage(pixels, album, metadata, done);
        });
        navigation->pushViewController(editor, false);
        // Both the engine and the written original are waited for, so the first save does not race
        // the editor's setup.
        EXPECT_TRUE(QTest::qWaitFor([editor] { return !editor->engineBeingBuilt() && editor->originalWritten(); }, kWaitMs));
        // Metadata arrives later, read from the source path; the camera route has none, so waiting
        // for it would only time out.
        if (way != Way::CameraHandOver)
            EXPECT_TRUE(QTest::qWaitFor([editor] { return !editor->selectedMetadata().isEmpty(); }, kWaitMs));
        return editor;
    }

    QString saveToAlbum(EditorViewController* editor)
    {
        QUrl saved;
        bool done = false;
        // The completion runs later from the event loop, so done and saved are captured by
        // reference and polled below; if it never runs, an empty path is returned.
        editor->saveImageWithCompletion([&](bool ok, const QUrl& url) {
            EXPECT_TRUE(ok);
            saved = url;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
        return saved.toLocalFile();
    }

    QString writeDocument(EditorViewController* editor, const QString& name)
    {
        const QString path = folder() + "/" + name;
        // Shared and atomic because the completion runs on a worker thread and may outlive this
        // call if the wait times out: 0 pending, 1 written, 2 failed.
        auto done = std::make_shared<std::atomic<int>>(0);
        editor->savePSDWithFilename(name, path, [done](const std::optional<QString>& written) { *done = written ? 1 : 2; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return *done != 0; }, kWaitMs));
        EXPECT_EQ(*done, 1);
        return path;
    }

    QString openIn(EditorViewController* editor)
    {
        // Cleared so the wait below sees only the file this tap opens.
        share.opened.clear();
        editor->onSaveButtonTap(editor->mvTopBar()->rightButton());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !navigation->isTransitioning(); }, kWaitMs));
        auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController());
        // With no preview on top there is nothing to tap; the empty path makes the caller's checks
        // fail instead of crashing.
        if (!preview) return {};
        preview->onOpeninTap();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !share.opened.isEmpty(); }, kWaitMs));
        return share.opened.value(0);
    }

    // Declared before library because members are built in declaration order, so the folder exists
    // when the library is built over its path.
    QTemporaryDir pictures;
    KSPhotoLibrary library{std::make_shared<FolderPhotoLibrary>(pictures.path())};
};

TEST_F(SavedMetadata, EveryWayInKeepsThePhotosMetadataInEveryFileOut)
{
    const QSize upright(400, 600);
    // Order matters: browser and file routes share the source name, so the second save into the
    // same album gets the -2 suffix; the camera route, without a name, gets a timestamped one.
    const Opening openings[] = {
        {Way::Browser, "browser", true, "^portrait-lumetta\\.jpg$"},
        {Way::FileHandOver, "file hand-over", true, "^portrait-lumetta-2\\.jpg$"},
        {Way::CameraHandOver, "camera hand-over", false, "^Lumetta_\\d{8}_\\d{6}\\.jpg$"},
    };
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.name);
        EditorViewController* editor = open(opening.way);

        const QString saved = saveToAlbum(editor);
        EXPECT_TRUE(QRegularExpression(opening.savedName).match(QFileInfo(saved).fileName()).hasMatch())
            << saved.toStdString();
        const QJsonObject savedTags = exiftool_oracle::tags(saved);
        expectKept(savedTags, opening.carriesMetadata);
        expectRewritten(savedTags, upright, opening.carriesMetadata, false);
        // Each saved file is kept in the output folder under a per-route name for inspection; the
        // old copy is removed first because QFile::copy does not overwrite.
        QFile::remove(folder() + "/saved-" + QString(opening.name).replace(' ', '-') + ".jpg");
        QFile::copy(saved, folder() + "/saved-" + QString(opening.name).replace(' ', '-') + ".jpg");

        const QString document = writeDocument(editor, "document-" + QString(opening.name).replace(' ', '-') + ".psd");
        const QJsonObject documentTags = exiftool_oracle::tags(document);
        EXPECT_EQ(text(documentTags, "File:FileType"), "PSD");
        expectKept(documentTags, opening.carriesMetadata);
        expectRewritten(documentTags, upright, opening.carriesMetadata, true);

        const QString handed = openIn(editor);
        EXPECT_EQ(QFileInfo(handed).absolutePath(), QDir(handOffFolder()).absolutePath());
        const QString handedName = QFileInfo(handed).fileName();
        // Unlike the album, the hand-off name gets no -2 suffix for the second route.
        if (opening.carriesMetadata) EXPECT_EQ(handedName, "portrait-lumetta.jpg");
        else EXPECT_TRUE(QRegularExpression("^Lumetta_\\d{8}_\\d{6}\\.jpg$").match(handedName).hasMatch()) << handedName.toStdString();
        const QJsonObject handedTags = exiftool_oracle::tags(handed);
        EXPECT_EQ(text(handedTags, "File:FileType"), "JPEG");
        expectKept(handedTags, opening.carriesMetadata);
        expectRewritten(handedTags, upright, opening.carriesMetadata, false);

        // Back to the root so the next route starts with a fresh editor.
        navigation->popToRootViewController(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(SavedMetadata, AnEditContinuedAfterARestartIsSavedWithThePhotosMetadata)
{
    // QPointer becomes null when the editor is deleted, letting the wait below confirm the first
    // editor is gone before the restart is played out.
    QPointer<EditorViewController> first = open(Way::Browser);
    first->saveLumettaProgress();
    navigation->popToRootViewController(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, kWaitMs));

    auto* continued = new EditorViewController;
    // This editor is given no image or path, so the metadata checked below can only come from the
    // session saved above.
    continued->setLoadSavedSession(true);
    continued->setAlbumSaver([this](const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                    const QVariantMap& metadata, std::function<void(const QUrl&, const QString&)> done) {
        library.saveImage(pixels, album, metadata, done);
    });
    navigation->pushViewController(continued, false);
    // The engine's singleton appearing marks that the saved session has been loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MirovaSystem::getInstance() != nullptr; }, kWaitMs));
    EXPECT_EQ(continued->selectedMetadata().value(PhotoMetadata::kSourceName), "portrait.jpg");
    const QString saved = saveToAlbum(continued);
    // The fixture is new for each test, so this album is empty and the restored source name gets
    // no suffix.
    EXPECT_EQ(QFileInfo(saved).fileName(), "portrait-lumetta.jpg");
    const QJsonObject tags = exiftool_oracle::tags(saved);
    expectKept(tags, true);
    expectRewritten(tags, QSize(400, 600), true, false);
}

} // namespace
