// The program's entry: hand the launch to a running instance if there is one; else seed
// the random generator, enter the bundle directory, launch the application delegate, open
// the main window and run the application.
//
// usage: lumetta [--source-app=<id>] [path-or-URL]   (a hand-over: an image file, or the
//        camera application's URL with its identifier as the source)

#include "AppDelegate.h"
#include "LaunchOptions.h"
#include "MVNavigationViewController.h"
#include "SettingsBrowserViewController.h"
#include "ShellScreens.h"
#include "SingleInstance.h"
#include "kit/AppLifecycle.h"
#include "kit/Assets.h"
#include "kit/Label.h"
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

namespace {

// The root screen until the photo browser takes its place: what the editor returns to.
class PlaceholderScreen : public kit::ViewController {
protected:
    void viewDidLoad() override
    {
        auto* note = new kit::Label(view());
        note->setText("The photo browser is not here yet.");
        note->setFont(kit::Assets::font("NotoSans", 16));
        note->setTextColor(QColor(255, 255, 255, 160));
        note->setAlignment(Qt::AlignCenter);
        QObject::connect(view(), &kit::View::sizeChanged, note, [this, note] { note->setFrame(view()->bounds()); });
        note->setFrame(view()->bounds());
    }
};

} // namespace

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
        // Background work (the write of "original.bin") finishes before the program ends.
        QThreadPool::globalInstance()->waitForDone();
    });

    kit::MainWindow window;
    kit::AppLifecycle lifecycle(&window);
    // Loading the navigation's view applies the start rule (the editor at once on a first
    // launch or with a waiting hand-over image).
    auto* navigation = new MVNavigationViewController(new PlaceholderScreen);
    registerShellScreens(*navigation);
    window.setRootViewController(navigation);
    window.show();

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
