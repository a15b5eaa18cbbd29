// The program's entry: seed the random generator, enter the bundle directory, open the
// main window and run the application.
//
// usage: lumetta [URL [SOURCE_APPLICATION]]   (a hand-over: an image file URL, or the
//        camera application's URL with its identifier as the source)

#include "AppDelegate.h"
#include "EditorViewController.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "MirovaPSDExport.h"
#include "PhotosViewController.h"
#include "PreviewTransition.h"
#include "ScreenWiring.h"
#include "kit/ScreenFactory.h"
#include "kit/AppLifecycle.h"
#include "kit/Assets.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/View.h"

#include <QApplication>
#include <QDir>
#include <QThreadPool>
#include <cstdlib>
#include <random>

int main(int argc, char** argv)
{
    kit::MainWindow::prepareGLEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumetta");
    QApplication::setOrganizationName("Lumetta");
    QApplication::setApplicationVersion(LUMETTA_BUILD_NUMBER);

    std::srand(std::random_device{}());
    // A relative photo path names a file where the person started the program.
    const QString startDirectory = QDir::currentPath();
    // Every relative path of the engine ("assets/...") starts at the bundle.
    QDir::setCurrent(kit::Assets::bundleDir());
    kit::Assets::loadFonts();

    const QStringList args = QApplication::arguments();
    const QUrl launchUrl = args.size() > 1 ? AppDelegate::urlFromArgument(args[1], startDirectory) : QUrl();
    const QString source = args.size() > 2 ? args[2] : QString();

    AppDelegate delegate;
    delegate.didFinishLaunching(launchUrl, source);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
        delegate.willTerminate();
        // A layered export waiting for this thread gives up instead of being waited for.
        MirovaPSDExport::abortAll();
        // Background work (the write of "original.bin") finishes before the program ends.
        QThreadPool::globalInstance()->waitForDone();
    });

    kit::MainWindow window;
    kit::AppLifecycle lifecycle(&window);
    auto* navigation = new kit::NavigationController;
    navigation->setTransitionProvider(&PreviewTransition::forScreens);
    kit::ScreenFactory screens;
    registerPreviewScreens(screens, navigation);
    // The photo browser is the first screen; a waiting hand-over image opens the editor over it.
    auto* browser = new PhotosViewController;
    QObject::connect(browser, &PhotosViewController::editorPushed,
                     [&screens](EditorViewController* editor) { prepareEditor(editor, &screens); });
    navigation->pushViewController(browser, false);
    window.setRootViewController(navigation);
    window.show();
    kit::ViewController* shown = browser;
    if (!KSPasteboard::shared().pasteImage().isNull()) {
        auto* editor = new EditorViewController;
        prepareEditor(editor, &screens);
        navigation->pushViewController(editor, false);
        shown = editor;
    }
    // A photo named at start that could not be opened: say so over the browser.
    if (!delegate.openFailure().isEmpty())
        (new KSDialog)->showWithText(delegate.openFailure(), [] {}, KSDialog::Callback(), shown->view());
    return app.exec();
}
