// The editor screen in a scene on Qt's offscreen platform, with the engine on a headless
// GL context: drawing size, results, the unedited photo's cache, leaving, failures, the
// hand-over image and help curtains.
#include "EditorGLView.h"
#include "EditorViewController.h"
#include "FinishedPhotoFile.h"
#include "SessionAutosave.h"
#include "modes/EditorModeController.h"

#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "KSPasteboard.h"
#include "MVTopBar.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/ViewTags.h"

#include "gltest.h"
#include "mirovasystem.h"
#include "skintool.h"
#include "PhotoSideLimit.h"
#include "largest_side.h"
#include "kit/ReducedImage.h"
#include "sessionfiles.h"
#include "quadrant_photo.h"
#include "scene_touch_screen.h"
#include "scene_screen_test.h"
#include "held_background_work.h"
#include "qimage_png.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The dialogs on the screen, including one still growing or shrinking.
std::vector<KSDialog*> openDialogs(kit::View* root)
{
    std::vector<KSDialog*> dialogs;
    for (QGraphicsItem* child : root->childItems()) {
        if (auto* dialog = dynamic_cast<KSDialog*>(child)) dialogs.push_back(dialog);
    }
    return dialogs;
}

} // namespace

class EditorScreen : public SceneScreenTest {
protected:
    void SetUp() override
    {
        SceneScreenTest::SetUp();
        std::remove(tempPath("original.bin").c_str());
    }

    void TearDown() override
    {
        SceneScreenTest::TearDown();
        QDir(QString::fromStdString(tempPath("original.bin"))).removeRecursively();
        kit::Assets::setBundleDir(QString());
    }

    // Pushes an editor for the photo (none: the start picture); its engine is being built.
    EditorViewController* pushEditor(const QImage& photo)
    {
        auto* editor = new EditorViewController;
        editor->setSelectedImage(photo);
        editor->setSelectedImageSize(photo.size());
        editor->glView()->setContentScaleFactor(2);
        navigation->pushViewController(editor, false);
        return editor;
    }

    // Pushes an editor for the photo and waits until its engine is built.
    EditorViewController* openEditor(const QImage& photo)
    {
        EditorViewController* editor = pushEditor(photo);
        waitForEngine(editor);
        return editor;
    }

    static void waitForEngine(EditorViewController* editor)
    {
        EXPECT_TRUE(QTest::qWaitFor([editor] { return !editor->engineBeingBuilt(); }, 10000)) << "still building";
    }

    void drawOnce(EditorViewController* editor)
    {
        editor->glView()->renderDrawable();
        QCoreApplication::processEvents();
    }
};

TEST_F(EditorScreen, TheEngineDrawsAtHalfTheViewsPixelSizeAndTheScreenBecomesReady)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(editor->selectedImageSize(), QSizeF(64, 48));
    EXPECT_FALSE(editor->mvCreated());
    EXPECT_FALSE(editor->mvTabBar()->isUserInteractionEnabled());

    drawOnce(editor);
    // A view of 375 x 667 points at scale 2: 375 x 667 engine pixels.
    EXPECT_EQ(engine->viewWidth(), 375);
    EXPECT_EQ(engine->viewHeight(), 667);
    EXPECT_TRUE(editor->mvCreated());
    EXPECT_TRUE(editor->mvTabBar()->isUserInteractionEnabled());
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 1u);
    EXPECT_EQ(editor->loadingIndicatorIfShown(), nullptr);
}

TEST_F(EditorScreen, ImagesComeOutRedGreenBlueAlphaOnBothPaths)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    const QColor expected[4] = {QColor(200, 40, 20), QColor(30, 180, 60), QColor(20, 50, 210), QColor(128, 128, 128)};
    struct Case {
        const char* name;
        QSizeF size;
        QSize pixels;
    };
    // The photo's own size (red and blue exchanged on the CPU), and a fractional size
    // (redrawn through fliprb at the integer size).
    for (const Case& c : {Case{"own size", QSizeF(64, 48), QSize(64, 48)},
                          Case{"fractional size", QSizeF(31.5, 23.5), QSize(31, 23)}}) {
        SCOPED_TRACE(c.name);
        QImage result;
        int calls = 0;
        editor->getImageWithSize(c.size, [&](const QImage& image) {
            result = image;
            ++calls;
        });
        ASSERT_EQ(calls, 1);
        ASSERT_EQ(result.size(), c.pixels);
        const std::string kind = c.pixels.width() == 64 ? "own" : "fractional";
        testing_support::saveQImagePng(result, "editor", "result_" + kind + ".png");
        // The centre of each quadrant, within the look table's rounding.
        const QPoint centres[4] = {{c.pixels.width() / 4, c.pixels.height() / 4},
                                   {3 * c.pixels.width() / 4, c.pixels.height() / 4},
                                   {c.pixels.width() / 4, 3 * c.pixels.height() / 4},
                                   {3 * c.pixels.width() / 4, 3 * c.pixels.height() / 4}};
        for (int q = 0; q < 4; ++q) {
            const QColor got = result.pixelColor(centres[q]);
            EXPECT_NEAR(got.red(), expected[q].red(), 6) << "quadrant " << q;
            EXPECT_NEAR(got.green(), expected[q].green(), 6) << "quadrant " << q;
            EXPECT_NEAR(got.blue(), expected[q].blue(), 6) << "quadrant " << q;
            EXPECT_EQ(got.alpha(), 255);
        }
    }
    int fullCalls = 0;
    editor->getImageWithCompletion([&](const QImage& image) {
        ++fullCalls;
        EXPECT_EQ(image.size(), QSize(64, 48));
    });
    EXPECT_EQ(fullCalls, 1);
}

TEST_F(EditorScreen, OutputSizesAreLimitedToTheLargestSideTheContextGives)
{
    EditorViewController* editor = openEditor(quadrantPhoto(32, 32));
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    const double m = MirovaSystem::maxRenderSide();
    EXPECT_EQ(m, photoside::max()) << "one limit";
    EXPECT_LE(m, limit);
    EXPECT_GE(m, 8192) << "the desktop context's limit, not a phone's";
    EXPECT_EQ(editor->maxSizeForSize(QSizeF(8256, 5504)), QSizeF(8256, 5504));
    EXPECT_EQ(editor->maxSizeForSize(QSizeF(m, 3000)), QSizeF(m, 3000));
    EXPECT_EQ(editor->maxSizeForSize(QSizeF(750, 1000)), QSizeF(750, 1000));
    EXPECT_EQ(editor->maxSizeForSize(QSizeF(2 * m, m)), QSizeF(m, m / 2));
    EXPECT_EQ(editor->maxSizeForSize(QSizeF(3 * m, 5 * m)), QSizeF(m * 0.6, m));
}

TEST_F(EditorScreen, APhotoLargerThanTheLargestSideIsReducedAndTheEditorSaysSoOnce)
{
    // A largest side of 256 for this test. A photo reaches the editor whole or already
    // reduced by a decoder, which marks it with its file's size.
    const LargestSideForTest largest(256);
    QImage marked = quadrantPhoto(256, 170);
    kit::markReducedFrom(marked, QSize(20000, 13300));
    struct Case {
        const char* name;
        QImage photo;
        QSize engine;
        QString notice;   // empty: none
    };
    const Case cases[] = {
        {"larger, given whole", quadrantPhoto(600, 400), {256, 170}, "Reduced from 600 x 400 to 256 x 170"},
        {"larger, tall", quadrantPhoto(300, 1200), {64, 256}, "Reduced from 300 x 1200 to 64 x 256"},
        {"reduced by its decoder", marked, {256, 170}, "Reduced from 20000 x 13300 to 256 x 170"},
        {"at the largest side", quadrantPhoto(256, 100), {256, 100}, ""},
        {"smaller", quadrantPhoto(64, 48), {64, 48}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorViewController* editor = openEditor(c.photo);
        MirovaSystem* engine = MirovaSystem::getInstance();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(QSize(engine->width(), engine->height()), c.engine);
        std::vector<KSDialog*> dialogs = openDialogs(editor->view());
        if (c.notice.isEmpty()) {
            EXPECT_EQ(editor->reducedNotice(), nullptr);
            EXPECT_TRUE(dialogs.empty());
        } else {
            ASSERT_NE(editor->reducedNotice(), nullptr);
            EXPECT_EQ(editor->reducedNotice()->textView()->text(), c.notice);
            EXPECT_EQ(dialogs.size(), 1u) << "said once";
            // Drawing and saving do not say it again.
            drawOnce(editor);
            editor->getImageWithCompletion([&](const QImage& image) { EXPECT_EQ(image.size(), c.engine); });
            QCoreApplication::processEvents();
            EXPECT_EQ(openDialogs(editor->view()).size(), 1u);
            editor->reducedNotice()->onAction();
        }
        navigation->popViewController(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(EditorScreen, OriginalBinIsCompleteBeforeBeforeAndAfterOrResetAreOffered)
{
    // The file is written while the engine is built; held here until the engine is whole.
    HeldBackgroundWork held;
    auto* editor = new EditorViewController;
    editor->setOriginalWriteQueue(held.queue());
    editor->setSelectedImage(quadrantPhoto(64, 48));
    editor->setSelectedImageSize(QSizeF(64, 48));
    editor->glView()->setContentScaleFactor(2);
    navigation->pushViewController(editor, false);
    waitForEngine(editor);
    EXPECT_EQ(held.heldCount(), 1u);
    kit::Button* split = editor->mvTopBar()->splitButton();
    EXPECT_FALSE(split->isEnabled());
    EXPECT_FALSE(editor->originalWritten());
    // No reset offered while the unedited photo is not on disk: the wait shows, and the
    // question comes once it is there.
    editor->mvModeResetToOriginal();
    EXPECT_TRUE(openDialogs(editor->view()).empty());
    EXPECT_NE(editor->loadingIndicatorIfShown(), nullptr);

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(editor->originalWritten(), 5000);
    EXPECT_TRUE(split->isEnabled());
    EXPECT_EQ(QFileInfo(QString::fromStdString(tempPath("original.bin"))).size(), 64 * 48 * 4);
    EXPECT_TRUE(editor->selectedImage().isNull());   // released once on disk
    EXPECT_EQ(editor->loadingIndicatorIfShown(), nullptr);
    ASSERT_EQ(openDialogs(editor->view()).size(), 1u);
    EXPECT_EQ(openDialogs(editor->view())[0]->textView()->text(), "Reset to original?");
}

TEST_F(EditorScreen, HoldingTheSplitButtonShowsTheOriginalUntilReleasedInsideOrOutside)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    QTRY_VERIFY_WITH_TIMEOUT(editor->originalWritten(), 5000);
    drawOnce(editor);   // the first draw makes the controls, and the bar fades its buttons in
    kit::Button* split = editor->mvTopBar()->splitButton();
    QTRY_COMPARE_WITH_TIMEOUT(split->opacity(), 1.0, 3000);
    const QPointF inside = split->mapToScene(split->bounds().center());
    const QPointF outside = split->mapToScene(QPointF(-200, 300));
    const auto mouse = [this](QEvent::Type type, QPointF at) { testing_support::sendSceneMouse(scene, type, at); };
    for (const QPointF release : {inside, outside}) {
        mouse(QEvent::GraphicsSceneMousePress, inside);
        EXPECT_TRUE(editor->isShowingOriginal()) << release.x();
        mouse(QEvent::GraphicsSceneMouseMove, release);
        mouse(QEvent::GraphicsSceneMouseRelease, release);
        EXPECT_FALSE(editor->isShowingOriginal()) << release.x();
    }
}

TEST_F(EditorScreen, AFailedWriteOfOriginalBinLeavesBeforeAndAfterOff)
{
    // A folder where the file belongs: the finished bytes cannot be renamed into place.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tempPath("original.bin")) + "/keep"));
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    QTest::qWait(300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->originalWritten());
    EXPECT_FALSE(editor->mvTopBar()->splitButton()->isEnabled());
    // The person is told why at once (the photo is kept in memory and written later).
    ASSERT_NE(editor->storageNotice(), nullptr);
    EXPECT_TRUE(editor->storageNotice()->textView()->text().contains("cannot be written"))
        << editor->storageNotice()->textView()->text().toStdString();
    // A reset cannot be offered: it says so.
    editor->mvModeResetToOriginal();
    const std::vector<KSDialog*> dialogs = openDialogs(editor->view());
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(std::count_if(dialogs.begin(), dialogs.end(), [](KSDialog* d) {
                  return d->textView()->text() == "The unedited photo was not kept, so it cannot be brought back.";
              }), 1);
    // Nothing half-written is left beside it.
    const QStringList left = QFileInfo(QString::fromStdString(tempPath("original.bin"))).dir().entryList(QDir::Files);
    for (const QString& name : left) EXPECT_FALSE(name.startsWith("original.bin")) << name.toStdString();
}

TEST_F(EditorScreen, BackAsksOnlyAfterTheFirstFinishedTouch)
{
    // Before any touch: leaves at once.
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    drawOnce(editor);
    kit::Button* back = editor->mvTopBar()->leftButton();
    QPointer<EditorViewController> first(editor);
    editor->onBackButtonTap(back);
    QTRY_VERIFY(first.isNull());
    EXPECT_EQ(MirovaSystem::getInstance(), nullptr);   // the screen that made it took it along

    // After a stroke: asks; Cancel brings the button back, Ok leaves.
    editor = openEditor(quadrantPhoto(64, 48));
    drawOnce(editor);
    editor->touchesBegan(1, QPointF(100, 300));
    EXPECT_FALSE(editor->confirmBackButtonAction());
    editor->touchesEnded(1, QPointF(100, 300));
    EXPECT_TRUE(editor->confirmBackButtonAction());
    back = editor->mvTopBar()->leftButton();
    editor->onBackButtonTap(back);
    ASSERT_EQ(openDialogs(editor->view()).size(), 1u);
    EXPECT_EQ(openDialogs(editor->view())[0]->textView()->text(), "All changes will be lost, continue?");
    EXPECT_FALSE(back->isEnabled());
    openDialogs(editor->view())[0]->onDismiss();
    EXPECT_TRUE(back->isEnabled());
    QTRY_VERIFY(openDialogs(editor->view()).empty());
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    // Leaving confirmed gives the edit up, also the copy stored when the window was minimised.
    editor->saveLumettaProgress();
    ASSERT_TRUE(sessionfiles::hasStoredSession());
    editor->onBackButtonTap(back);
    openDialogs(editor->view())[0]->onAction();
    QTRY_COMPARE(navigation->viewControllers().size(), size_t(1));
    EXPECT_FALSE(sessionfiles::hasStoredSession());
}

TEST_F(EditorScreen, InputDuringTheEngineBuildIsServedAndHandledSensibly)
{
    // The engine is built in steps, the event loop turning between them: what comes
    // meanwhile is served at once. A touch on the photo before the engine exists edits
    // nothing (there is nothing to edit yet) and the screen works once it is built; Back
    // leaves at once and the unfinished engine goes with the screen.
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "Back during the build" : "a touch on the photo during the build");
        QPointer<EditorViewController> editor(pushEditor(quadrantPhoto(64, 48)));
        ASSERT_TRUE(editor->engineBeingBuilt());
        bool servedDuringTheBuild = false;
        QTimer::singleShot(0, [&] { servedDuringTheBuild = editor && editor->engineBeingBuilt(); });
        QCoreApplication::processEvents();
        EXPECT_TRUE(servedDuringTheBuild);
        EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
        if (!back) {
            editor->touchesBegan(1, QPointF(100, 300));
            editor->touchesEnded(1, QPointF(100, 300));
            EXPECT_TRUE(editor->engineBeingBuilt());
            waitForEngine(editor);
            ASSERT_NE(MirovaSystem::getInstance(), nullptr);
            EXPECT_FALSE(editor->confirmBackButtonAction()) << "the early touch counted as an edit";
            drawOnce(editor);
            EXPECT_TRUE(editor->mvCreated());
            editor->touchesBegan(1, QPointF(100, 300));
            editor->touchesEnded(1, QPointF(100, 300));
            EXPECT_TRUE(editor->confirmBackButtonAction()) << "a touch on the built engine is an edit";
            navigation->popViewController(false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 5000));
        } else {
            editor->onBackButtonTap(editor->mvTopBar()->leftButton());
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 5000)) << "Back waited for the build";
        }
        EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
        QTest::qWait(50);   // no step of a gone screen's build runs
        EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
    }
}

TEST_F(EditorScreen, AnUnreadableStartPictureSaysSoAndBackStillWorks)
{
    QTemporaryDir emptyBundle;
    kit::Assets::setBundleDir(emptyBundle.path());
    EditorViewController* editor = openEditor(QImage());
    EXPECT_NE(editor->loadingIndicatorIfShown(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(openDialogs(editor->view()).size(), size_t(1), 5000);
    EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(editor->loadingIndicatorIfShown(), nullptr);
    EXPECT_TRUE(editor->mvTopBar()->leftButton()->isVisible());
    editor->onBackButtonTap(editor->mvTopBar()->leftButton());
    QTRY_COMPARE(navigation->viewControllers().size(), size_t(1));
}

TEST_F(EditorScreen, APhotoWhoseFileEndsEarlyOpensWithANoticeOnce)
{
    // A JPEG cut at half its bytes, read as the command line reads it: what decoded, grey below.
    QTemporaryDir dir;
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(quadrantPhoto(320, 240).save(&buffer, "jpg", 90));
    }
    QFile cut(dir.filePath("cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(jpeg.left(jpeg.size() / 2));
    cut.close();
    const QImage photo = loadImageFromUrl(QUrl::fromLocalFile(cut.fileName()));
    ASSERT_FALSE(photo.isNull());

    EditorViewController* editor = openEditor(photo);
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    ASSERT_NE(editor->incompleteNotice(), nullptr);
    EXPECT_EQ(editor->incompleteNotice()->textView()->text(), "The photo is incomplete: its lower part is grey");
    EXPECT_EQ(openDialogs(editor->view()).size(), size_t(1));
    drawOnce(editor);
    testing_support::saveQImagePng(testing_support::renderScene(scene, QRectF(0, 0, 375, 667)), "editor",
                                   "incomplete_photo_notice.png");
    EXPECT_EQ(openDialogs(editor->view()).size(), size_t(1));

    // A whole photo opens without one.
    navigation->popViewController(false);
    EditorViewController* whole = openEditor(quadrantPhoto(64, 48));
    EXPECT_EQ(whole->incompleteNotice(), nullptr);
    EXPECT_TRUE(openDialogs(whole->view()).empty());
}

TEST_F(EditorScreen, ARestoreThatFindsNoSessionSaysSo)
{
    auto* editor = new EditorViewController;
    editor->setLoadSavedSession(true);
    editor->setSelectedImage(quadrantPhoto(64, 48));   // ignored when restoring
    navigation->pushViewController(editor, false);
    EXPECT_FALSE(editor->loadSavedSession());
    EXPECT_EQ(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(openDialogs(editor->view()).size(), 1u);
    EXPECT_TRUE(editor->mvTopBar()->leftButton()->isVisible());
}

TEST_F(EditorScreen, TheStartPictureOpensWhenNoPhotoIsGiven)
{
    EditorViewController* editor = openEditor(QImage());
    EXPECT_NE(editor->loadingIndicatorIfShown(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(MirovaSystem::getInstance() != nullptr, 10000);
    EXPECT_EQ(editor->loadingIndicatorIfShown(), nullptr);
    drawOnce(editor);
    EXPECT_TRUE(editor->mvCreated());
}

TEST_F(EditorScreen, AWaitingHandOverImageWinsAndIsConsumed)
{
    KSPasteboard::shared().setPasteImage(quadrantPhoto(80, 60));
    openEditor(quadrantPhoto(64, 48));
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(MirovaSystem::getInstance()->width(), 80);
    EXPECT_TRUE(KSPasteboard::shared().pasteImage().isNull());
}

TEST_F(EditorScreen, AHandOverImageIsOfferedOnceAndReCheckedWhenAccepted)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    drawOnce(editor);
    EditorModeController::shared().setMvCurrentMode(4);
    KSPasteboard& pasteboard = KSPasteboard::shared();
    pasteboard.setFromApp("Snapfen");
    pasteboard.setPasteImage(quadrantPhoto(80, 60));
    QCoreApplication::processEvents();
    ASSERT_EQ(openDialogs(editor->view()).size(), 1u);
    // The question says what comes and what goes: nothing is edited yet.
    EXPECT_EQ(openDialogs(editor->view())[0]->textView()->text(),
              "Use image from Snapfen?\nIt will replace the photo you are editing.");
    pasteboard.setPasteImage(quadrantPhoto(80, 60));   // a second update: still one question
    QCoreApplication::processEvents();
    ASSERT_EQ(openDialogs(editor->view()).size(), 1u);

    // The image went away while the question was up: accepting changes nothing.
    pasteboard.clearContents();
    openDialogs(editor->view())[0]->onAction();
    EXPECT_EQ(MirovaSystem::getInstance()->width(), 64);
    QTRY_VERIFY(openDialogs(editor->view()).empty());

    // Accepted with the image there: a new engine, the mode re-applied to it.
    pasteboard.setPasteImage(quadrantPhoto(80, 60));
    QCoreApplication::processEvents();
    ASSERT_EQ(openDialogs(editor->view()).size(), 1u);
    openDialogs(editor->view())[0]->onAction();
    waitForEngine(editor);
    ASSERT_NE(MirovaSystem::getInstance(), nullptr);
    EXPECT_EQ(MirovaSystem::getInstance()->width(), 80);
    QTRY_VERIFY(openDialogs(editor->view()).empty());
    EXPECT_TRUE(pasteboard.pasteImage().isNull());
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 4u);
    EXPECT_EQ(editor->loadingIndicatorIfShown(), nullptr);

    // Another screen on top: no question here.
    navigation->pushViewController(new kit::ViewController, false);
    pasteboard.setPasteImage(quadrantPhoto(80, 60));
    QCoreApplication::processEvents();
    EXPECT_TRUE(openDialogs(editor->view()).empty());
}

// Taking a handed-over file into an edited photo names the file that comes in, the photo it
// replaces and the changes that would be lost; "Cancel" keeps the edit.
TEST_F(EditorScreen, AHandOverIntoAnEditedPhotoNamesWhatWouldBeLost)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    editor->setSelectedPhotoName("portrait.jpg");
    drawOnce(editor);
    MirovaSystem::getInstance()->setVignetteAmount(0.4f);   // an edit
    KSPasteboard& pasteboard = KSPasteboard::shared();
    pasteboard.setFromApp("another app");
    pasteboard.setPasteSourcePath("/home/someone/Pictures/other.jpg");
    pasteboard.setPasteImage(quadrantPhoto(80, 60));
    QCoreApplication::processEvents();
    ASSERT_EQ(openDialogs(editor->view()).size(), 1u);
    EXPECT_EQ(openDialogs(editor->view())[0]->textView()->text(),
              "Use image from another app?\nother.jpg will replace portrait.jpg, and your changes to portrait.jpg will be "
              "lost.");
    openDialogs(editor->view())[0]->onDismiss();
    EXPECT_EQ(MirovaSystem::getInstance()->width(), 64) << "the edit is kept";
    EXPECT_TRUE(pasteboard.pasteImage().isNull());
    pasteboard.resetForTesting();
}

TEST_F(EditorScreen, OneHelpCurtainAtATimeAndNoTextRemovesIt)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    drawOnce(editor);
    auto taggedCurtains = [&] {
        int count = 0;
        for (QGraphicsItem* child : editor->view()->childItems())
            if (kit::tag(child) == EditorViewController::kHelpCurtainTag) ++count;
        return count;
    };
    editor->mvModeShowHelpCurtainWithText("Brush away blemishes from the skin", 1, 1);
    EXPECT_EQ(taggedCurtains(), 1);
    EXPECT_TRUE(editor->mvTopBar()->showHelpFocus());
    editor->mvModeShowHelpCurtainWithText("Zoom in for smaller brush size", 4);
    EXPECT_EQ(taggedCurtains(), 1);
    auto* curtain = dynamic_cast<KSHelpCurtain*>(kit::viewWithTag(editor->view(), EditorViewController::kHelpCurtainTag));
    ASSERT_NE(curtain, nullptr);
    EXPECT_EQ(curtain->actionButton(), nullptr);   // no video: no "Show me how"
    editor->mvModeShowHelpCurtainWithText(QString(), 0);
    EXPECT_EQ(taggedCurtains(), 0);
    EXPECT_FALSE(editor->mvTopBar()->showHelpFocus());
}

TEST_F(EditorScreen, HoldingTheSplitButtonShowsTheOriginal)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    drawOnce(editor);
    MirovaSystem* engine = MirovaSystem::getInstance();
    editor->showOriginal();
    EXPECT_TRUE(engine->showOriginal());
    EXPECT_FALSE(engine->originalReached());
    EXPECT_EQ(editor->mvTopBar()->titleLabel()->text(), "Original");
    // A touch on the photo brings the edit back first.
    editor->touchesBegan(1, QPointF(100, 300));
    EXPECT_FALSE(engine->showOriginal());
    EXPECT_EQ(editor->mvTopBar()->titleLabel()->text(), "Retouch");
    editor->touchesEnded(1, QPointF(100, 300));
}

TEST_F(EditorScreen, LayerThumbnailsFitIn180AndClearingTheOriginalCacheRemovesIt)
{
    EditorViewController* editor = openEditor(quadrantPhoto(64, 48));
    QList<QImage> images;
    QStringList names;
    editor->getLayerThumbsWithCompletion([&](const QList<QImage>& i, const QStringList& n) {
        images = i;
        names = n;
    });
    ASSERT_EQ(images.size(), 4);
    EXPECT_EQ(names, QStringList({"Base", "Clean", "Detail", "Frequency"}));
    for (const QImage& image : images) EXPECT_EQ(image.size(), QSize(180, 135));
    // The finished photo keeps the quadrants: red at the top left.
    EXPECT_NEAR(images[3].pixelColor(20, 20).red(), 200, 4);
    EXPECT_LT(images[3].pixelColor(20, 20).blue(), 60);

    QTRY_VERIFY_WITH_TIMEOUT(editor->originalWritten(), 5000);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(tempPath("original.bin"))));
    editor->clearOriginalCache();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(tempPath("original.bin"))));
    editor->clearOriginalCache();   // nothing left to remove: no harm
}

// As when one editor window replaces another: the screen goes with a spot heal's search still
// on the engine's worker, and the next screen opens at once, the gone screen freed from the
// event loop while the next engine is built; again and again. The next engine is whole and
// the gone one's work touches nothing (run under a sanitizer, this is the check).
TEST_F(EditorScreen, AScreenClosedWithAHealPendingAndTheNextOpenedAtOnceLeaveTheNextEngineWhole)
{
    constexpr int kRounds = 3;
    QPointer<EditorViewController> editor(openEditor(quadrantPhoto(640, 480)));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(editor);
        drawOnce(editor);
        MirovaSystem* engine = MirovaSystem::getInstance();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(engine->skinTool()->setControlMode("Spot heal"));
        editor->touchesBegan(1, QPointF(150, 300));
        editor->touchesEnded(1, QPointF(150, 300));
        EXPECT_TRUE(engine->skinTool()->workPending()) << "the heal's search is on the worker";
        navigation->popViewController(false);
        QPointer<EditorViewController> gone = editor;
        editor = pushEditor(quadrantPhoto(640 + 64 * round, 480));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
        waitForEngine(editor);
        ASSERT_NE(MirovaSystem::getInstance(), nullptr);
        EXPECT_EQ(MirovaSystem::getInstance()->width(), 640 + 64 * round);
    }
    drawOnce(editor);
    EXPECT_TRUE(editor->mvCreated());
}

// A save into the album started right after a stroke's release, with the autosave due at
// once: the session is not read while the photo is saved (its parts would take the interface
// thread between the save's steps and bands); it is stored once the save is done. The photo
// saved is the one a save started once the edit settled gives, byte for byte.
TEST_F(EditorScreen, ASaveRightAfterAStrokeGoesBeforeTheAutosaveAndIsThePhotoOfASaveOnceSettled)
{
    EditorViewController* editor = openEditor(quadrantPhoto(640, 480));
    drawOnce(editor);
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->skinTool()->setControlMode("Smooth"));
    SessionAutosave* autosave = editor->sessionAutosave();
    ASSERT_NE(autosave, nullptr);
    autosave->setDelays(1, 1000, 1);
    // The autosave's parts, counted as its writer gets them, with when.
    struct Parts {
        std::mutex lock;
        std::vector<qint64> at;
    };
    auto parts = std::make_shared<Parts>();
    QElapsedTimer clock;
    clock.start();
    class CountingFile : public SessionAutosave::File {
    public:
        CountingFile(std::shared_ptr<Parts> parts, const QElapsedTimer& clock) : parts_(std::move(parts)), clock_(clock) {}
        int append(const std::vector<uint8_t>&) override
        {
            std::lock_guard<std::mutex> hold(parts_->lock);
            parts_->at.push_back(clock_.elapsed());
            return 0;
        }
        int finish(uint64_t) override { return 0; }

    private:
        std::shared_ptr<Parts> parts_;
        const QElapsedTimer& clock_;
    };
    autosave->setOpenFile([parts, &clock] { return std::make_unique<CountingFile>(parts, clock); });
    // The library's writer reads the bands off this thread, as the program's does.
    auto written = std::make_shared<QImage>();   // the last photo the writer read
    editor->setAlbumSaver([written](const FinishedPhotoFile::Pixels& pixels, const QString&, const QVariantMap&,
                                    std::function<void(const QUrl&, const QString&)> reply) {
        kit::dispatchBackground(kit::QueuePriority::High, [written, pixels, reply] {
            QImage whole(pixels.size, QImage::Format_RGBA8888_Premultiplied);
            for (int y = 0; y < pixels.size.height(); y += pixels.bandRows) {
                QImage band;
                if (!pixels.read(y, std::min(pixels.bandRows, pixels.size.height() - y), &band)) {
                    reply(QUrl(), QStringLiteral("unreadable rows"));
                    return;
                }
                for (int i = 0; i < band.height(); ++i)
                    std::memcpy(whole.scanLine(y + i), band.constScanLine(i), size_t(whole.bytesPerLine()));
            }
            *written = whole;
            reply(QUrl::fromLocalFile(QStringLiteral("saved.png")), QString());
        });
    });
    auto save = [&](qint64* doneAt) {
        bool done = false;
        *written = QImage();
        editor->saveImageWithCompletion([&](bool ok, const QUrl&) {
            EXPECT_TRUE(ok);
            done = true;
            *doneAt = clock.elapsed();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return *written;
    };

    editor->touchesBegan(1, QPointF(120, 300));
    for (int i = 1; i <= 8; ++i) editor->touchesMoved(1, QPointF(120 + 15 * i, 300 + 4 * i));
    editor->touchesEnded(1, QPointF(240, 332));
    ASSERT_FALSE(engine->settled()) << "the photo is still to be recombined";
    qint64 firstDone = 0;
    const QImage rightAfter = save(&firstDone);
    ASSERT_FALSE(rightAfter.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !autosave->hasUnstoredChanges(); }, 30000));
    {
        std::lock_guard<std::mutex> hold(parts->lock);
        ASSERT_FALSE(parts->at.empty()) << "the stroke's session was stored";
        EXPECT_GE(parts->at.front(), firstDone) << "a part of the session was read while the photo was saved";
    }
    ASSERT_TRUE(engine->settled());
    qint64 secondDone = 0;
    const QImage settled = save(&secondDone);
    EXPECT_EQ(rightAfter, settled) << "the photo saved right after the stroke, against one saved once settled";
}
