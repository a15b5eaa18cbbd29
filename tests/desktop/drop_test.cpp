// A picture file dropped on the window opens as a picture handed over by another program
// does: the editor asks before it replaces the photo on screen. Other files are refused.
#include "desktop_window.h"

#include "AppDelegate.h"
#include "EditorViewController.h"
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "PhotoMetadata.h"
#include "exiftool_oracle.h"
#include "heif_fixtures.h"
#include "wait.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>

namespace {

// The drop tests' fixture: picture and other files are written to the system's temp folder and
// handed to the GL view as drag events, the way a drag from another program arrives.
class Drop : public DesktopWindow {
protected:
    // Drags files over the window and lets go; returns whether the window took the drop.
    bool dropFiles(const QList<QUrl>& files)
    {
        // The three events below hold only a pointer to this data, so it has to outlive every
        // send.
        QMimeData data;
        data.setUrls(files);
        const QPoint at(180, 300);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &enter);
        // Enter, move and drop come in the order a real drag gives them; a file refused at enter
        // or move never reaches the drop, so the helper stops there and reports false.
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
        if (!move.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &drop);
        return drop.isAccepted();
    }

    // Writes the bytes as given, with no check that they form a picture, so a name like fake.jpg
    // can carry text; a failed open is recorded as a test failure but the URL is still returned.
    static QUrl writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir::temp().filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    static QUrl writeHeic(const QString& name)
    {
        QImage picture(64, 80, QImage::Format_RGB32);
        picture.fill(QColor(200, 150, 120));
        const QString path = QDir::temp().filePath(name);
        // The fixture returns an empty string when the HEIC was written and its error text
        // otherwise, which the failed expectation then shows.
        EXPECT_EQ(heif_fixtures::writeHeicFromPng(picture, path), QString());
        return QUrl::fromLocalFile(path);
    }
    static QUrl writePicture(const QString& name, QSize size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(200, 150, 120));
        const QString path = QDir::temp().filePath(name);
        // Without a format given, the file's suffix picks it, here PNG.
        EXPECT_TRUE(picture.save(path));
        return QUrl::fromLocalFile(path);
    }
};

TEST_F(Drop, OnlyPictureFilesAreTaken)
{
    // Counts imageDropped signals; after each case the count must equal the taken cases so far, so
    // a refused drop that still signalled would fail.
    int dropped = 0;
    QObject::connect(window.get(), &kit::MainWindow::imageDropped, [&](const QUrl&) { ++dropped; });
    struct Case {
        QList<QUrl> files;
        bool taken;
    };
    const QUrl picture = writePicture("portrait.png", QSize(64, 80));
    const Case cases[] = {
        {{picture}, true},
        {{writeFile("notes.txt", "not a picture")}, false},
        // A picture by its bytes, whatever its name says.
        {{writeFile("fake.jpg", "not a picture either")}, false},
        {{writeFile("notes2.txt", "text"), picture}, true},
        {{QUrl("https://example.com/portrait.png")}, false},
        // A phone's photo.
        {{writeHeic("IMG_0001.HEIC")}, true},
    };
    int expected = 0;
    for (const Case& c : cases) {
        // The message names only a case's first URL, which for the mixed case is the text file,
        // not the picture that is taken.
        EXPECT_EQ(dropFiles(c.files), c.taken) << c.files.first().toString().toStdString();
        expected += c.taken ? 1 : 0;
        EXPECT_EQ(dropped, expected);
    }
}

TEST_F(Drop, ADroppedPictureOpensAsAHandOverAfterAsking)
{
    // The delegate receives imageDropped the way a picture handed over by another program is
    // received, so the drop takes that same path.
    AppDelegate delegate;
    QObject::connect(window.get(), &kit::MainWindow::imageDropped, &delegate, &AppDelegate::checkPasteBoardWithURL);
    EditorViewController* editor = openEditor();

    ASSERT_TRUE(dropFiles({writePicture("dropped.png", QSize(320, 400))}));
    // With no test given, the topmost visible dialog is taken.
    KSDialog* question = waitForItem<KSDialog>({});
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->textView()->text(), "Use image from another app?\ndropped.png will replace the photo you are editing.");
    screenshot("drop_asks.png");
    // Answering yes opens the dropped 320 x 400 picture, so the wait below watches the engine's
    // width; the engine is checked for null before its width is read.
    question->onAction();
    QTRY_VERIFY_WITH_TIMEOUT(MirovaSystem::getInstance() && editor->mvCreated() &&
                                 MirovaSystem::getInstance()->width() == 320,
                             15000);
    run(800);
    // Only a dialog that is not closing counts, so the answered one on its way out does not fail
    // the one-question check.
    EXPECT_EQ(findItem<KSDialog>([](KSDialog* dialog) { return !dialog->isClosing(); }), nullptr) << "one question";
    screenshot("drop_opened.png");
}

TEST_F(Drop, ADroppedPhotoBringsItsMetadataAndName)
{
    AppDelegate delegate;
    QObject::connect(window.get(), &kit::MainWindow::imageDropped, &delegate, &AppDelegate::checkPasteBoardWithURL);
    EditorViewController* editor = openEditor();
    const QString path = QDir::temp().filePath("dropped-portrait.jpg");
    QFile::remove(path);
    ASSERT_TRUE(exiftool_oracle::makeSourcePhoto(path, 300, 200));

    ASSERT_TRUE(dropFiles({QUrl::fromLocalFile(path)}));
    KSDialog* question = waitForItem<KSDialog>({});
    ASSERT_NE(question, nullptr);
    question->onAction();
    // The source name appears in the metadata only once the answered handover has loaded the
    // photo.
    QTRY_VERIFY_WITH_TIMEOUT(editor->selectedMetadata().value(PhotoMetadata::kSourceName) == "dropped-portrait.jpg",
                             15000);
    EXPECT_EQ(editor->selectedSourcePath(), path);
    EXPECT_EQ(editor->selectedMetadata().value(PhotoMetadata::kTIFF).toMap().value("Exif.Image.Make").toList().value(1),
              "TestCam");
    // What is made of it is written with it.
    const QVariantMap result = editor->document()->resultMetadata(QSize(300, 200));
    EXPECT_EQ(result.value(PhotoMetadata::kSourceName), "dropped-portrait.jpg");
    EXPECT_EQ(result.value(PhotoMetadata::kExif).toMap().value("Exif.Photo.DateTimeOriginal").toList().value(1),
              "2021:06:01 09:59:58");
}

} // namespace
