// The program's entry: seed the random generator, enter the bundle directory, open the
// main window and run the application.
//
// usage: lumetta [URL [SOURCE_APPLICATION]]   (a hand-over: an image file URL, or the
//        camera application's URL with its identifier as the source)

#include "AppDelegate.h"
#include "MVNavigationViewController.h"
#include "kit/AppLifecycle.h"
#include "kit/Assets.h"
#include "kit/Label.h"
#include "kit/MainWindow.h"
#include "kit/Screen.h"
#include "kit/View.h"

#include <QApplication>
#include <QDir>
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
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumetta");
    QApplication::setOrganizationName("Lumetta");
    QApplication::setApplicationVersion(LUMETTA_BUILD_NUMBER);

    std::srand(std::random_device{}());
    // Every relative path of the engine ("assets/...") starts at the bundle.
    QDir::setCurrent(kit::Assets::bundleDir());
    kit::Assets::loadFonts();

    const QStringList args = QApplication::arguments();
    const QUrl launchUrl = args.size() > 1 ? QUrl::fromUserInput(args[1], QDir::currentPath()) : QUrl();
    const QString source = args.size() > 2 ? args[2] : QString();

    AppDelegate delegate;
    delegate.didFinishLaunching(launchUrl, source);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
        delegate.willTerminate();
        // Background work (the write of "original.bin") finishes before the program ends.
        QThreadPool::globalInstance()->waitForDone();
    });

    kit::MainWindow window;
    kit::AppLifecycle lifecycle(&window);
    // Loading the navigation's view applies the start rule (the editor at once on a first
    // launch or with a waiting hand-over image).
    window.setRootViewController(new MVNavigationViewController(new PlaceholderScreen));
    window.show();
    return app.exec();
}
