// The program's entry: hand the launch to a running instance if there is one; else seed
// the random generator, enter the bundle directory, launch the application delegate, open
// the main window and run the application.
//
// usage: lumetta [--source-app=<id>] [path-or-URL]   (a hand-over: an image file, or the
//        camera application's URL with its identifier as the source); lumetta --help

#include "AlbumPickerPresentation.h"
#include "AppIdentity.h"
#include "CrashNotice.h"
#include "kit/LogCategories.h"
#include "AppDelegate.h"
#include "CloudDriveFolder.h"
#include "EditorViewController.h"
#include "FinishedPhotoBands.h"
#include "PhotoDocument.h"
#include "HandOverRouter.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "KSPhotoLibrary.h"
#include "MirovaPSDExport.h"
#include "PhotosViewController.h"
#include "PreviewExportViewController.h"
#include "PreviewTransition.h"
#include "QuitDuringExport.h"
#include "ScreenWiring.h"
#include "LaunchOptions.h"
#include "MVNavigationViewController.h"
#include "SettingsBrowserViewController.h"
#include "ShellScreens.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "kit/AppLifecycle.h"
#include "kit/FileNames.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/MainWindow.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"
#include "kit/View.h"

#include "AppPaths.h"
#include "sessionfiles.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The bundle (assets/) this program runs with; when there is none, says which folders were
// looked at, on stderr and in a dialog, and answers empty.
QString findBundleOrSay()
{
    std::vector<std::string> tried;
    const std::string found =
        apppaths::findBundle(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), &tried);
    if (!found.empty()) return QFile::decodeName(QByteArray::fromStdString(found));
    QStringList folders;
    for (const std::string& dir : tried) folders << QFile::decodeName(QByteArray::fromStdString(dir));
    const QString message = QStringLiteral("Lumetta cannot find its data (a folder holding assets/). It looked in:\n%1")
                                .arg(folders.join('\n'));
    qCWarning(lcApp, "%s", qPrintable(message));
    QMessageBox::critical(nullptr, QStringLiteral("Lumetta"), message);
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    // The program's names: "lumetta" for its folders, "Lumetta" on screen.
    setApplicationNames();
    // Every subsystem's log lines go through its Qt category (quiet below warnings).
    kit::routeLogToCategories();

    // The command line is read before any window system is touched: --help, --version and
    // mistakes are answered without a display.
    // A file name is bytes: one that is not UTF-8 keeps them (kit/FileNames.h).
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << kit::decodeFileName(argv[i]);
    const LaunchOptions launch = LaunchOptions::parse(arguments, QDir::currentPath());
    if (launch.action != LaunchOptions::Action::Run) {
        QCoreApplication console(argc, argv);
        return LaunchOptions::answerWithoutWindow(launch);
    }

    kit::MainWindow::prepareGLEnvironment();
    kit::MainWindow::setBuildsProgramsAhead(true);
    SettingsBrowserViewController::prepareEnvironment();
    QApplication app(argc, argv);

    // One instance per user: a later start gives its launch to the running one, and never
    // runs beside it. Without a private folder to meet in, two copies could not tell of each
    // other and would share one stored session: this start ends instead.
    QString noInstanceFolder;
    SingleInstance instance(SingleInstance::defaultServerName(&noInstanceFolder));
    if (!noInstanceFolder.isEmpty()) {
        const QString message = QStringLiteral("Lumetta cannot start: its private folder cannot be used (%1).")
                                    .arg(noInstanceFolder);
        qCWarning(lcApp, "%s", qPrintable(message));
        QMessageBox::critical(nullptr, QStringLiteral("Lumetta"), message);
        return 1;
    }
    // Another start at the same moment may hold the instance and not listen yet: it is
    // asked again for a few seconds.
    for (int attempt = 0;; ++attempt) {
        switch (instance.forwardToRunningInstance(launch.url, launch.sourceApplication)) {
        case SingleInstance::Forward::Taken:
            return 0;
        case SingleInstance::Forward::Refused:
            qCWarning(lcApp, "Lumetta is already running and did not take this start's picture.");
            return 1;
        case SingleInstance::Forward::NoneRunning:
            break;
        }
        if (instance.listen() || !instance.isHeldByAnother()) break;
        if (attempt == 50) {
            qCWarning(lcApp, "Lumetta is starting already and did not take this start's picture.");
            return 1;
        }
        QThread::msleep(100);
    }
    // A store or a write of the unedited photo that a kill cut short left its partial file.
    sessionfiles::removeLeftovers();

    const QString bundle = findBundleOrSay();
    if (bundle.isEmpty()) return 1;
    // The person's language, when the bundle has it; else the English texts.
    kit::installTranslations(bundle + "/assets/translations", QLocale());
    setApplicationIdentity(bundle);

    std::srand(std::random_device{}());
    // The engine's bundle paths ("assets/...") are read from this bundle; the working
    // directory stays where the person started the program.
    apppaths::setBundleDirectory(QFile::encodeName(bundle).toStdString());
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
        // A layered export or an album save waiting for this thread gives up instead of being
        // waited for.
        MirovaPSDExport::abortAll();
        FinishedPhotoBands::stopAll();
        // Background work (the write of "original.bin") finishes before the program ends.
        QThreadPool::globalInstance()->waitForDone();
    });

    // What writes cut short by a kill left behind (a photo being saved, a document being
    // written or copied into the cloud folder) goes, off the GUI thread; a file that another
    // running copy still writes is locked, and stays.
    {
        PhotoLibraryBackend* library = &KSPhotoLibrary::shared().backend();
        const QString cloudRoot = CloudDriveFolder::configuredRoot();
        kit::dispatchBackground(kit::QueuePriority::Background, [library, cloudRoot] {
            const int removed = library->removeLeftovers(PhotoDocument::kAlbumName) +
                                MirovaPSDExport::removeLeftovers() + CloudDriveFolder::removeLeftovers(cloudRoot);
            if (removed > 0) qCInfo(lcApp, "Removed %d files that unfinished writes left behind", removed);
        });
    }

    kit::MainWindow window;
    window.rememberPlacement(&kit::UserDefaults::standard());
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
    registerPreviewScreens(screens);
    registerShellScreens(*navigation);
    navigation->setPreviewTransitionMaker([](bool present) { return std::make_unique<PreviewTransition>(present); });
    navigation->setAlbumFilterPresenter([navigation] { presentAlbumPicker(*navigation, KSPhotoLibrary::shared()); });
    browser->setSettingsPresenter([navigation] { navigation->presentSettings(); });
    browser->setEditorMaker([navigation, browser](const PhotoOpening& opening) -> kit::ViewController* {
        // The grid's zoom into the editor starts at the tapped cell.
        navigation->setTransitionFrameFrom(browser->transitionFrameFrom());
        navigation->setTransitionFrameTo(browser->transitionFrameTo());
        navigation->setTransitionImage(browser->transitionImage());
        auto* editor = qobject_cast<EditorViewController*>(navigation->instantiateViewController("editorVC", "Main"));
        if (editor) editor->open(opening);
        return editor;
    });
    browser->setEditorPhotoArea(&EditorViewController::photoArea);
    window.setRootViewController(navigation);
    // A handed-over image reaches the browser or the editor whatever screen is on top.
    HandOverRouter handOverRouter(
        *navigation,
        [](kit::ViewController* screen) {
            return dynamic_cast<PhotosViewController*>(screen) || dynamic_cast<EditorViewController*>(screen);
        },
        [](kit::ViewController* screen) {
            auto* exporting = dynamic_cast<PreviewExportViewController*>(screen);
            return exporting && (exporting->isExporting() || exporting->hasBackgroundTask());
        });
    // Closing the window while an export runs asks whether to wait for it or stop it.
    QuitDuringExport quitDuringExport(*navigation, [&window] { window.close(); });
    window.setCloseQuestion([&quitDuringExport] { return quitDuringExport.mayClose(); });
    window.show();
    // A logout, a shutdown or a service manager's stop quits as Ctrl+Q does: the window
    // closes and the session is stored. Nobody can be asked then: an export under way stops.
    QuitSignals quitSignals([&quitDuringExport](int) { quitDuringExport.stopAndClose(); });

    // A photo named at start (or handed over later) that could not be opened: say so over
    // the screen on top.
    auto sayOpenFailure = [&delegate, navigation] {
        if (delegate.openFailure().isEmpty()) return;
        kit::ViewController* top = navigation->topViewController();
        if (top) (new KSDialog)->showWithText(delegate.openFailure(), [] {}, KSDialog::Callback(), top->view());
    };
    QMetaObject::invokeMethod(&app, sayOpenFailure, Qt::QueuedConnection);
    // After a crash: said in the window, with the report offered, over every screen (before
    // the offer to continue the edit, which waits under it).
    QMetaObject::invokeMethod(
        &app, [&delegate, navigation] { CrashNotice::showIfReports(delegate.crashReports(), navigation->view()); },
        Qt::QueuedConnection);
    QObject::connect(&delegate, &AppDelegate::handOverImageLoaded, &app, sayOpenFailure);

    // A picture dropped on the window comes in as one handed over does.
    QObject::connect(&window, &kit::MainWindow::imageDropped, &delegate, &AppDelegate::checkPasteBoardWithURL);
    QObject::connect(&instance, &SingleInstance::openRequested, &window,
                     [&delegate, &window](const QUrl& url, const QString& source) {
                         // A later start is a launch of its own, routed by the same rule.
                         delegate.handOverLaunch(url, source);
                         window.raise();
                         window.activateWindow();
                     });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) delegate.didBecomeActive();
    });
    return app.exec();
}
