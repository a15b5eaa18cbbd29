// Flows that end in a word of what happened: saving to the photo folder names where the
// photo went. On the real window; each message is photographed to test-output/desktop.
#include "desktop_window.h"

#include "EditorViewController.h"
#include "FolderPhotoLibrary.h"
#include "HandOff.h"
#include "KSPhotoLibrary.h"
#include "kit/FileProblem.h"
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "held_background_work.h"
#include "MVTopBar.h"
#include "PreviewInstagramViewController.h"
#include "PreviewViewController.h"

#include "../preview/recording_share.h"
#include "wait.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

class Messages : public DesktopWindow {
protected:
    KSDialog* dialogSaying(const QString& text)
    {
        return waitForItem<KSDialog>(
            [&](KSDialog* dialog) { return !dialog->isClosing() && dialog->textView()->text() == text; });
    }

    RecordingShareService share;
};

TEST(SavedPlace, NamesTheFolderFromHomeWhenItLiesThere)
{
    const QString home = QDir::homePath();
    struct Case {
        QUrl asset;
        QString shown;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(home + "/Pictures/Lumetta/IMG_0001.jpg"), "Pictures/Lumetta"},
        {QUrl::fromLocalFile("/media/card/Lumetta/IMG_0002.jpg"), "/media/card/Lumetta"},
        {QUrl("album:Lumetta/3"), "the Lumetta album"},
    };
    for (const Case& c : cases) EXPECT_EQ(savedPlaceName(c.asset), c.shown) << c.asset.toString().toStdString();
}

TEST_F(Messages, SavingToThePhotoFolderSaysWhereThePhotoWent)
{
    const QUrl saved = QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Lumetta/Lumetta 0001.jpg");
    EditorViewController* editor = openEditor([&](EditorViewController& made) {
        made.setPreviewMaker(previewMakerFor(share));
        made.setAlbumSaver([saved](const FinishedPhotoFile::Pixels&, const QString&, const QVariantMap&,
                                   std::function<void(const QUrl&, const QString&)> done) { done(saved, QString()); });
    });

    tap(editor->mvTopBar()->rightButton()->sceneBoundingRect().center());
    PreviewViewController* preview = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((preview = qobject_cast<PreviewViewController*>(navigation->topViewController())), 8000);
    settle();
    tap(preview->saveButton()->sceneBoundingRect().center());

    KSDialog* notice = dialogSaying("Saved to Pictures/Lumetta");
    ASSERT_NE(notice, nullptr);
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "back on the browser";
    screenshot("message_saved_to_pictures.png");
    key(Qt::Key_Return);
    EXPECT_TRUE(notice->isClosing());
}

// A full or read-only photo folder: the message names the folder and the cause, and says
// that the edit is kept (the preview stays, over the editor). The faults need a mount, which
// a test in a container may not make, and root writes through permissions: they are made
// through the writers' one hook. The library and its folder are real.
TEST_F(Messages, AFailedSaveSaysWhyAndThatTheEditIsKept)
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    KSPhotoLibrary library(std::make_shared<FolderPhotoLibrary>(home.filePath("Pictures")));
    EditorViewController* editor = openEditor([&](EditorViewController& made) {
        made.setPreviewMaker(previewMakerFor(share));
        made.setAlbumSaver([&library](const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                      const QVariantMap& metadata, std::function<void(const QUrl&, const QString&)> done) {
            library.saveImage(pixels, album, metadata, std::move(done));
        });
    });
    tap(editor->mvTopBar()->rightButton()->sceneBoundingRect().center());
    PreviewViewController* preview = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((preview = qobject_cast<PreviewViewController*>(navigation->topViewController())), 8000);
    settle();
    const size_t screens = navigation->viewControllers().size();

    struct Case {
        int fault;
        QString text;
        const char* picture;
    };
    const Case cases[] = {
        {EROFS, "The photo could not be saved: Pictures/Lumetta is read-only.\nYour edit is kept.",
         "message_save_read_only.png"},
        {ENOSPC, "The photo could not be saved: The disk holding Pictures/Lumetta is full.\nYour edit is kept.",
         "message_save_disk_full.png"},
    };
    for (const Case& c : cases) {
        kit::failWritesUnder(home.filePath("Pictures/Lumetta"), c.fault);
        tap(preview->saveButton()->sceneBoundingRect().center());
        KSDialog* message = dialogSaying(c.text);
        ASSERT_NE(message, nullptr) << c.picture;
        settle();
        screenshot(c.picture);
        EXPECT_EQ(navigation->viewControllers().size(), screens) << "the preview and the edit stay";
        EXPECT_NE(MirovaSystem::getInstance(), nullptr);
        key(Qt::Key_Return);
        run(400);
    }

    // "Open in" writes its file into the cache first: the same words when it cannot.
    kit::failWritesUnder(handOffFolder(), EROFS);
    tap(preview->openButton()->sceneBoundingRect().center());
    KSDialog* message = dialogSaying("The photo could not be prepared for another application: " +
                                     kit::writeProblem(handOffFolder(), EROFS) + ".\nYour edit is kept.");
    ASSERT_NE(message, nullptr);
    settle();
    screenshot("message_open_in_read_only.png");
    key(Qt::Key_Return);
    kit::failWritesUnder(QString(), 0);
    qputenv("HOME", savedHome);
}

TEST_F(Messages, ResetBeforeTheOriginalIsKeptWaitsThenAsks)
{
    auto* editor = qobject_cast<EditorViewController*>(shell->instantiateViewController("editorVC", "Main"));
    QImage photo(480, 640, QImage::Format_RGB32);
    photo.fill(QColor(190, 150, 130));
    editor->setSelectedImage(photo);
    // The copy of the unedited photo is written on a worker while the engine is built, and
    // put in place from the event loop; the worker is held here until the engine is made.
    // Asked for before it is written, the reset finds no original yet.
    HeldBackgroundWork held;
    editor->setOriginalWriteQueue(held.queue());
    navigation->pushViewController(editor, false);
    // The engine is built a few frames after the screen opens, from a worker's conversion of
    // the photo; the original stays unwritten while the worker is held.
    QTRY_VERIFY_WITH_TIMEOUT(MirovaSystem::getInstance() != nullptr && editor->mvCreated(), 15000);
    EXPECT_FALSE(editor->originalWritten());
    editor->mvModeResetToOriginal();   // what the undo pull-tab's long press asks for
    EXPECT_NE(editor->loadingIndicatorIfShown(), nullptr) << "the wait shows";
    EXPECT_EQ(findItem<KSDialog>(), nullptr) << "no question before there is an original";
    held.release();

    KSDialog* question = dialogSaying("Reset to original?");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(editor->originalWritten());
    EXPECT_EQ(editor->loadingIndicatorIfShown(), nullptr);
    screenshot("message_reset_asks.png");
}

TEST_F(Messages, WithoutInstagramTheSquareCanGoToTheAlbum)
{
    QSize kept;
    EditorViewController* editor = openEditor([&kept](EditorViewController& made) {
        made.setAlbumSaver([&kept](const FinishedPhotoFile::Pixels& pixels, const QString&, const QVariantMap&,
                                   std::function<void(const QUrl&, const QString&)> done) {
            kept = pixels.size;
            done(QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Lumetta/Lumetta 0002.jpg"), QString());
        });
    });
    QImage photo(600, 800, QImage::Format_RGB32);
    photo.fill(QColor(180, 140, 120));
    share.schemeRegistered = false;
    auto* crop = new PreviewInstagramViewController(share);
    crop->setDocument(editor->sharedDocument());
    crop->setImageToCrop(photo);
    crop->setImageToCropThumb(photo);
    navigation->pushViewController(crop, false);
    settle();
    hideHints();
    run(600);

    tap(crop->shareButton()->sceneBoundingRect().center());
    KSDialog* offer = dialogSaying("Instagram not found");
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->actionText(), "Save square");
    EXPECT_FALSE(offer->dismissText().isEmpty()) << "it can be declined";
    screenshot("message_instagram_not_found.png");
    key(Qt::Key_Return);

    ASSERT_NE(dialogSaying("Square saved to Pictures/Lumetta"), nullptr);
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.width(), kept.height()) << "the square picture";
    screenshot("message_square_saved.png");
}

// The square cannot be written for Instagram, nor saved into a read-only album: each message
// says why and that the edit is kept. (The faults go through the writers' one hook.)
TEST_F(Messages, AFailedSquareSaysWhyAndThatTheEditIsKept)
{
    EditorViewController* editor = openEditor([](EditorViewController& made) {
        made.setAlbumSaver([](const FinishedPhotoFile::Pixels&, const QString&, const QVariantMap&,
                              std::function<void(const QUrl&, const QString&)> done) {
            done(QUrl(), "Pictures/Lumetta is read-only");
        });
    });
    QImage photo(600, 800, QImage::Format_RGB32);
    photo.fill(QColor(180, 140, 120));
    auto* crop = new PreviewInstagramViewController(share);
    crop->setDocument(editor->sharedDocument());
    crop->setImageToCrop(photo);
    crop->setImageToCropThumb(photo);
    navigation->pushViewController(crop, false);
    settle();
    hideHints();
    run(600);

    const QString temporary = QFileInfo(handOffPath(PreviewInstagramViewController::kHandOffFileName)).absolutePath();
    kit::failWritesUnder(temporary, ENOSPC);
    tap(crop->shareButton()->sceneBoundingRect().center());
    KSDialog* message = dialogSaying("The square could not be saved for Instagram: " +
                                     kit::writeProblem(temporary, ENOSPC) + ".\nYour edit is kept.");
    ASSERT_NE(message, nullptr);
    kit::failWritesUnder(QString(), 0);
    screenshot("message_square_for_instagram_disk_full.png");
    key(Qt::Key_Return);
    run(400);

    share.schemeRegistered = false;
    tap(crop->shareButton()->sceneBoundingRect().center());
    ASSERT_NE(dialogSaying("Instagram not found"), nullptr);
    key(Qt::Key_Return);
    ASSERT_NE(dialogSaying("The square could not be saved: Pictures/Lumetta is read-only.\nYour edit is kept."), nullptr);
    screenshot("message_square_read_only.png");
}

} // namespace
