// Frames per second of the editor's frame loop while a stroke is drawn: a 2048 x 2048 photo
// in a 540 x 960 window. Each iteration is one whole frame as the display link drives it:
// a mouse move on the photo (a touch to the engine), the engine's update, and the window
// repainted (the engine drawing into the GL view's drawable, shown on screen).
//
// Needs a display: DISPLAY=:N bench_editor (Xvfb serves).

#include "EditorGLView.h"
#include "EditorViewController.h"

#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/UserDefaults.h"

#include "bench_support.h"
#include "mirovasystem.h"
#include "skintool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>

#include <GLES2/gl2.h>

namespace {

struct Session {
    std::unique_ptr<kit::MainWindow> window;
    EditorViewController* editor = nullptr;
    QOpenGLWidget* gl = nullptr;
};

// One window for all benchmarks, made on first use; main closes it while the application
// object still exists.
Session session;

Session* openSession()
{
    if (session.editor) return &session;
    session.window = std::make_unique<kit::MainWindow>();
    session.window->resize(540, 960);
    auto* navigation = new kit::NavigationController;
    navigation->pushViewController(new kit::ViewController, false);
    session.window->setRootViewController(navigation);
    session.window->show();
    if (!QTest::qWaitForWindowExposed(session.window.get())) return nullptr;
    session.gl = qobject_cast<QOpenGLWidget*>(session.window->viewport());

    // The shared portrait, scaled up to 2048 x 2048.
    const QImage portrait(QString::fromStdString(bench_support::portraitPath()));
    if (portrait.isNull()) return nullptr;
    session.editor = new EditorViewController;
    session.editor->setSelectedImage(portrait.scaled(2048, 2048, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    navigation->pushViewController(session.editor, false);
    QElapsedTimer waited;
    waited.start();
    while (!session.editor->mvCreated() && waited.elapsed() < 30000) QTest::qWait(20);
    if (!session.editor->mvCreated()) return nullptr;
    QTest::qWait(1200);
    return &session;
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void BM_FrameLoopWhileStroking(benchmark::State& state)
{
    Session* session = openSession();
    if (!session) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    MirovaSystem* engine = MirovaSystem::getInstance();
    engine->skinTool()->setControlMode("Clean");

    const QPointF centre(270, 480);
    double timestamp = 1000.0;   // the benchmark's own clock: one 60 Hz frame per iteration
    double angle = 0;
    sendMouse(session->gl, QEvent::MouseButtonPress, centre + QPointF(80, 0));
    for (auto _ : state) {
        angle += 0.05;
        sendMouse(session->gl, QEvent::MouseMove, centre + QPointF(80 * std::cos(angle), 80 * std::sin(angle)));
        timestamp += 1.0 / 60;
        session->editor->updateDisplay(timestamp);
        session->gl->repaint();
        session->gl->makeCurrent();
        glFinish();   // the frame is done on the GPU, not only queued
    }
    sendMouse(session->gl, QEvent::MouseButtonRelease, centre + QPointF(80 * std::cos(angle), 80 * std::sin(angle)));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    const EditorGLView* view = session->editor->glView();
    state.SetLabel(std::to_string(view->drawableWidth()) + "x" + std::to_string(view->drawableHeight()) +
                   " drawable");
}
BENCHMARK(BM_FrameLoopWhileStroking)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    kit::MainWindow::prepareGLEnvironment();
    QApplication app(argc, argv);
    QTemporaryDir home;   // the help curtains' memory stays out of the user's defaults
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.window.reset();   // the window and its views go before the application does
    session.editor = nullptr;
    session.gl = nullptr;
    return 0;
}
