// Frames a person sees while brushing: the editor in a real window of a desktop size with a
// 12-megapixel photo open, a scripted drag over the face in one of the tools, and the wall
// time between frames the window presented (QOpenGLWidget::frameSwapped) while the drag goes
// on. The drag's mouse moves come through the window's event queue at 125 per second, as a
// mouse sends them; the editor's own display link paces the frames.
//
// Reported per tool and window size: the median frame time (the benchmark's time), its 95th
// percentile (p95_ms), presented frames per wall-clock second (fps), the frame count and
// the CPU time of all the process's threads per frame.
//
// Memory with the photo open (BM_MemoryWithPhotoOpen; run it alone, with
// --benchmark_filter=Memory, so that nothing else of the run is resident): the photo is
// read from a JPEG file and handed over as at a launch; the process's resident memory once
// the editor is ready and settled (steady) and its peak so far, the peak of 20 strokes
// (Clean, Smooth and Move), then the peaks while the finished photo is made at full size (as
// for saving it) and while it is exported as a layered document, each counted from the
// resident memory before it (the high-water mark is reset), in MiB and as multiples of the
// photo's RGBA size. Where the
// resident memory is at each point: anonymous, file-backed and shared pages
// (/proc/self/smaps_rollup), and the engine's render targets by size with their texels and
// CPU mirrors (printed on stderr). The peak counts from just before the photo is decoded
// (the high-water mark is reset after the bench has made its photo file).
//
// Input while a photo opens (BM_LongestBlockWhileOpening): the 12-megapixel photo handed
// over decoded, as at a launch, and the editor pushed in a 1280 x 900 window; a 1 ms timer
// on the interface thread measures how long the event loop went without turning from the
// push until the editor's controls are made. Reported: the longest block (the benchmark's
// time), the time until a frame with the photo's placeholder was presented (first_frame_ms)
// and until the controls were made (ready_ms).
//
// Needs a display at least 1920 x 1080: Xvfb :N -screen 0 1920x1200x24; DISPLAY=:N bench_editor

#include "EditorGLView.h"
#include "EditorViewController.h"

#include "KSPasteboard.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/UserDefaults.h"

#include "bench_support.h"
#include "mirovasystem.h"
#include "mirroredfbo.h"
#include "skintool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kPhotoWidth = 4032, kPhotoHeight = 3024;
constexpr double kDragSeconds = 3.0;
constexpr int kMoveIntervalMs = 8;   // a mouse reports about 125 times a second

const char* const kTools[] = {"Clean", "Smooth", "Move"};
const QSize kWindowSizes[] = {QSize(1280, 900), QSize(1920, 1080)};

// The shared portrait at 12 megapixels, with fine grain so it is not flat where it was
// scaled up.
QImage twelveMegapixelPortrait()
{
    const QImage portrait(QString::fromStdString(bench_support::portraitPath()));
    if (portrait.isNull()) return QImage();
    QImage photo = portrait.scaled(kPhotoWidth, kPhotoHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888);
    uint32_t seed = 12345;
    for (int y = 0; y < photo.height(); ++y) {
        uchar* row = photo.scanLine(y);
        for (int x = 0; x < photo.width() * 4; ++x) {
            if ((x & 3) == 3) continue;
            seed = seed * 1664525u + 1013904223u;
            row[x] = uchar(std::clamp(int(row[x]) + int(seed >> 29) - 4, 0, 255));
        }
    }
    return photo;
}

// A window of the given size with the editor open on the photo.
struct EditorWindow {
    std::unique_ptr<kit::MainWindow> window;
    EditorViewController* editor = nullptr;
    QOpenGLWidget* gl = nullptr;
};

std::unique_ptr<EditorWindow> openEditor(QSize size, const QImage& photo)
{
    auto session = std::make_unique<EditorWindow>();
    session->window = std::make_unique<kit::MainWindow>();
    session->window->setMinimumSize(size);
    session->window->setMaximumSize(size);
    session->window->resize(size);
    auto* navigation = new kit::NavigationController;
    navigation->pushViewController(new kit::ViewController, false);
    session->window->setRootViewController(navigation);
    session->window->show();
    if (!QTest::qWaitForWindowExposed(session->window.get())) return nullptr;
    session->gl = qobject_cast<QOpenGLWidget*>(session->window->viewport());
    session->editor = new EditorViewController;
    session->editor->setSelectedImage(photo);
    navigation->pushViewController(session->editor, false);
    QElapsedTimer waited;
    waited.start();
    while (!session->editor->mvCreated() && waited.elapsed() < 60000) QTest::qWait(20);
    if (!session->editor->mvCreated()) return nullptr;
    QTest::qWait(1500);   // the controls' fades and the help curtain settle
    return session;
}

// A mouse event through the window's event queue, as the window system delivers one.
void postMouse(QWindow* window, QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(window, new QMouseEvent(type, at, at, window->mapToGlobal(at), button, held,
                                                        Qt::NoModifier));
}

// Where the drag is after t seconds: small loops over the middle of the face, as a brush
// goes over a cheek, about two loops a second.
QPointF dragPosition(QSizeF view, double t)
{
    const QPointF centre(view.width() / 2, view.height() / 2);
    const double r = std::min(view.width(), view.height()) * 0.12;
    const double a = t * 2 * M_PI * 2;
    return centre + QPointF(r * std::cos(a) + r * 0.5 * std::sin(t * 1.3), r * 0.6 * std::sin(a));
}

struct FrameTimes {
    std::vector<double> intervals;   // seconds between presented frames
    double wallSeconds = 0;
    double cpuSeconds = 0;           // of every thread of the process, GL's included
};

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

FrameTimes dragAndCountFrames(EditorWindow& session, double seconds = kDragSeconds)
{
    QWindow* window = session.window->windowHandle();
    const QPointF origin = session.gl->mapTo(session.window.get(), QPoint(0, 0));
    const QSizeF view = session.gl->size();
    FrameTimes times;
    std::vector<qint64> presented;
    QElapsedTimer clock;
    auto swaps = QObject::connect(session.gl, &QOpenGLWidget::frameSwapped, [&] { presented.push_back(clock.nsecsElapsed()); });

    const double cpuAtStart = processCpuSeconds();
    clock.start();
    postMouse(window, QEvent::MouseButtonPress, origin + dragPosition(view, 0));
    QTimer mouse;
    mouse.setTimerType(Qt::PreciseTimer);
    mouse.setInterval(kMoveIntervalMs);
    QObject::connect(&mouse, &QTimer::timeout, [&] {
        postMouse(window, QEvent::MouseMove, origin + dragPosition(view, clock.nsecsElapsed() / 1e9));
    });
    mouse.start();
    while (clock.nsecsElapsed() < qint64(seconds * 1e9)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    mouse.stop();
    times.wallSeconds = clock.nsecsElapsed() / 1e9;
    times.cpuSeconds = processCpuSeconds() - cpuAtStart;
    QObject::disconnect(swaps);
    postMouse(window, QEvent::MouseButtonRelease, origin + dragPosition(view, times.wallSeconds));
    QTest::qWait(1000);   // the overlay and the ring fade out

    // The first frame shows the press; from there on every interval is one the drag waited for.
    for (size_t i = 1; i < presented.size(); ++i) times.intervals.push_back((presented[i] - presented[i - 1]) / 1e9);
    return times;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size())) - 1));
    return values[index];
}

// VmRSS or VmHWM of this process, in MiB.
double residentMiB(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Resident memory by kind from /proc/self/smaps_rollup, in MiB: "Anonymous", shared memory
// ("Shmem", its proportional share, which for pages of this process alone is their size)
// and the file-backed rest ("File" = Rss - Anonymous - Shmem).
std::map<std::string, double> residentByKind()
{
    std::map<std::string, double> kinds;
    QFile rollup("/proc/self/smaps_rollup");
    if (!rollup.open(QIODevice::ReadOnly)) return kinds;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0].endsWith(':'))
            kinds[parts[0].chopped(1).toStdString()] = parts[1].toDouble() / 1024;
    }
    kinds["Shmem"] = kinds["Pss_Shmem"];
    kinds["File"] = kinds["Rss"] - kinds["Anonymous"] - kinds["Shmem"];
    return kinds;
}

// The high-water mark (VmHWM) starts again from the resident memory now.
void resetPeak()
{
    QFile clearRefs("/proc/self/clear_refs");
    if (clearRefs.open(QIODevice::WriteOnly)) clearRefs.write("5");
}

// Where the memory is, on stderr: the kinds of pages and the engine's render targets.
void reportMemory(const char* when)
{
    std::map<std::string, double> kinds = residentByKind();
    std::fprintf(stderr, "%s: resident %.1f MiB = anonymous %.1f + file %.1f + shared %.1f\n", when, kinds["Rss"],
                 kinds["Anonymous"], kinds["File"], kinds["Shmem"]);
    double texels = 0, mirrors = 0;
    for (const auto& [size, count] : MirroredFbo::census()) {
        texels += count.texelBytes / double(1 << 20);
        mirrors += count.mirrorBytes / double(1 << 20);
        std::fprintf(stderr, "  %5d x %-5d targets %2d (uniform %2d)  texels %7.1f MiB  CPU mirrors %7.1f MiB\n",
                     size.first, size.second, count.targets, count.uniform, count.texelBytes / double(1 << 20),
                     count.mirrorBytes / double(1 << 20));
    }
    std::fprintf(stderr, "  render targets: texels %.1f MiB, CPU mirrors %.1f MiB\n", texels, mirrors);
    // The largest resident mappings, with what they map (none: anonymous memory).
    QFile smaps("/proc/self/smaps");
    if (!smaps.open(QIODevice::ReadOnly)) return;
    std::vector<std::pair<double, std::string>> mappings;
    std::string name;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':'))
            name = parts.size() >= 6 ? parts[5].toStdString() : std::string("[anonymous]");
        else if (parts.size() >= 2 && parts[0] == "Rss:")
            mappings.push_back({parts[1].toDouble() / 1024, name});
    }
    std::sort(mappings.begin(), mappings.end(), std::greater<>());
    for (size_t i = 0; i < mappings.size() && i < 12; ++i)
        std::fprintf(stderr, "    %7.1f MiB  %s\n", mappings[i].first, mappings[i].second.c_str());
}

// One window at a time, kept while the benchmarks of its size run.
std::unique_ptr<EditorWindow> g_session;
QSize g_sessionSize;

void BM_FrameTimeWhileBrushing(benchmark::State& state)
{
    const QSize size = kWindowSizes[state.range(0)];
    const char* tool = kTools[state.range(1)];
    if (!g_session || g_sessionSize != size) {
        g_session.reset();
        QCoreApplication::processEvents();
        g_session = openEditor(size, twelveMegapixelPortrait());
        g_sessionSize = size;
    }
    if (!g_session) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    g_session->gl->makeCurrent();
    MirovaSystem::getInstance()->skinTool()->setControlMode(tool);
    FrameTimes times;
    for (auto _ : state) {
        times = dragAndCountFrames(*g_session);
        state.SetIterationTime(percentile(times.intervals, 0.5));
    }
    state.counters["p95_ms"] = percentile(times.intervals, 0.95) * 1e3;
    state.counters["fps"] = double(times.intervals.size()) / times.wallSeconds;
    state.counters["frames"] = double(times.intervals.size());
    state.counters["cpu_ms_per_frame"] = times.cpuSeconds * 1e3 / double(std::max<size_t>(1, times.intervals.size()));
    const EditorGLView* view = g_session->editor->glView();
    state.SetLabel(std::string(tool) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                   " window, drawable " + std::to_string(view->drawableWidth()) + "x" +
                   std::to_string(view->drawableHeight()));
}
BENCHMARK(BM_FrameTimeWhileBrushing)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"size", "tool"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MemoryWithPhotoOpen(benchmark::State& state)
{
    const QString path = QDir::temp().filePath("bench-editor-photo.jpg");
    if (!twelveMegapixelPortrait().save(path, "JPG", 92)) {
        state.SkipWithError("could not write the photo");
        return;
    }
    g_session.reset();
    // The peak from here on: the bench's own making of the photo file is not counted.
    resetPeak();
    const double before = residentMiB("VmRSS:");
    double steady = 0, peak = 0, afterStrokes = 0, peakStrokes = 0, peakImage = 0, peakDocument = 0;
    for (auto _ : state) {
        // As at a launch with a photo: decoded from its file into the hand-over pasteboard.
        KSPasteboard::shared().setPasteImage(QImage(path));
        g_session = openEditor(QSize(1280, 900), QImage());
        if (!g_session) {
            state.SkipWithError("no window, GL context or photo");
            return;
        }
        QTest::qWait(3000);   // the original cache is written, the controls settle
        steady = residentMiB("VmRSS:");
        peak = residentMiB("VmHWM:");
        reportMemory("steady");
        resetPeak();
        for (int stroke = 0; stroke < 20; ++stroke) {
            g_session->gl->makeCurrent();
            MirovaSystem::getInstance()->skinTool()->setControlMode(kTools[stroke % 3]);
            dragAndCountFrames(*g_session, 0.4);
        }
        QTest::qWait(2000);
        afterStrokes = residentMiB("VmRSS:");
        peakStrokes = residentMiB("VmHWM:");
        reportMemory("after 20 strokes");
        // The finished photo at full size, as saving takes it.
        resetPeak();
        bool made = false;
        g_session->editor->getImageWithCompletion([&made](const QImage& image) { made = !image.isNull(); });
        peakImage = residentMiB("VmHWM:");
        // The layered document, written off the interface thread.
        QTest::qWait(1000);
        resetPeak();
        std::atomic<bool> exported{false}, done{false};   // told from the writer's thread
        const QString document = QDir::temp().filePath("bench-editor-document.psd");
        g_session->editor->savePSDWithFilename("bench", document, [&](const std::optional<QString>& written) {
            exported = written.has_value();
            done = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 120000) QTest::qWait(50);
        peakDocument = residentMiB("VmHWM:");
        QFile::remove(document);
        if (!made || !exported) {
            state.SkipWithError("the finished photo or the document was not made");
            return;
        }
    }
    const double photoMiB = double(kPhotoWidth) * kPhotoHeight * 4 / (1 << 20);
    state.counters["before_MiB"] = before;
    state.counters["steady_MiB"] = steady;
    state.counters["strokes20_peak_MiB"] = peakStrokes;
    state.counters["peak_MiB"] = peak;
    state.counters["steady_x"] = steady / photoMiB;
    state.counters["peak_x"] = peak / photoMiB;
    state.counters["strokes20_MiB"] = afterStrokes;
    state.counters["strokes20_x"] = afterStrokes / photoMiB;
    state.counters["strokes20_peak_x"] = peakStrokes / photoMiB;
    state.counters["image_peak_MiB"] = peakImage;
    state.counters["document_peak_MiB"] = peakDocument;
    g_session.reset();
    QFile::remove(path);
}
BENCHMARK(BM_MemoryWithPhotoOpen)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LongestBlockWhileOpening(benchmark::State& state)
{
    const QImage photo = twelveMegapixelPortrait();
    if (photo.isNull()) {
        state.SkipWithError("no photo");
        return;
    }
    g_session.reset();
    double longest = 0, firstFrame = 0, ready = 0;
    for (auto _ : state) {
        auto session = std::make_unique<EditorWindow>();
        session->window = std::make_unique<kit::MainWindow>();
        session->window->setMinimumSize(QSize(1280, 900));
        session->window->setMaximumSize(QSize(1280, 900));
        session->window->resize(QSize(1280, 900));
        auto* navigation = new kit::NavigationController;
        navigation->pushViewController(new kit::ViewController, false);
        session->window->setRootViewController(navigation);
        session->window->show();
        if (!QTest::qWaitForWindowExposed(session->window.get())) {
            state.SkipWithError("no window");
            return;
        }
        session->gl = qobject_cast<QOpenGLWidget*>(session->window->viewport());
        QTest::qWait(300);
        // As at a launch with a photo: decoded, in the hand-over pasteboard.
        KSPasteboard::shared().setPasteImage(photo);
        session->editor = new EditorViewController;
        QElapsedTimer clock;
        qint64 lastTick = 0, longestGap = 0, firstSwap = -1;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        auto swaps = QObject::connect(session->gl, &QOpenGLWidget::frameSwapped, [&] {
            // The first frame with the photo's placeholder in it.
            if (firstSwap < 0 && session->editor->tempImageOverlay()) firstSwap = clock.nsecsElapsed();
        });
        clock.start();
        ticks.start();
        navigation->pushViewController(session->editor, false);
        const qint64 afterPush = clock.nsecsElapsed();
        longestGap = std::max(longestGap, afterPush - lastTick);
        lastTick = afterPush;
        while (!session->editor->mvCreated() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ready = clock.nsecsElapsed() / 1e6;
        ticks.stop();
        QObject::disconnect(swaps);
        longest = longestGap / 1e6;
        firstFrame = firstSwap / 1e6;
        state.SetIterationTime(longest / 1e3);
        QTest::qWait(500);
        session.reset();
        QCoreApplication::processEvents();
    }
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["ready_ms"] = ready;
}
BENCHMARK(BM_LongestBlockWhileOpening)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    kit::MainWindow::prepareGLEnvironment();
    QApplication app(argc, argv);
    QTemporaryDir home;   // the help curtains' memory and the original cache stay private
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    QDir().mkpath(home.filePath("tmp"));
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    const int status = bench_support::runQuietly(argc, argv);
    g_session.reset();   // the window and its views go before the application does
    return status;
}
