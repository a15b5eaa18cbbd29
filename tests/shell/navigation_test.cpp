// The root navigation in the real window: the start rule, the transition chosen for each
// push, pop and presentation, the kept help transition, input while a transition runs,
// and frames part way through each transition (test-output/shell/).
#include "EditorTransition.h"
#include "HelpTransition.h"
#include "MVNavigationViewController.h"
#include "PushBackTransition.h"

#include "EditorViewController.h"
#include "HandOverRouter.h"
#include "NotificationCenter.h"
#include "KSPasteboard.h"
#include "sessionfiles.h"
#include "kit/ImageView.h"
#include "kit/MainWindow.h"
#include "kit/UserDefaults.h"

#include "qimage_png.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QTest>

// Stand-ins named as the screens the navigation recognises by class.
class PreviewViewController : public kit::ViewController {
    Q_OBJECT
};
// Only the class matters here: a presentation of this type gets the navigation's kept help
// transition.
class EditorHelpViewController : public kit::ViewController {
    Q_OBJECT
};

namespace {

// A plain coloured screen with a few stripes, so that frames show which screen is where.
class ColourScreen : public kit::ViewController {
public:
    // The colour is kept until the view loads, and then fills the background.
    explicit ColourScreen(QColor colour) : colour_(colour) {}

protected:
    void viewDidLoad() override
    {
        view()->setBackgroundColor(colour_);
        // Six darker stripes, 90 points apart and 20 points wider each. The last one starts at y
        // 510 and is 260 points wide, so that moving screens can be told apart in frames.
        for (int i = 0; i < 6; ++i) {
            auto* stripe = new kit::View(view());
            stripe->setBackgroundColor(colour_.darker(160));
            stripe->setFrame(QRectF(20, 60 + i * 90, 160 + i * 20, 40));
        }
    }

private:
    QColor colour_;
};

// Windowed fixture. Each test opens the window itself through open(), after setting the start
// state it needs.
class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the key removed, the next start counts as the first launch unless the test sets the
        // key. Resetting the pasteboard keeps a waiting image from leaking out of an earlier test.
        kit::UserDefaults::standard().removeObjectForKey(MVNavigationViewController::kPhotosInitKey);
        KSPasteboard::shared().resetForTesting();
    }

    void TearDown() override
    {
        // The window and its screens are destroyed before the pasteboard is reset.
        window.reset();
        KSPasteboard::shared().resetForTesting();
    }

    // Opens the window on a navigation whose root is a coloured stand-in for the browser.
    void open(bool gl = true)
    {
        // A skip or fatal assertion here only returns from open(). That is why every caller checks
        // HasFatalFailure() or IsSkipped() afterwards.
        if (gl && QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        window = std::make_unique<kit::MainWindow>(gl);
        // Phone-sized at 375 by 667 points, the size the frame and inset checks assume.
        window->resize(375, 667);
        root = new ColourScreen(QColor(60, 120, 200));
        navigation = new MVNavigationViewController(root);
        window->setRootViewController(navigation);
        window->show();
        // Frames are grabbed only after the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Null when the viewport is not OpenGL. frame() then falls back to grabbing the window,
        // and runTransition counts no frames.
        glWidget = qobject_cast<QOpenGLWidget*>(window->viewport());
    }

    void frame(const std::string& name)
    {
        testing_support::saveQImagePng(glWidget ? glWidget->grabFramebuffer() : window->grab().toImage(), "shell",
                                       name);
    }

    // Runs until the navigation is idle; writes one frame part way and returns the frame rate.
    double runTransition(const std::string& name, double partWay = 0.2)
    {
        // Counts frameSwapped signals while the transition runs. Without GL the count stays 0, so
        // the rate reported is 0.
        int frames = 0;
        QMetaObject::Connection counter;
        if (glWidget) counter = QObject::connect(glWidget, &QOpenGLWidget::frameSwapped, [&frames] { ++frames; });
        QElapsedTimer clock;
        clock.start();
        bool written = false;
        while (navigation->isTransitioning() && clock.elapsed() < 5000) {
            // One frame is written once more than partWay seconds have passed, which is 200 ms by
            // default. A transition shorter than that writes none. Input must be off at that
            // moment.
            if (!written && clock.elapsed() > partWay * 1000) {
                EXPECT_FALSE(navigation->view()->isUserInteractionEnabled()) << "input is off during a transition";
                frame(name);
                written = true;
            }
            QTest::qWait(5);
        }
        // Disconnected before `frames`, which the lambda captures by reference, goes out of scope.
        QObject::disconnect(counter);
        EXPECT_FALSE(navigation->isTransitioning());
        EXPECT_TRUE(navigation->view()->isUserInteractionEnabled());
        const double seconds = clock.elapsed() / 1000.0;
        // Worked example: 30 swaps over 0.5 s give 60 frames per second. A zero elapsed time gives
        // 0 and avoids the division.
        const double fps = seconds > 0 ? frames / seconds : 0;
        std::printf("transition %s: %.0f frames per second\n", name.c_str(), fps);
        return fps;
    }

    std::unique_ptr<kit::MainWindow> window;
    MVNavigationViewController* navigation = nullptr;
    kit::ViewController* root = nullptr;
    QOpenGLWidget* glWidget = nullptr;
};

} // namespace

TEST_F(ShellWindow, StartRuleOpensTheEditorOnFirstLaunchAndWithAWaitingImage)
{
    struct Case {
        const char* name;
        bool launchedBefore;
        bool imageWaiting;
        bool editorOnTop;
    };
    const Case cases[] = {
        {"first launch", false, false, true},
        {"second launch", true, false, false},
        {"second launch with a waiting image", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the launch key and the pasteboard are set before open(), because the start rule
        // reads them when the window opens.
        kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, c.launchedBefore);
        KSPasteboard::shared().resetForTesting();
        if (c.imageWaiting) {
            QImage image(64, 48, QImage::Format_RGBA8888);
            image.fill(QColor(200, 150, 120));
            KSPasteboard::shared().setPasteImage(image);
        }
        open();
        // Returns here because the skip or failure in open() stopped only that helper.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(navigation->viewControllers().size(), c.editorOnTop ? 2u : 1u);
        EXPECT_EQ(navigation->viewControllers().front(), root);
        EXPECT_EQ(qobject_cast<EditorViewController*>(navigation->topViewController()) != nullptr, c.editorOnTop);
        EXPECT_EQ(navigation->editorInit(), c.editorOnTop);
        // Whatever the case, the key is set once the window has started.
        EXPECT_TRUE(kit::UserDefaults::standard().boolForKey(MVNavigationViewController::kPhotosInitKey));
        // Closes the window so that the next case starts afresh.
        window.reset();
    }
}

// A photo handed over at start while an edit is stored (`lumetta other.jpg`): the editor
// does not open on it at once, putting it in the edit's place; the browser, on top, is told
// of the image and asks first.
TEST_F(ShellWindow, AWaitingImageDoesNotReplaceAStoredEditAtStart)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    // A session file holding one 32-bit value is enough for hasStoredEdit() to report a stored
    // edit.
    const QString session = QString::fromStdString(sessionfiles::storedSessionPath());
    QDir().mkpath(QFileInfo(session).path());
    QFile stored(session);
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    const qint32 edited = -1;
    stored.write(reinterpret_cast<const char*>(&edited), 4);
    stored.close();
    QImage image(64, 48, QImage::Format_RGBA8888);
    image.fill(QColor(200, 150, 120));
    KSPasteboard::shared().setPasteImage(image);
    int rootTold = 0;
    // Counts the update notifications that arrive while the root is on top. navigation is still
    // null before open(), hence the check.
    kit::ScopedObserver told(kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification, nullptr,
                             [&](const kit::Notification&) {
                                 if (navigation && navigation->topViewController() == root) ++rootTold;
                             });
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // qWaitFor returns false on timeout, which EXPECT_TRUE turns into a GoogleTest failure.
    EXPECT_TRUE(QTest::qWaitFor([&rootTold] { return rootTold == 1; }, 3000));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(navigation->editorInit());
    EXPECT_TRUE(sessionfiles::hasStoredEdit());
    QFile::remove(session);
}

TEST(ShellNavigation, TransitionChosenForEachPushPopAndPresentation)
{
    // A navigation with no root and no window. Here it only chooses animation controllers.
    MVNavigationViewController navigation(nullptr);
    navigation.setTransitionFrameFrom(QRectF(10, 100, 80, 80));
    navigation.setTransitionFrameTo(QRectF(0, 150, 375, 280));
    QImage thumbnail(8, 8, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    navigation.setTransitionImage(thumbnail);

    ColourScreen browser(Qt::blue);
    EditorViewController editor;
    PreviewViewController preview;
    ColourScreen other(Qt::green);
    using Op = kit::NavigationOperation;

    // Browser to editor gives an EditorTransition that carries the frames and image set above,
    // presents, and lasts 0.5 s.
    auto pushEditor = navigation.animationControllerForOperation(Op::Push, &browser, &editor);
    auto* editorPush = dynamic_cast<EditorTransition*>(pushEditor.get());
    ASSERT_NE(editorPush, nullptr);
    EXPECT_TRUE(editorPush->present);
    EXPECT_EQ(editorPush->transitionFrameFrom, QRectF(10, 100, 80, 80));
    EXPECT_EQ(editorPush->transitionFrameTo, QRectF(0, 150, 375, 280));
    EXPECT_EQ(editorPush->transitionImage, thumbnail);
    EXPECT_DOUBLE_EQ(editorPush->duration(), 0.5);

    // The pop back uses the same transition type with present false.
    auto popEditor = navigation.animationControllerForOperation(Op::Pop, &editor, &browser);
    auto* editorPop = dynamic_cast<EditorTransition*>(popEditor.get());
    ASSERT_NE(editorPop, nullptr);
    EXPECT_FALSE(editorPop->present);

    // The preview side slides until its own transition is given, then uses it both ways,
    // also when popping back to the editor.
    EXPECT_EQ(navigation.animationControllerForOperation(Op::Push, &editor, &preview), nullptr);
    std::vector<bool> asked;
    // The maker records the present flag it is given. A push and then a pop must ask it with true
    // and then false.
    navigation.setPreviewTransitionMaker([&asked](bool present) {
        asked.push_back(present);
        return std::make_unique<PushBackTransition>();
    });
    EXPECT_NE(navigation.animationControllerForOperation(Op::Push, &editor, &preview), nullptr);
    EXPECT_NE(navigation.animationControllerForOperation(Op::Pop, &preview, &editor), nullptr);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));

    // Pairs that no rule names get null, so they slide.
    EXPECT_EQ(navigation.animationControllerForOperation(Op::Push, &browser, &other), nullptr);
    EXPECT_EQ(navigation.animationControllerForOperation(Op::Pop, &other, &browser), nullptr);

    // Presentations: help with the one kept transition, anything else (settings) with the
    // plain slide up. (The album picker is presented by the photo library with its own.)
    EditorHelpViewController help;
    // Presenting help returns the kept HelpTransition with present set. Dismissing it reuses the
    // same object with present cleared.
    auto presentHelp = navigation.animationControllerForPresentation(true, &help);
    HelpTransition* kept = navigation.helpTransition();
    ASSERT_NE(presentHelp, nullptr);
    EXPECT_TRUE(kept->present);
    auto dismissHelp = navigation.animationControllerForPresentation(false, &help);
    EXPECT_EQ(navigation.helpTransition(), kept);
    EXPECT_FALSE(kept->present);

    // Any other presented screen gets null, which means the plain slide up.
    EXPECT_EQ(navigation.animationControllerForPresentation(true, &other), nullptr);
}

TEST_F(ShellWindow, EditorPushAndPopAnimateWithTheThumbnailZoom)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    QImage thumbnail(testing_support::portraitPath().c_str());
    ASSERT_FALSE(thumbnail.isNull());
    // These must be set before the push; the transition zooms the 124-point square thumbnail into
    // the 375-point square frame.
    navigation->setTransitionFrameFrom(QRectF(125, 200, 124, 124));
    navigation->setTransitionFrameTo(QRectF(0, 146, 375, 375));
    navigation->setTransitionImage(thumbnail.scaled(124, 124));

    // Built by the screen factory from the "editorVC" identifier in "Main".
    auto* editor = navigation->instantiateViewController("editorVC", "Main");
    ASSERT_NE(qobject_cast<EditorViewController*>(editor), nullptr);
    navigation->pushViewController(editor, true);
    // The push starts its transition at once.
    EXPECT_TRUE(navigation->isTransitioning());
    runTransition("transition_editor_push.png");
    EXPECT_EQ(navigation->topViewController(), editor);
    EXPECT_TRUE(editor->view()->isUserInteractionEnabled());
    EXPECT_DOUBLE_EQ(editor->view()->x(), 0);
    // Leaves 500 ms for the indicator to fade before the pop.
    QTest::qWait(500);   // the indicator fades and goes

    ASSERT_TRUE(navigation->popViewController(true));
    runTransition("transition_editor_pop.png");
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_TRUE(root->view()->isVisible());
    EXPECT_DOUBLE_EQ(root->view()->x(), 0);
}

TEST_F(ShellWindow, HelpPresentationReusesItsTransitionAndCleansUpEachTime)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    navigation->screenFactory().registerScreen("Help", "helpVC", [] { return new EditorHelpViewController; });
    // Taken once, so that both rounds check that the same transition object is used.
    HelpTransition* kept = navigation->helpTransition();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        navigation->presentHelpDialogWithType(4);
        ASSERT_NE(navigation->presentedViewController(), nullptr);
        EXPECT_EQ(navigation->presentedViewController()->property("helpIndex").toInt(), 4);
        runTransition(round == 0 ? "transition_help_present.png" : "transition_help_present_again.png");
        EXPECT_EQ(navigation->helpTransition(), kept);
        ASSERT_NE(kept->blurEffectView(), nullptr);
        EXPECT_DOUBLE_EQ(kept->blurEffectView()->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(kept->snapShot()->scale(), HelpTransition::kSnapshotScale);
        EXPECT_FALSE(root->view()->isVisible());

        // QPointer turns null once the blur view and the snapshot are deleted, which shows the
        // cleanup after dismissal.
        QPointer<kit::ImageView> blur = kept->blurEffectView(), snapshot = kept->snapShot();
        navigation->presentedViewController()->dismissViewController(true);
        runTransition(round == 0 ? "transition_help_dismiss.png" : "transition_help_dismiss_again.png");
        QTRY_VERIFY(blur.isNull() && snapshot.isNull());
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_TRUE(root->view()->isVisible());
    }
}

TEST_F(ShellWindow, PreviewPushSlidesUntilItsTransitionIsGivenAndPushBackStacksTheScreens)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // No maker is set yet, so this push and pop use the plain slide.
    auto* preview = new PreviewViewController;
    navigation->pushViewController(preview, true);
    runTransition("transition_preview_push.png");
    EXPECT_EQ(navigation->topViewController(), preview);
    ASSERT_TRUE(navigation->popViewController(true));
    runTransition("transition_preview_pop.png");

    // Push-back, for a screen that asks for it.
    navigation->setPreviewTransitionMaker([](bool present) {
        auto transition = std::make_unique<PushBackTransition>();
        transition->present = present;
        return transition;
    });
    preview = new PreviewViewController;
    navigation->pushViewController(preview, true);
    runTransition("transition_pushback_push.png");
    EXPECT_DOUBLE_EQ(preview->view()->y(), 0);
    // Push-back hides the root under the preview. The pop must show it again at a scale of 1.
    EXPECT_FALSE(root->view()->isVisible());
    ASSERT_TRUE(navigation->popViewController(true));
    runTransition("transition_pushback_pop.png");
    EXPECT_TRUE(root->view()->isVisible());
    EXPECT_DOUBLE_EQ(root->view()->scale(), 1.0);
}

TEST_F(ShellWindow, TheAlbumFilterGoesToItsPresenterAndPlainPresentationsSlide)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // The photo library presents its picker itself (its own tests show the slide).
    navigation->showAlbumFilter();   // none given: nothing happens
    int asked = 0;
    navigation->setAlbumFilterPresenter([&asked] { ++asked; });
    navigation->showAlbumFilter();
    EXPECT_EQ(asked, 1);

    // A screen no rule names (the settings) slides up from the bottom.
    navigation->screenFactory().registerScreen("Settings", "", [] { return new ColourScreen(QColor(223, 223, 223)); });
    navigation->presentSettings();
    runTransition("transition_plain_present.png");
    EXPECT_DOUBLE_EQ(navigation->presentedViewController()->view()->y(), 0);
    navigation->presentedViewController()->dismissViewController(true);
    runTransition("transition_plain_dismiss.png");
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
}

TEST_F(ShellWindow, AHandedOverImageReachesATakingScreenWhateverIsOnTop)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    // Waits up to 5 seconds for any transition to end.
    auto waitIdle = [this] { QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 5000); };
    auto* preview = new ColourScreen(QColor(200, 60, 60));
    // Pushed without animation, so the stack is root, preview, exporting.
    navigation->pushViewController(preview, false);
    auto* exporting = new ColourScreen(QColor(60, 200, 60));
    navigation->pushViewController(exporting, false);
    navigation->screenFactory().registerScreen("Settings", "", [] { return new ColourScreen(QColor(223, 223, 223)); });
    navigation->presentSettings();
    waitIdle();

    bool exportRunning = true;
    // The first predicate names the screen that takes a handed-over image, the root. The second
    // names the screen to wait for: exporting, while exportRunning stays true.
    HandOverRouter router(
        *navigation, [this](kit::ViewController* screen) { return screen == root; },
        [&](kit::ViewController* screen) { return screen == exporting && exportRunning; });
    // What the root screen is told while it is on top.
    int rootTold = 0;
    // Counts only while the root is on top with nothing presented over it.
    kit::ScopedObserver told(kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification, nullptr,
                             [&](const kit::Notification&) {
                                 if (navigation->topViewController() == root && !navigation->presentedViewController())
                                     ++rootTold;
                             });

    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    // Putting an image on the pasteboard posts the update notification, which the router acts on.
    KSPasteboard::shared().setPasteImage(image);
    // The settings close; the export being delivered is waited for.
    QTest::qWait(1500);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->topViewController(), exporting);
    EXPECT_TRUE(router.isRouting());
    EXPECT_EQ(rootTold, 0);

    // Once the export ends, the router pops to the root, which is told exactly once.
    exportRunning = false;
    QTRY_COMPARE_WITH_TIMEOUT(rootTold, 1, 5000);
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_FALSE(router.isRouting());
    // A further 300 ms shows that no second notification follows.
    QTest::qWait(300);
    EXPECT_EQ(rootTold, 1) << "told once";

    // An image taken or declined while the router waits ends the wait.
    auto* busy = new ColourScreen(QColor(60, 60, 200));
    navigation->pushViewController(busy, false);
    // The predicate captures exporting by reference, so busy is now the screen being waited for.
    exporting = busy;
    exportRunning = true;
    KSPasteboard::shared().setPasteImage(image);
    QTRY_VERIFY(router.isRouting());
    // Clearing the pasteboard stands for an image taken or declined, and it must end the wait
    // while busy stays on top.
    KSPasteboard::shared().clearContents();
    QTRY_VERIFY_WITH_TIMEOUT(!router.isRouting(), 2000);
    EXPECT_EQ(navigation->topViewController(), busy);
}

// An export being delivered when a photo is handed over pops to the browser by itself once
// it is delivered: the browser is then told of the image and opens it (it was answered
// "taken" and must not be dropped).
TEST_F(ShellWindow, AHandOverWaitedForDuringAnExportOpensOnceTheExportIsDelivered)
{
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    auto* preview = new ColourScreen(QColor(200, 60, 60));
    navigation->pushViewController(preview, false);
    auto* exporting = new ColourScreen(QColor(60, 200, 60));
    navigation->pushViewController(exporting, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !navigation->isTransitioning(); }, 5000));

    bool delivering = true;
    HandOverRouter router(
        *navigation, [this](kit::ViewController* screen) { return screen == root; },
        [&](kit::ViewController* screen) { return screen == exporting && delivering; });
    int rootTold = 0;
    kit::ScopedObserver told(kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification, nullptr,
                             [&](const kit::Notification&) {
                                 if (navigation->topViewController() == root) ++rootTold;
                             });
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    KSPasteboard::shared().setPasteImage(image);
    QTest::qWait(500);
    EXPECT_TRUE(router.isRouting());
    EXPECT_EQ(navigation->topViewController(), exporting);

    // Delivered: the export screen goes back to the browser itself, as it does.
    delivering = false;
    // The test pops to the root itself, as the export screen does once its export is delivered.
    navigation->popToRootViewController(true);
    // (QTest's QTRY macros do not fail a GoogleTest: waited for plainly.)
    EXPECT_TRUE(QTest::qWaitFor([&rootTold] { return rootTold == 1; }, 5000));
    EXPECT_FALSE(router.isRouting());
    // The image is still on the pasteboard: it was answered as taken and must not be dropped.
    EXPECT_FALSE(KSPasteboard::shared().pasteImage().isNull());
    // A further 300 ms shows that the root is not told a second time.
    QTest::qWait(300);
    EXPECT_EQ(rootTold, 1) << "told once";
}

#include "navigation_test.moc"
