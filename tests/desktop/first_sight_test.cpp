// Every screen as a person first sees it, in a maximised window and in one of 1200 x 800:
// the window is opened at its size before anything shows, and each screen is photographed
// once it has opened (to test-output/desktop, "first-sight-<window>-<screen>.png"), nothing
// resized or clicked on it first. The editor is seen after each way into it: from the
// browser, from a photo named at start, at the first start, from "Continue editing" and back
// from the preview; and again once its hint and a dialog over it closed. At each of these
// moments the bars kept as textures show what they show painted straight into the window
// (within 1 level), and every shown button of the screen's top bar is drawn.
#include "EditorGLView.h"
#include "EditorHelpViewController.h"
#include "EditorViewController.h"
#include "FolderPhotoLibrary.h"
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "KSPhotoLibrary.h"
#include "KSRateThisApp.h"
#include "MVNavigationViewController.h"
#include "MVTopBar.h"
#include "PhotosViewController.h"
#include "HttpCreativeCloudClient.h"
#include "PreviewExportViewController.h"
#include "PreviewInstagramViewController.h"
#include "PreviewViewController.h"
#include "ShellScreens.h"
#include "kit/TextureCacheEffect.h"
#include "kit/UserDefaults.h"
#include "sessionfiles.h"

#include "../preview/recording_share.h"
#include "mirovasystem.h"
#include "qimage_png.h"
#include "window_test.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

struct WindowSize {
    const char* name;
    QSize size;   // empty: maximised
};
const WindowSize kWindows[] = {{"maximised", QSize()}, {"1200x800", QSize(1200, 800)}};
void PrintTo(const WindowSize& size, std::ostream* out) { *out << size.name; }

class FirstSight : public WindowTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        kit::UserDefaults& defaults = kit::UserDefaults::standard();
        defaults.setBool("mvHideDemoPhotos", true);
        defaults.setBool(MVNavigationViewController::kPhotosInitKey, true);
        // No prompt of an earlier test waits: it would cover the screens.
        defaults.removeObjectForKey(KSRateThisApp::kSavesKey);
        defaults.removeObjectForKey(KSRateThisApp::kAskedKey);
        QFile::remove(QString::fromStdString(sessionfiles::storedSessionPath()));
        for (int i = 0; i < 3; ++i) {
            QImage photo(900, 1200, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(20 + 40 * i, 90, 210));
            QPainter painter(&photo);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor::fromHsv(200 + 40 * i, 120, 120));
            painter.drawEllipse(QPointF(450, 500), 260, 330);
            painter.end();
            ASSERT_TRUE(photo.save(pictures.filePath(QString("p%1.jpg").arg(i)), "jpeg", 90));
        }
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        library.reset();
        MirovaSystem::destroyInstance();
        QFile::remove(QString::fromStdString(sessionfiles::storedSessionPath()));
    }

    // The program as it is put together at start, over the pictures folder, in a window of
    // the test's size: the browser at the root, the editor, the preview with its export and
    // square crop, the settings and the help.
    void openProgram()
    {
        window.reset();
        MirovaSystem::destroyInstance();
        library = std::make_unique<KSPhotoLibrary>(std::make_shared<FolderPhotoLibrary>(pictures.path()));
        openWindow({}, [this] {
            browser = new PhotosViewController(library.get());
            shell = new MVNavigationViewController(browser);
            kit::ScreenFactory& screens = shell->screenFactory();
            screens.registerScreen("Main", "editorVC", [this, &screens] {
                auto* editor = new EditorViewController;
                editor->setAlbumSaver([](const FinishedPhotoFile::Pixels&, const QString&, const QVariantMap&,
                                         std::function<void(const QUrl&, const QString&)> done) {
                    done(QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Lumetta/saved.jpg"), QString());
                });
                editor->setPreviewMaker([this, &screens](const QImage& picture, std::shared_ptr<PhotoDocument> document) {
                    auto* preview = new PreviewViewController(share);
                    preview->setDocument(std::move(document));
                    preview->setPreviewImage(picture);
                    preview->setScreenFactory(&screens);
                    return preview;
                });
                return editor;
            });
            screens.registerScreen("Preview", "previewExportVC", [this]() -> kit::ViewController* {
                PreviewExportViewController::Sources sources;
                if (auto* preview = qobject_cast<PreviewViewController*>(shell->topViewController()))
                    sources.previewImage = preview->previewImage();
                // The start-up makes the Creative Cloud client the screen asks.
                CreativeCloudClient::setSharedClient(new HttpCreativeCloudClient(CreativeCloudConfig::fromEnvironment()));
                return new PreviewExportViewController(std::move(sources));
            });
            registerShellScreens(*shell);
            browser->setEditorMaker([this](const PhotoOpening& opening) -> kit::ViewController* {
                // The grid's zoom into the editor starts at the tapped cell.
                shell->setTransitionFrameFrom(browser->transitionFrameFrom());
                shell->setTransitionFrameTo(browser->transitionFrameTo());
                shell->setTransitionImage(browser->transitionImage());
                auto* editor = qobject_cast<EditorViewController*>(shell->instantiateViewController("editorVC", "Main"));
                if (editor) editor->open(opening);
                return editor;
            });
            browser->setEditorPhotoArea(&EditorViewController::photoArea);
            return shell;
        }, GetParam().size);
    }

    // Transitions and presentations ended, and the frames rest for half a second (a loaded
    // machine may paint the last fade late; at most a few seconds: a playing video never
    // rests).
    void waitTillOpened()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->isTransitioning(); }, 8000)) << "a transition never ended";
        QImage previous = gl->grabFramebuffer();
        for (int waited = 0, same = 0; waited < 6000 && same < 4; waited += 120) {
            QTest::qWait(120);
            const QImage frame = gl->grabFramebuffer();
            same = frame == previous ? same + 1 : 0;
            previous = frame;
        }
    }

    EditorViewController* waitForEditor()
    {
        EditorViewController* editor = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            editor = qobject_cast<EditorViewController*>(shell->topViewController());
            return editor && editor->mvCreated();
        }, 30000);
        EXPECT_TRUE(opened) << "the editor did not open its photo";
        return opened ? editor : nullptr;
    }

    template <class T>
    T* waitForTop()
    {
        T* screen = nullptr;
        QTest::qWaitFor([&] { return (screen = qobject_cast<T*>(shell->topViewController())) != nullptr; }, 8000);
        return screen;
    }

    // The screen a person looks at: the one presented over the stack, else the top one.
    kit::View* screenOnTop() const
    {
        kit::ViewController* top = shell->presentedViewController();
        while (top && qobject_cast<kit::NavigationController*>(top))
            top = static_cast<kit::NavigationController*>(top)->topViewController();
        return (top ? top : shell->topViewController())->view();
    }

    // The screen as it shows now, photographed, and its bars checked.
    void look(const std::string& screen, const std::vector<kit::Button*>& otherButtons = {})
    {
        SCOPED_TRACE(screen);
        waitTillOpened();
        const QImage shown = gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
        testing_support::saveQImagePng(shown, "desktop",
                                       std::string("first-sight-") + GetParam().name + "-" + screen + ".png");
        expectBarsAsPaintedStraight();
        expectButtonsDrawn(shown, otherButtons);
    }

    // Each bar shown from its texture against the same bar with its cache switched off.
    void expectBarsAsPaintedStraight()
    {
        constexpr int kLevels = 1;   // rounding of the texture's premultiplied 8-bit channels
        gl->grabFramebuffer();
        const QImage cached = gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
        std::vector<kit::TextureCacheEffect*> caches;
        std::vector<QRect> places;
        const qreal ratio = gl->devicePixelRatioF();
        for (QGraphicsItem* item : window->scene()->items()) {
            auto* cache = dynamic_cast<kit::TextureCacheEffect*>(item->graphicsEffect());
            if (!cache || !cache->isEnabled() || !item->isVisible()) continue;
            caches.push_back(cache);
            if (cache->lastDraw() != kit::TextureCacheEffect::LastDraw::FromCache) continue;
            const QRectF device = window->viewportTransform().mapRect(item->sceneBoundingRect());
            places.push_back(QRectF(device.topLeft() * ratio, device.size() * ratio).toAlignedRect() & cached.rect());
        }
        for (kit::TextureCacheEffect* cache : caches) cache->setEnabled(false);
        const QImage painted = gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
        for (kit::TextureCacheEffect* cache : caches) cache->setEnabled(true);
        for (const QRect& place : places) {
            int largest = 0;
            for (int y = place.top(); y <= place.bottom(); ++y) {
                const uchar* p = cached.constScanLine(y);
                const uchar* q = painted.constScanLine(y);
                for (int x = place.left() * 4; x < (place.right() + 1) * 4; ++x)
                    largest = std::max(largest, std::abs(int(p[x]) - int(q[x])));
            }
            EXPECT_LE(largest, kLevels) << "the bar at " << place.x() << "," << place.y() << " " << place.width()
                                        << " x " << place.height();
        }
    }

    // Every shown button of the top bars on the screen on top stands out from its bar, and
    // so does each of `others` from its own background.
    void expectButtonsDrawn(const QImage& shown, const std::vector<kit::Button*>& others)
    {
        std::vector<std::pair<kit::Button*, QColor>> buttons;
        for (QGraphicsItem* item : screenOnTop()->childItems()) {
            auto* bar = dynamic_cast<MVTopBar*>(item);
            if (!bar || !bar->isVisible()) continue;
            for (kit::Button* button : {bar->leftButton(), bar->rightButton(), bar->helpButton(), bar->splitButton()})
                if (button && button->isVisible() && button->effectiveOpacity() > 0.99)
                    buttons.emplace_back(button, bar->backgroundColor());
        }
        for (kit::Button* button : others) buttons.emplace_back(button, button->backgroundColor());
        EXPECT_FALSE(buttons.empty()) << "no button on the screen";
        const qreal ratio = gl->devicePixelRatioF();
        for (const auto& [button, background] : buttons) {
            const QRectF device = window->viewportTransform().mapRect(button->sceneBoundingRect());
            const QRect place = QRectF(device.topLeft() * ratio, device.size() * ratio).toAlignedRect() & shown.rect();
            int farthest = 0;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    farthest = std::max({farthest, std::abs(c.red() - background.red()),
                                         std::abs(c.green() - background.green()), std::abs(c.blue() - background.blue())});
                }
            EXPECT_GT(farthest, 60) << "the button at " << button->sceneBoundingRect().x() << ","
                                    << button->sceneBoundingRect().y() << " is not drawn";
        }
    }

    void tapButton(kit::Button* button)
    {
        ASSERT_NE(button, nullptr);
        tap(button->sceneBoundingRect().center());
    }

    // The browser's first photo opens in the editor.
    EditorViewController* openFromBrowser()
    {
        if (!QTest::qWaitFor([&] { return browser->gridModel().sectionCount() > 0; }, 15000)) {
            ADD_FAILURE() << "the browser shows no photo";
            return nullptr;
        }
        browser->didSelectItem(browser->photosCollection(), {0, 0});
        return waitForEditor();
    }

    QTemporaryDir pictures;
    std::unique_ptr<KSPhotoLibrary> library;
    RecordingShareService share;
    PhotosViewController* browser = nullptr;
    MVNavigationViewController* shell = nullptr;
};

} // namespace

TEST_P(FirstSight, TheBrowserTheEditorAndThePreviewScreens)
{
    openProgram();
    look("browser");

    EditorViewController* editor = openFromBrowser();
    ASSERT_NE(editor, nullptr);
    look("editor-from-the-browser");

    // Its hint put away, and a dialog answered over it.
    for (QGraphicsItem* item : editor->view()->childItems())
        if (auto* curtain = dynamic_cast<KSHelpCurtain*>(item); curtain && !curtain->isHiding()) curtain->hideCurtain();
    look("editor-after-its-hint-closes");
    KSDialog* question = (new KSDialog)->showWithText("Reset to original?", [] {}, [] {}, editor->view());
    waitTillOpened();
    question->onDismiss();
    look("editor-after-a-dialog-closes");

    tapButton(editor->mvTopBar()->rightButton());
    auto* preview = waitForTop<PreviewViewController>();
    ASSERT_NE(preview, nullptr);
    look("preview");

    tapButton(preview->instagramButton());
    ASSERT_NE(waitForTop<PreviewInstagramViewController>(), nullptr);
    look("square-crop");
    shell->popViewController(false);

    ASSERT_EQ(waitForTop<PreviewViewController>(), preview);
    waitTillOpened();
    tapButton(preview->exportButton());
    ASSERT_NE(waitForTop<PreviewExportViewController>(), nullptr);
    look("export");
    shell->popViewController(false);

    ASSERT_EQ(waitForTop<PreviewViewController>(), preview);
    waitTillOpened();
    tapButton(preview->mvTopBar()->leftButton());
    ASSERT_EQ(waitForTop<EditorViewController>(), editor);
    look("editor-back-from-the-preview");
}

TEST_P(FirstSight, TheSettingsAndTheHelp)
{
    openProgram();
    waitTillOpened();
    shell->presentSettings();
    look("settings");
    shell->dismissViewController(false);
    waitTillOpened();
    shell->presentHelpDialogWithType(0);
    auto* help = qobject_cast<EditorHelpViewController*>(shell->presentedViewController());
    ASSERT_NE(help, nullptr);
    look("help", {help->doneButton()});
}

TEST_P(FirstSight, TheEditorOpenedAtStart)
{
    struct Start {
        const char* name;
        bool firstStart;
        bool photoNamed;
    };
    const Start starts[] = {{"editor-at-the-first-start", true, false}, {"editor-from-the-command-line", false, true}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, !start.firstStart);
        KSPasteboard::shared().resetForTesting();
        if (start.photoNamed) {
            // A photo named at start reaches the start rule as a handed-over image.
            QImage photo(pictures.filePath("p1.jpg"));
            ASSERT_FALSE(photo.isNull());
            KSPasteboard::shared().setPasteImage(photo);
        }
        openProgram();
        ASSERT_NE(waitForEditor(), nullptr);
        look(start.name);
    }
}

TEST_P(FirstSight, TheEditorContinuingTheLastEdit)
{
    openProgram();
    EditorViewController* editor = openFromBrowser();
    ASSERT_NE(editor, nullptr);
    MirovaSystem::getInstance()->setVignetteAmount(0.3f);   // an edit worth continuing
    editor->saveLumettaProgress();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(sessionfiles::storedSessionPath())));

    openProgram();   // the next start offers the edit
    KSDialog* offer = nullptr;
    const auto openDialog = [&]() -> KSDialog* {
        for (QGraphicsItem* item : window->scene()->items())
            if (auto* dialog = dynamic_cast<KSDialog*>(item->toGraphicsObject()))
                if (dialog->isVisible() && !dialog->isClosing()) return dialog;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return (offer = openDialog()) != nullptr; }, 8000)) << "nothing offered";
    EXPECT_EQ(offer->textView()->text(), "Continue editing last photo?");
    waitTillOpened();
    offer->onAction();
    ASSERT_NE(waitForEditor(), nullptr);
    look("editor-continuing-the-last-edit");
}

// Saving the photo brings the browser back with where it went; the rate prompt the save made
// due waits until that word is answered, then shows alone.
TEST_P(FirstSight, TheRatePromptWaitsUntilTheSavedMessageIsAnswered)
{
    openProgram();
    EditorViewController* editor = openFromBrowser();
    ASSERT_NE(editor, nullptr);
    // The rate prompt is due (it went unanswered when the browser was left).
    kit::UserDefaults::standard().setInteger(KSRateThisApp::kSavesKey, 2);
    waitTillOpened();
    tapButton(editor->mvTopBar()->rightButton());
    auto* preview = waitForTop<PreviewViewController>();
    ASSERT_NE(preview, nullptr);
    waitTillOpened();
    tapButton(preview->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->viewControllers().size() == 1u; }, 8000)) << "not back on the browser";

    const auto dialogs = [&] {
        std::vector<KSDialog*> found;
        for (QGraphicsItem* item : window->scene()->items())
            if (auto* dialog = dynamic_cast<KSDialog*>(item->toGraphicsObject()); dialog && !dialog->isClosing())
                found.push_back(dialog);
        return found;
    };
    const auto shown = [&] {
        std::vector<KSDialog*> visible;
        for (KSDialog* dialog : dialogs())
            if (dialog->isVisible()) visible.push_back(dialog);
        return visible;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs().size() == 2u; }, 5000)) << dialogs().size() << " dialogs";
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().front()->textView()->text(), "Saved to Pictures/Lumetta");
    waitTillOpened();
    testing_support::saveQImagePng(gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888), "desktop",
                                   std::string("first-sight-") + GetParam().name + "-saved.png");

    shown().front()->onAction();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().front()->actionText(), "Rate");
    EXPECT_EQ(shown().front()->dismissText(), "Maybe later");
    waitTillOpened();
    testing_support::saveQImagePng(gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888), "desktop",
                                   std::string("first-sight-") + GetParam().name + "-rate-after-saved.png");
    shown().front()->onDismiss();
}

INSTANTIATE_TEST_SUITE_P(Windows, FirstSight, ::testing::ValuesIn(kWindows),
                         [](const testing::TestParamInfo<WindowSize>& info) {
                             return std::string(info.param.name) == "maximised" ? "Maximised" : "At1200x800";
                         });
