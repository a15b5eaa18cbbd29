// The application shell's figures, in a real window (run it on a display, e.g. Xvfb):
//  - launch to first frame: the delegate's launch, the root navigation with its start
//    rule, the window shown and its first frame on screen; for a later launch (the
//    browser's place holds a plain screen) and for a first launch (the editor opens on the
//    start picture: until its first frame with the engine drawn);
//  - forwarding a later start's URL to the running instance (another process);
//  - frames per second of each transition.
//
// usage: DISPLAY=:N bench_shell   (from build/bin; single_instance_probe beside it)

#include "AppDelegate.h"
#include "AlbumPickerPresentation.h"
#include "KSPhotoLibrary.h"
#include "PhotoAlbumsViewController.h"
#include "EditorViewController.h"
#include "MVNavigationViewController.h"
#include "ShellScreens.h"
#include "SingleInstance.h"

#include "KSPasteboard.h"
#include "kit/Assets.h"
#include "kit/MainWindow.h"
#include "kit/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

class PlainScreen : public kit::ViewController {
protected:
    void viewDidLoad() override { view()->setBackgroundColor(QColor(28, 29, 34)); }
};

struct Shell {
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<kit::MainWindow> window;
    MVNavigationViewController* navigation = nullptr;
    QOpenGLWidget* gl = nullptr;
};

// Launch, window and start rule; returns when the first frame of `ready` is on screen.
std::unique_ptr<Shell> launch(bool firstLaunch)
{
    auto shell = std::make_unique<Shell>();
    kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, !firstLaunch);
    shell->delegate = std::make_unique<AppDelegate>();
    shell->delegate->didFinishLaunching(QUrl(), QString());
    shell->window = std::make_unique<kit::MainWindow>();
    shell->window->resize(375, 667);
    shell->navigation = new MVNavigationViewController(new PlainScreen);
    registerShellScreens(*shell->navigation);
    shell->window->setRootViewController(shell->navigation);
    shell->gl = qobject_cast<QOpenGLWidget*>(shell->window->viewport());
    bool swapped = false;
    QObject::connect(shell->gl, &QOpenGLWidget::frameSwapped, [&swapped] { swapped = true; });
    shell->window->show();
    QElapsedTimer clock;
    clock.start();
    auto editorDrawn = [&] {
        auto* editor = qobject_cast<EditorViewController*>(shell->navigation->topViewController());
        return editor && editor->mvCreated();
    };
    while (clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!swapped) continue;
        if (!firstLaunch) break;
        if (editorDrawn()) {
            // The next frame shows the engine's picture.
            swapped = false;
            while (!swapped && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            break;
        }
        swapped = false;
    }
    QObject::disconnect(shell->gl, nullptr, nullptr, nullptr);
    return shell;
}

void BM_LaunchToFirstFrame(benchmark::State& state)
{
    const bool first = state.range(0) == 1;
    for (auto _ : state) {
        std::unique_ptr<Shell> shell = launch(first);
        state.PauseTiming();
        shell.reset();
        QCoreApplication::processEvents();
        KSPasteboard::shared().resetForTesting();
        state.ResumeTiming();
    }
    state.SetLabel(first ? "first launch: editor on the start picture" : "later launch: root screen");
}
BENCHMARK(BM_LaunchToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ForwardToRunningInstance(benchmark::State& state)
{
    const QString name = QDir::temp().filePath(QString("lumetta-bench-%1").arg(QCoreApplication::applicationPid()));
    QProcess server;
    server.start(QCoreApplication::applicationDirPath() + "/single_instance_probe", {"--serve", name});
    if (!server.waitForReadyRead(5000)) {
        state.SkipWithError("single_instance_probe did not start");
        return;
    }
    SingleInstance instance(name);
    for (auto _ : state) {
        if (instance.forwardToRunningInstance(QUrl("file:///home/someone/photo.jpg"), "org.example.files") !=
            SingleInstance::Forward::Taken) {
            state.SkipWithError("not forwarded");
            break;
        }
    }
    server.kill();
    server.waitForFinished();
}
BENCHMARK(BM_ForwardToRunningInstance)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Frames on screen while one transition runs.
double framesPerSecond(Shell& shell, const std::function<void()>& start)
{
    int frames = 0;
    auto counter = QObject::connect(shell.gl, &QOpenGLWidget::frameSwapped, [&frames] { ++frames; });
    QElapsedTimer clock;
    clock.start();
    start();
    while (shell.navigation->isTransitioning() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(counter);
    QTest::qWait(400);   // let what follows a transition (fades) finish
    return frames / seconds;
}

// One shell for all transition runs; gone before the application.
std::unique_ptr<Shell> g_transitionShell;

void BM_TransitionFrameRate(benchmark::State& state)
{
    std::unique_ptr<Shell>& shell = g_transitionShell;
    if (!shell) shell = launch(false);
    MVNavigationViewController* nav = shell->navigation;
    nav->setAlbumFilterPresenter([nav] { presentAlbumPicker(*nav, KSPhotoLibrary::shared()); });
    const QImage portrait(kit::Assets::path("assets/start_picture.jpg"));
    nav->setTransitionFrameFrom(QRectF(125, 200, 124, 124));
    nav->setTransitionFrameTo(QRectF(0, 146, 375, 375));
    nav->setTransitionImage(portrait.scaled(124, 124));
    double in = 0, out = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            in = framesPerSecond(*shell, [&] { nav->pushViewController(nav->instantiateViewController("editorVC", "Main"), true); });
            QTest::qWait(1500);   // the engine is made
            out = framesPerSecond(*shell, [&] { nav->popViewController(true); });
            break;
        case 1:
            in = framesPerSecond(*shell, [&] { nav->presentHelpDialogWithType(4); });
            out = framesPerSecond(*shell, [&] { nav->presentedViewController()->dismissViewController(true); });
            break;
        case 2:
            in = framesPerSecond(*shell, [&] { nav->showAlbumFilter(); });
            out = framesPerSecond(*shell, [&] {
                // "All photos" with no filter set only closes the picker.
                if (PhotoAlbumsViewController* picker = presentedAlbumPicker(*nav)) picker->didSelectItem(picker->albumTable(), {0, 0});
            });
            break;
        case 3:
            in = framesPerSecond(*shell, [&] { nav->presentSettings(); });
            out = framesPerSecond(*shell, [&] { nav->presentedViewController()->dismissViewController(true); });
            break;
        case 4:
            in = framesPerSecond(*shell, [&] { nav->pushViewController(new PlainScreen, true); });
            out = framesPerSecond(*shell, [&] { nav->popViewController(true); });
            break;
        }
    }
    const char* names[] = {"editor push / pop", "help present / dismiss", "album picker present / dismiss",
                           "settings (plain slide up) present / dismiss", "plain slide push / pop"};
    state.SetLabel(names[state.range(0)]);
    state.counters["fps_in"] = in;
    state.counters["fps_out"] = out;
}
BENCHMARK(BM_TransitionFrameRate)->DenseRange(0, 4)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    kit::MainWindow::prepareGLEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion("bench");
    QTemporaryDir home;
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    qputenv("KS_PASTEBOARD_DIR", QFile::encodeName(home.filePath("pasteboards")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath("state")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    QDir::setCurrent(kit::Assets::bundleDir());
    kit::Assets::loadFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_transitionShell.reset();
    return 0;
}

