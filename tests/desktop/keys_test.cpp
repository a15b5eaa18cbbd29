// The keys of the window: Escape goes back or closes whatever is on top, Return presses a
// dialog's default button, Ctrl+Z undoes as the undo pull-tab does and Ctrl+Q leaves the
// normal way, with the session stored. Real key presses on the real window.
#include "desktop_window.h"

#include "EditorViewController.h"
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "MVTopBar.h"
#include "kit/AppLifecycle.h"
#include "PreviewInstagramViewController.h"

#include "../preview/recording_share.h"

#include "platform/platform.h"
#include "skintool.h"
#include "wait.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

namespace {

class Keys : public DesktopWindow {
protected:
    // The editor on the start picture, with one Clean stroke over the cheek.
    EditorViewController* openEditedPhoto()
    {
        EditorViewController* editor = openEditor();
        chooseTool("Clean");
        strokeCheek();
        // The zoom hint the first stroke brings would take the first Escape.
        hideHints();
        return editor;
    }

    KSDialog* openDialog() { return findItem<KSDialog>([](KSDialog* dialog) { return !dialog->isClosing(); }); }
};

TEST_F(Keys, EscapeAndReturnAnswerTheDialogOnTop)
{
    struct Case {
        Qt::Key key;
        bool withCancel;
        int actions, dismissals;
    };
    const Case cases[] = {
        {Qt::Key_Escape, true, 0, 1},    // Escape is Cancel
        {Qt::Key_Return, true, 1, 0},    // Return is Ok, the default button
        {Qt::Key_Enter, true, 1, 0},     // the keypad's Enter too
        {Qt::Key_Escape, false, 1, 0},   // a message with Ok alone: Escape closes it with Ok
    };
    bool photographed = false;
    for (const Case& c : cases) {
        int actions = 0, dismissals = 0;
        auto* dialog = (new KSDialog)->showWithText(
            "All changes will be lost, continue?", [&] { ++actions; },
            c.withCancel ? KSDialog::Callback([&] { ++dismissals; }) : KSDialog::Callback(),
            navigation->topViewController()->view());
        run(400);
        if (!photographed) screenshot("keys_dialog_before_escape.png");
        photographed = true;
        key(c.key);
        EXPECT_EQ(actions, c.actions) << "key " << c.key;
        EXPECT_EQ(dismissals, c.dismissals) << "key " << c.key;
        EXPECT_TRUE(dialog->isClosing());
        run(400);
        EXPECT_EQ(openDialog(), nullptr);
    }
}

TEST_F(Keys, EscapeClosesTheCurtainTheSettingsAndTheHelp)
{
    auto* curtain = (new KSHelpCurtain)->showWithText("Drag to smooth the skin", 0, navigation->topViewController()->view());
    bool dismissed = false;
    curtain->setOnDismiss([&] { dismissed = true; });
    run(600);
    key(Qt::Key_Escape);
    EXPECT_TRUE(dismissed);
    EXPECT_TRUE(curtain->isHiding());

    shell->presentSettings();
    settle();
    ASSERT_NE(navigation->presentedViewController(), nullptr);
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation->presentedViewController(), nullptr) << "Escape leaves the settings";

    shell->presentHelpDialogWithType(0);
    settle();
    ASSERT_NE(navigation->presentedViewController(), nullptr);
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation->presentedViewController(), nullptr) << "Escape leaves the help";

    // On the root screen alone there is nowhere to go back to.
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(Keys, EscapeLeavesTheSquareCropAfterItsHint)
{
    RecordingShareService share;
    QImage photo(600, 800, QImage::Format_RGB32);
    photo.fill(QColor(180, 140, 120));
    auto* crop = new PreviewInstagramViewController(share);
    crop->setImageToCrop(photo);
    crop->setImageToCropThumb(photo);
    navigation->pushViewController(crop, false);
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(findItem<KSHelpCurtain>([](KSHelpCurtain* c) { return !c->isHiding(); }), 3000);

    key(Qt::Key_Escape);   // the hint first
    EXPECT_EQ(findItem<KSHelpCurtain>([](KSHelpCurtain* c) { return !c->isHiding(); }), nullptr);
    EXPECT_EQ(navigation->topViewController(), crop);
    key(Qt::Key_Escape);   // then the screen
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(Keys, EscapeFromAnEditedPhotoAsksAsBackDoes)
{
    EditorViewController* editor = openEditedPhoto();
    ASSERT_TRUE(editor->confirmBackButtonAction());

    key(Qt::Key_Escape);
    KSDialog* question = openDialog();
    ASSERT_NE(question, nullptr) << "Escape on an edited photo asks first";
    EXPECT_EQ(question->textView()->text(), "All changes will be lost, continue?");
    screenshot("keys_escape_asks.png");
    key(Qt::Key_Escape);   // Cancel: the editor stays
    settle();
    EXPECT_EQ(navigation->topViewController(), editor);

    run(400);
    key(Qt::Key_Escape);
    ASSERT_NE(openDialog(), nullptr) << "the back button is usable again after Cancel";
    key(Qt::Key_Return);   // Ok: back to the browser
    settle();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(Keys, CtrlZUndoesTheLastStrokeAsThePullTabDoes)
{
    openEditedPhoto();
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->canUndo());
    const QImage edited = gl->grabFramebuffer();
    key(Qt::Key_Z, Qt::ControlModifier);
    run(600);
    EXPECT_FALSE(engine->canUndo()) << "one stroke, one undo";
    EXPECT_NE(gl->grabFramebuffer(), edited);
    // Nothing more to undo: the key does nothing.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(engine->canUndo());
}

TEST_F(Keys, CtrlQLeavesTheNormalWayAndStoresTheSession)
{
    kit::AppLifecycle lifecycle(window.get());
    openEditedPhoto();
    char path[1024];
    Platform::get()->getTempPath(path, "rawstored.bin");
    QFile::remove(path);

    QTimer::singleShot(0, [this] { QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(15000, [] { QCoreApplication::exit(1); });   // a stuck way out fails the test
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QFile::exists(path)) << "the session is stored on the way out";
}

} // namespace
