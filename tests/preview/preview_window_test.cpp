// The ways out in the real window, on the display the test command starts: a stroke on the
// start picture, the save button slides to the preview, "Share to Instagram" to the square
// crop, and "Open in" hands the photo over. The preview and the square crop are
// photographed as test-output/export/preview.png and square-window.png.
#include "EditorGLView.h"
#include "EditorViewController.h"
#include "PreviewInstagramViewController.h"
#include "PreviewTransition.h"
#include "PreviewViewController.h"
#include "recording_share.h"

#include "KSPasteboard.h"
#include "MVTopBar.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"

#include "qimage_png.h"
#include "window_test.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>

namespace {

class PreviewWindow : public WindowTest {
protected:
    void SetUp() override
    {
        openWindow([](kit::NavigationController& navigation) {
            navigation.setTransitionProvider(&PreviewTransition::forScreens);
        });
    }

    void screenshot(const std::string& name)
    {
        QTest::qWait(50);
        testing_support::saveQImagePng(gl->grabFramebuffer(), "export", name);
    }

    RecordingShareService share;
};

} // namespace

TEST_F(PreviewWindow, APersonLeavesTheEditorThroughThePreview)
{
    auto* editor = new EditorViewController;
    editor->setPreviewMaker(previewMakerFor(share));
    navigation->pushViewController(editor, false);
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    QTest::qWait(1200);

    tap(editor->mvTopBar()->rightButton());
    auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController());
    ASSERT_NE(preview, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 3000);
    EXPECT_EQ(preview->previewImage().width(), 750) << "a portrait start picture: its width becomes 750";
    screenshot("preview.png");

    tap(preview->openButton());
    QTRY_VERIFY_WITH_TIMEOUT(!share.opened.isEmpty(), 10000);

    tap(preview->instagramButton());
    auto* crop = qobject_cast<PreviewInstagramViewController*>(navigation->topViewController());
    ASSERT_NE(crop, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 3000);
    QTest::qWait(600);
    screenshot("square-window.png");

    tap(crop->mvTopBar()->leftButton());
    QTRY_VERIFY_WITH_TIMEOUT(navigation->topViewController() == preview && !navigation->isTransitioning(), 3000);
    tap(preview->mvTopBar()->leftButton());
    QTRY_VERIFY_WITH_TIMEOUT(navigation->topViewController() == editor && !navigation->isTransitioning(), 3000);
    EXPECT_TRUE(editor->mvTopBar()->rightButton()->isEnabled()) << "the save button is back";
}
