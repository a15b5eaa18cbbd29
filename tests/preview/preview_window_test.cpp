// The ways out in the real window, on the display the test command starts: a stroke on the
// start picture, the save button slides to the preview, "Share to Instagram" to the square
// crop, and "Open in" hands the photo over. The preview and the square crop are
// photographed as test-output/export/preview.png and square-window.png.
#include "EditorGLView.h"
#include "EditorViewController.h"
#include "HttpCreativeCloudClient.h"
#include "PreviewExportViewController.h"
#include "PreviewInstagramViewController.h"
#include "PreviewTransition.h"
#include "PreviewViewController.h"
#include "recording_share.h"

#include "KSPasteboard.h"
#include "mirovasystem.h"
#include "MVTopBar.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/ScreenFactory.h"

#include "qimage_png.h"
#include "window_test.h"
#include "wait.h"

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

// The editor (each tab), the preview, the square crop and the export screen in desktop
// windows, photographed to test-output/desktop/ (the display's scale in the name; the test
// command runs this test at scale 1 and again at scale 2). In each, the photo lies whole in
// the area the bars leave free, and the controls lie in the window.
TEST_F(PreviewWindow, EveryScreenInDesktopWindows)
{
    // The export screen as the program makes it, without writers: it is only looked at.
    kit::ScreenFactory screens;
    screens.registerScreen("Preview", "previewExportVC", [this]() -> kit::ViewController* {
        PreviewExportViewController::Sources sources;
        if (auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController()))
            sources.previewImage = preview->previewImage();
        // The start-up makes the Creative Cloud client the screen asks.
        CreativeCloudClient::setSharedClient(new HttpCreativeCloudClient(CreativeCloudConfig::fromEnvironment()));
        return new PreviewExportViewController(std::move(sources));
    });
    const kit::ScreenFactory* factory = &screens;
    ShareService* service = &share;
    const EditorViewController::PreviewMaker makePreview = [service, factory](const QImage& picture,
                                                                              std::shared_ptr<PhotoDocument> document) {
        auto* preview = new PreviewViewController(*service);
        preview->setDocument(std::move(document));
        preview->setPreviewImage(picture);
        preview->setScreenFactory(factory);
        return preview;
    };
    auto controlsInWindow = [&](kit::ViewController* screen, const QSizeF& size) {
        const QRectF bounds = QRectF(QPointF(), size).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (QGraphicsItem* item : screen->view()->childItems()) {
            auto* button = dynamic_cast<kit::Button*>(item);
            if (!button || !button->isVisible()) continue;
            EXPECT_TRUE(bounds.contains(button->sceneBoundingRect())) << button->title().toStdString();
        }
    };
    const struct {
        const char* name;
        QSize size;
        bool maximised;
    } windows[] = {{"maximised", QSize(), true}, {"1200x800", QSize(1200, 800), false}, {"600x1000", QSize(600, 1000), false}};
    const QString scale = QString::number(gl->devicePixelRatioF());
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        if (w.maximised) {
            window->showMaximized();
            // Without a window manager (the test display) a maximised window keeps its size.
            window->setGeometry(window->screen()->availableGeometry());
        } else {
            window->showNormal();
            window->resize(w.size);
        }
        QTest::qWait(300);
        auto* editor = new EditorViewController;
        editor->setPreviewMaker(makePreview);
        navigation->pushViewController(editor, false);
        QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
        QTest::qWait(1200);
        const QSizeF size = window->viewport()->size();
        const std::string prefix = std::string(w.name) + "@" + scale.toStdString() + "-";
        const char* tabs[] = {"retouch", "reshape", "tones", "looks"};
        for (int i = 0; i < 4; ++i) {
            tap(QPointF(size.width() * (i + 0.5) / 4, size.height() - 24));
            QTest::qWait(900);
            testing_support::saveQImagePng(gl->grabFramebuffer(), "desktop", prefix + "editor-" + tabs[i] + ".png");
        }
        MirovaSystem* engine = MirovaSystem::getInstance();
        ASSERT_NE(engine, nullptr);
        float x0, y0, x1, y1;
        engine->imageToView(0, 0, x0, y0);
        engine->imageToView(float(engine->width()), float(engine->height()), x1, y1);
        const float px = editor->glView()->drawableScale();
        const QRectF photo(QPointF(x0, y0) / px, QPointF(x1, y1) / px);
        EXPECT_TRUE(EditorViewController::photoArea(size).adjusted(-1, -1, 1, 1).contains(photo));

        tap(editor->mvTopBar()->rightButton());
        auto* preview = qobject_cast<PreviewViewController*>(navigation->topViewController());
        ASSERT_NE(preview, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 3000);
        QTest::qWait(300);
        testing_support::saveQImagePng(gl->grabFramebuffer(), "desktop", prefix + "preview.png");
        controlsInWindow(preview, size);

        tap(preview->exportButton());
        auto* exportScreen = qobject_cast<PreviewExportViewController*>(navigation->topViewController());
        ASSERT_NE(exportScreen, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 3000);
        QTest::qWait(600);
        testing_support::saveQImagePng(gl->grabFramebuffer(), "desktop", prefix + "export.png");
        controlsInWindow(exportScreen, size);
        navigation->popViewController(false);
        QTest::qWait(300);

        tap(preview->instagramButton());
        auto* crop = qobject_cast<PreviewInstagramViewController*>(navigation->topViewController());
        ASSERT_NE(crop, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 3000);
        QTest::qWait(1500);   // the fit and the help band's slide have ended
        testing_support::saveQImagePng(gl->grabFramebuffer(), "desktop", prefix + "square-crop.png");
        const QRectF square = crop->cropRectangle()->sceneBoundingRect();
        EXPECT_EQ(square.width(), square.height());
        EXPECT_LE(square.bottom(), crop->shareButton()->sceneBoundingRect().top());
        controlsInWindow(crop, size);
        navigation->popToRootViewController(false);
        QTest::qWait(300);
    }
}
