// The program's entry: hand the launch to a running instance if there is one; else seed
// the random generator, enter the bundle directory, launch the application delegate, open
// the main window and run the application.
//
// usage: lumetta [--source-app=<id>] [path-or-URL]   (a hand-over: an image file, or the
//        camera application's URL with its identifier as the source)

#include "AlbumPickerPresentation.h"
#include "AppDelegate.h"
#include "EditorViewController.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "KSPhotoLibrary.h"
#include "MirovaPSDExport.h"
#include "PhotosViewController.h"
#include "PreviewTransition.h"
#include "ScreenWiring.h"
#include "LaunchOptions.h"
#include "MVNavigationViewController.h"
#include "SettingsBrowserViewController.h"
#include "ShellScreens.h"
#include "SingleInstance.h"
#include "kit/AppLifecycle.h"
#include "kit/Assets.h"
#include "kit/MainWindow.h"
#include "kit/Screen.h"
#include "kit/View.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QThreadPool>
#include <cstdlib>
#include <random>

int main(int argc, char** argv)
{
    kit::MainWindow::prepareGLEnvironment();
    SettingsBrowserViewController::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumetta");
    QApplication::setOrganizationName("Lumetta");
    QApplication::setApplicationVersion(LUMETTA_BUILD_NUMBER);

    const LaunchOptions launch = LaunchOptions::parse(QApplication::arguments().mid(1), QDir::currentPath());
    // One instance per user: a later start gives its launch to the running one.
    SingleInstance instance;
    if (instance.forwardToRunningInstance(launch.url, launch.sourceApplication)) {
        qInfo().noquote() << "Lumetta is already running; the launch was handed to it";
        return 0;
    }
    instance.listen();

    std::srand(std::random_device{}());
    // Every relative path of the engine ("assets/...") starts at the bundle.
    QDir::setCurrent(kit::Assets::bundleDir());
    kit::Assets::loadFonts();

    connectCloudClients();
    AppDelegate delegate;
    delegate.didFinishLaunching(launch.url, launch.sourceApplication);
    // A picture opened by URL is read off the GUI thread; the start rule looks for it.
    if (delegate.isLoadingHandOverImage()) {
        QEventLoop wait;
        QObject::connect(&delegate, &AppDelegate::handOverImageLoaded, &wait, &QEventLoop::quit);
        wait.exec();
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
        delegate.willTerminate();
        // A layered export waiting for this thread gives up instead of being waited for.
        MirovaPSDExport::abortAll();
        // Background work (the write of "original.bin") finishes before the program ends.
        QThreadPool::globalInstance()->waitForDone();
    });

    kit::MainWindow window;
    kit::AppLifecycle lifecycle(&window);
    // The photo browser is the root screen. Loading the navigation's view applies the start
    // rule (the editor at once on a first launch or with a waiting hand-over image).
    auto* browser = new PhotosViewController;
    auto* navigation = new MVNavigationViewController(browser);
    kit::ScreenFactory& screens = navigation->screenFactory();
    screens.registerScreen("Main", "editorVC", [&screens] {
        auto* editor = new EditorViewController;
        prepareEditor(editor, &screens);
        return editor;
    });
    registerPreviewScreens(screens, navigation);
    registerShellScreens(*navigation);
    navigation->setPreviewTransitionMaker([](bool present) { return std::make_unique<PreviewTransition>(present); });
    navigation->setAlbumFilterPresenter([navigation] { presentAlbumPicker(*navigation, KSPhotoLibrary::shared()); });
    browser->setSettingsPresenter([navigation] { navigation->presentSettings(); });
    browser->setEditorMaker([navigation] {
        return qobject_cast<EditorViewController*>(navigation->instantiateViewController("editorVC", "Main"));
    });
    window.setRootViewController(navigation);
    window.show();

    // A photo named at start (or handed over later) that could not be opened: say so over
    // the screen on top.
    auto sayOpenFailure = [&delegate, navigation] {
        if (delegate.openFailure().isEmpty()) return;
        kit::ViewController* top = navigation->topViewController();
        if (top) (new KSDialog)->showWithText(delegate.openFailure(), [] {}, KSDialog::Callback(), top->view());
    };
    QMetaObject::invokeMethod(&app, sayOpenFailure, Qt::QueuedConnection);
    QObject::connect(&delegate, &AppDelegate::handOverImageLoaded, &app, sayOpenFailure);

    // A picture dropped on the window comes in as one handed over does.
    QObject::connect(&window, &kit::MainWindow::imageDropped, &delegate, &AppDelegate::checkPasteBoardWithURL);
    QObject::connect(&instance, &SingleInstance::openRequested, &window,
                     [&delegate, &window](const QUrl& url, const QString& source) {
                         if (!url.isEmpty()) delegate.openUrl(url, source);
                         window.raise();
                         window.activateWindow();
                     });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) delegate.didBecomeActive();
    });
    return app.exec();
}
