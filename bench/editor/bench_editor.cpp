// What a person waits for in the editor, with photos of 12, 24 and 45 megapixels (the
// portrait scaled up with fine grain, made by the bench; the `photo` argument is the size in
// megapixels).
//
// Frames a person sees while brushing: the editor in a real window of a desktop size with a
// photo open, a scripted drag over the face in one of the tools, and the wall
// time between frames the window presented (QOpenGLWidget::frameSwapped) while the drag goes
// on. The drag's mouse moves come through the window's event queue at 125 per second, as a
// mouse sends them; the editor's own display link paces the frames.
//
// Reported per tool and window size: the median frame time (the benchmark's time), its 95th
// percentile (p95_ms), swapped frames per wall-clock second (swaps_per_s: a swap may show the
// same picture again; BM_BrushingChangedFrames below counts the frames that change the
// screen, with the worst gap, beside GIMP), the frame count and
// the CPU time of all the process's threads per frame. The end of the stroke: from the
// release (posted as the window system posts it) to the first frame presented after it
// (end_frame_ms), and the longest time the interface thread went without turning its event
// loop in the second after the release (end_block_ms, a 1 ms timer).
//
// The same at every photo size over the same number of its pixels (BM_StrokeEndOverTheSameArea:
// the view zoomed in by the square root of the megapixels over 12): the benchmark's time is
// the interface thread's longest block after the release, the median of three strokes.
//
// Input and the result after a stroke of each tool and after undo (BM_BlockAfterStroke), in a
// 1920 x 1080 window (the size of a maximised one) on a new editor per tool and photo: two
// strokes across the face (clicks for Spot heal; the first is the tool's first use on the photo: its shaders,
// tables and targets are made then), each released as the window system posts a release,
// then the undo button's action. For each, from the release (or the undo): the interface
// thread's longest block in the 3 s after it (a 1 ms timer, as a ping from the window
// system would be answered late by as much), and when the result settled: the first frame
// presented, once the release was delivered, with the engine having no work left and the
// finished photo up to date (a frame presented before the release shows the stroke). The
// benchmark's time is the longest block of the three; first_block_ms, second_block_ms,
// undo_block_ms, first_settle_ms, second_settle_ms and undo_settle_ms give each.
// The `worker` argument compares where the CPU work at a stroke's end runs (a spot heal's
// search for its source, the lips' outline at a lip colour stroke's end): 0 at once on the
// interface thread, 1 on the engine's worker as the editor has it; load_avg is the machine's
// one-minute load average as the benchmark ended.
//   bench_editor --benchmark_filter=BlockAfterStroke
//
// The first stroke of each tool in a freshly started editor (BM_FirstStrokeOfATool), at
// 12 MP in a 1920 x 1080 window: the interface thread's longest block in the 3 s after the
// release (the benchmark's time) and when the result settled, each start a process of its
// own (the bench started again) that opens the photo as soon as its window shows and makes
// the stroke once the editor is ready. Side by side in one run, each tool:
//   ahead:0  the shader programs built at their first draw, the renderer's shader cache
//            empty (a first start as it was);
//   ahead:1  the same first start with the programs built ahead on workers from the moment
//            the window shows (programs_ahead: how many of them were built by the stroke);
//   ahead:2  a later start: the cache as the first start with ahead:1 left it.
// The load average over the last minute when the stroke was made is given beside each
// (load_avg): the machine is shared.
//   bench_editor --benchmark_filter=FirstStroke
//
// A look change (BM_LookChange): a look made current as a tap on its button makes it, at
// 1920 x 1080; the time until the next frame is presented (the benchmark's time), the
// interface thread's longest block from the tap over the second after it (block_ms) and the
// longest frame interval while the look fades in (fade_longest_ms), the median of the looks.
//
// Reset (BM_BlockAtReset): once a stroke of Smooth has settled, the photo reset to the
// unedited one as the answer to "Reset to original?" does; the longest block in the 3 s after
// it and when the result settled, as after a stroke.
//
// The start of a save (BM_BlockWhileSaving): once a stroke of Smooth has settled (`release` 0),
// or right after a stroke's release is delivered, while the photo is still recombined in steps
// (1), the finished photo saved into the album (`kind` 0) or written as a layered document
// (1), as the export screen asks the editor; the interface thread's longest block from the
// call (from the release, with `release` 1) until it is reported done (the benchmark's time)
// and how long that took (done_ms), with the resident memory just before (rss_before_MiB), its
// highest meanwhile (save_peak_MiB, VmHWM) and the difference (peak_over_MiB).
//
// Memory with the photo open (BM_MemoryWithPhotoOpen; run it alone, with
// --benchmark_filter=Memory, so that nothing else of the run is resident): the photo is
// read from a JPEG file and handed over as at a launch; the process's resident memory once
// the editor is ready, the unedited photo's file written and 3 s more gone by (steady) and
// its peak so far, the peak of 20 strokes (Clean, Smooth and Move; their autosave included)
// and the resident memory once the session is stored after them, then the peaks while the finished photo is made at full size (as
// for saving it) and while it is exported as a layered document, each counted from the
// resident memory before it (the high-water mark is reset), in MiB and as multiples of the
// photo's RGBA size. The same run times saving the finished photo into the album as a JPEG
// (save_ms: from the call until the library reports it written, with its metadata; its peak
// save_peak_MiB, counted as the others, and save_peak_x_steady) and the layered export (export_ms: from the call until the document is written). Where the
// resident memory is at each point: anonymous, file-backed and shared pages
// (/proc/self/smaps_rollup), and the engine's render targets by size with their texels and
// CPU mirrors and by what they hold (the bands, the residual, the composite, each mask and
// canvas, the grid, the masked blur's levels; a uniform target holds a few texels, one let go
// one, as the composite at rest with no brush chosen) (printed on stderr; at the export's
// highest also the targets by size and the export's progress in thirteenths, which says the
// layer it was at: "Original" 0, stage n from n + 1, the composite 12). The peak counts from
// just before the photo is decoded (the high-water mark is reset after the bench has made its
// photo file).
// Beside GIMP in the same run, first and closed before the editor opens: GIMP's resident
// memory (its process and its plug-ins') with the same JPEG open in a 1280 x 900 window,
// settled as long (gimp_steady_MiB, steady_x_gimp), and GIMP loading it and saving it as a
// Photoshop document in batch mode (gimp_export_ms, gimp_export_peak_MiB: its processes'
// largest resident memory at once; export_x_gimp and document_peak_x_gimp compare). The
// export's peak is also given against the steady figure (document_peak_x_steady), so is the
// highest resident memory seen while the layers code, before the composite is made
// (layers_peak_MiB, layers_peak_x_steady; looked at every 5 ms, and its place on stderr), and the
// load average beside the figures (load, gimp_load).
//
// Input while a photo opens (BM_LongestBlockWhileOpening): the photo's JPEG file read on a
// worker as a launch with a path reads it, handed over decoded, and the editor pushed in a
// 1280 x 900 window; a 1 ms timer on the interface thread measures how long the event loop
// went without turning from the push until the editor's controls are made. Reported: the
// longest block (the benchmark's time), and from the start of the file's reading: the time
// it took (decoded_ms), until a frame with the photo's placeholder was presented
// (first_frame_ms) and until the controls were made (ready_ms).
//
// The processor at rest (BM_IdleCpu): see there.
//
// Needs a display at least 1920 x 1080: Xvfb :N -screen 0 1920x1200x24; DISPLAY=:N bench_editor
// Memory figures need a process of their own per photo size:
//   bench_editor --benchmark_filter='Memory.*photo:45'

#include "EditorGLView.h"
#include "EditorViewController.h"
#include "SessionAutosave.h"

#include "modes/EditorModeController.h"
#include "KSPasteboard.h"
#include "KSPhotoLibrary.h"
#include "NotificationCenter.h"
#include "kit/Dispatch.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/UserDefaults.h"

#include "bench_support.h"
#include "fake_pointer.h"
#include "gimp_peer.h"
#include "screen_frames.h"
#include "colormodifier.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "glblurrer.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "mirovasystem.h"
#include "transformgrid.h"
#include "programwarmup.h"
#include "mirroredfbo.h"
#include "sessionfiles.h"
#include "skintool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QGraphicsItem>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <thread>

namespace {

struct PhotoSize {
    int megapixels, width, height;
};
const PhotoSize kPhotoSizes[] = {{12, 4032, 3024}, {24, 6000, 4000}, {45, 8256, 5504}};

const PhotoSize& photoSize(int64_t megapixels)
{
    for (const PhotoSize& size : kPhotoSizes)
        if (size.megapixels == megapixels) return size;
    return kPhotoSizes[0];
}

double photoMiB(const PhotoSize& size) { return double(size.width) * size.height * 4 / (1 << 20); }
constexpr double kDragSeconds = 3.0;
constexpr int kMoveIntervalMs = 8;   // a mouse reports about 125 times a second

const char* const kTools[] = {"Clean", "Smooth", "Move"};
const QSize kWindowSizes[] = {QSize(1280, 900), QSize(1920, 1080)};

// The shared portrait at the photo size, with fine grain so it is not flat where it was
// scaled up.
QImage portraitPhoto(const PhotoSize& size)
{
    const QImage portrait(QString::fromStdString(bench_support::portraitPath()));
    if (portrait.isNull()) return QImage();
    QImage photo = portrait.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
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

// The portrait at the photo size as a JPEG file (quality 92), made once per run; empty when
// it could not be written.
std::map<int, QString> g_photoFiles;   // by megapixels, removed at the end

QString portraitFile(const PhotoSize& size)
{
    std::map<int, QString>& made = g_photoFiles;
    if (made.count(size.megapixels)) return made[size.megapixels];
    const QString path = QDir::temp().filePath(QStringLiteral("bench-editor-%1-%2mp.jpg")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(size.megapixels));
    if (!portraitPhoto(size).save(path, "JPG", 92)) return QString();
    return made[size.megapixels] = path;
}

// The photo file decoded as a launch with its path decodes it.
QImage decodedPortrait(const PhotoSize& size)
{
    QString why;
    const QString path = portraitFile(size);
    if (path.isEmpty()) return QImage();
    QImage image = loadImageFromUrl(QUrl::fromLocalFile(path), &why);
    if (image.isNull()) std::fprintf(stderr, "bench: %s could not be read: %s\n", qPrintable(path), qPrintable(why));
    return image;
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
    session->window->move(0, 0);   // at 1920 x 1080 the whole display, as a maximised window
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
    double endFrameSeconds = 0;      // from the release to the next presented frame
    double endBlockSeconds = 0;      // the interface thread's longest block after the release
};

// Counts the interface thread's longest time without turning its event loop, by a 1 ms timer.
class BlockMeter {
public:
    BlockMeter()
    {
        clock_.start();
        ticks_.setTimerType(Qt::PreciseTimer);
        ticks_.setInterval(1);
        QObject::connect(&ticks_, &QTimer::timeout, [this] { tick(); });
        ticks_.start();
    }
    // Counts the time since the last turn as a block (for work done outside the loop).
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        // BENCH_EDITOR_BLOCKS=ms: each block at least that long on stderr, with its start and end
        // on the monotonic clock (as perf's -k CLOCK_MONOTONIC stamps samples), to find what ran.
        if (reportFrom_ > 0 && now - last_ >= reportFrom_) {
            timespec end{};
            clock_gettime(CLOCK_MONOTONIC, &end);
            const double endSeconds = end.tv_sec + end.tv_nsec / 1e9;
            std::fprintf(stderr, "block %.1f ms: %.6f .. %.6f\n", (now - last_) / 1e6,
                         endSeconds - (now - last_) / 1e9, endSeconds);
        }
        last_ = now;
    }
    double longestSeconds() const { return longest_ / 1e9; }

private:
    QElapsedTimer clock_;
    QTimer ticks_;
    qint64 last_ = 0, longest_ = 0;
    const qint64 reportFrom_ = qEnvironmentVariableIntValue("BENCH_EDITOR_BLOCKS") * qint64(1000000);
};

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Serves this process's events for ms milliseconds, sleeping while there are none, as the
// program's own event loop does (polling instead would keep a core busy, counted in the CPU
// time per frame and taken from the renderer's threads).
void serveEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The machine's one-minute load average (the benchmarks share it with others).
double loadAverage()
{
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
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
    while (clock.nsecsElapsed() < qint64(seconds * 1e9)) serveEvents(5);
    mouse.stop();
    times.wallSeconds = clock.nsecsElapsed() / 1e9;
    times.cpuSeconds = processCpuSeconds() - cpuAtStart;
    QObject::disconnect(swaps);

    // The end of the stroke, over the second in which the overlay and the ring fade out.
    qint64 firstAfterRelease = -1;
    const qint64 released = clock.nsecsElapsed();
    swaps = QObject::connect(session.gl, &QOpenGLWidget::frameSwapped, [&] {
        if (firstAfterRelease < 0) firstAfterRelease = clock.nsecsElapsed();
    });
    {
        BlockMeter blocks;
        postMouse(window, QEvent::MouseButtonRelease, origin + dragPosition(view, times.wallSeconds));
        while (clock.nsecsElapsed() - released < qint64(1e9)) serveEvents(5);
        blocks.tick();
        times.endBlockSeconds = blocks.longestSeconds();
    }
    QObject::disconnect(swaps);
    times.endFrameSeconds = firstAfterRelease < 0 ? 1.0 : (firstAfterRelease - released) / 1e9;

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
    // The engine's targets by what they hold (a uniform target holds a few texels, one let go
    // one); what the census counts beyond them (screen copies, undo snapshots, blur and stage
    // targets) as the rest.
    if (MirovaSystem* engine = MirovaSystem::getInstance(); engine && engine->pipe()) {
        FaceEditPipe& pipe = *engine->pipe();
        std::vector<std::pair<std::string, Fbo*>> roles = {
            {"fine band (hd1)", pipe.hd1}, {"residual", pipe.residual}, {"composite", pipe.composite},
            {"middle band (hd2)", pipe.hd2 ? pipe.hd2->source : nullptr},
            {"middle band's mask", pipe.hd2 && pipe.hd2->mask ? pipe.hd2->mask->target : nullptr},
            {"low band (ld)", pipe.ld}, {"colour stage output", pipe.colorOutput},
            {"clarity mask", pipe.clarityMask ? pipe.clarityMask->target : nullptr},
            {"glitter mask", pipe.glitterMask ? pipe.glitterMask->target : nullptr},
            {"reshape grid", pipe.grid ? pipe.grid->target : nullptr},
            {"reshape grid's backup", pipe.grid ? pipe.grid->backupTarget : nullptr}};
        if (MaskedBlur* blur = pipe.maskedBlur) {
            roles.push_back({"low band's mask", blur->mask ? blur->mask->target : nullptr});
            roles.push_back({"low band's masked blur", blur->result});
            for (int level = 0; blur->blurrer && level < blur->blurrer->levelCount; ++level) {
                roles.push_back({"masked blur level " + std::to_string(level), blur->blurrer->levels[level].result});
                roles.push_back({"masked blur level " + std::to_string(level) + " (between passes)",
                                 blur->blurrer->levels[level].intermediate});
            }
        }
        if (ColorModifier* colours = pipe.colorModifier) {
            roles.push_back({"colour stage between passes", colours->intermediate});
            roles.push_back({"brightness mask", colours->brightnessMask ? colours->brightnessMask->target : nullptr});
            roles.push_back({"saturation mask", colours->saturationMask ? colours->saturationMask->target : nullptr});
            roles.push_back({"redness mask", colours->colorFixMask ? colours->colorFixMask->target : nullptr});
            roles.push_back({"whitening mask", colours->whitenMask ? colours->whitenMask->target : nullptr});
            roles.push_back({"colour canvas", colours->colorCanvas ? colours->colorCanvas->target : nullptr});
            roles.push_back({"hue/saturation canvas", colours->hueSatCanvas ? colours->hueSatCanvas->target : nullptr});
        }
        double named = 0;
        for (const auto& [role, target] : roles) {
            if (!target) continue;
            const bool held = !target->isUniform() && !target->isReleased();
            const double mib = held ? double(target->width()) * target->height() * 4 / double(1 << 20) : 0.0;
            named += mib;
            std::fprintf(stderr, "    %-40s %5d x %-5d %7.1f MiB%s\n", role.c_str(), target->width(), target->height(), mib,
                         target->isUniform() ? " (uniform)" : target->isReleased() ? " (let go)" : "");
        }
        std::fprintf(stderr, "    %-40s %21.1f MiB\n", "the rest", texels - named);
    }
    // The allocator's heap: in use, and free but kept (resident where it was touched).
    const struct mallinfo2 heap = mallinfo2();
    std::fprintf(stderr, "  heap: in use %.1f MiB, free %.1f MiB (at the top %.1f MiB), mapped blocks %.1f MiB\n",
                 heap.uordblks / double(1 << 20), heap.fordblks / double(1 << 20), heap.keepcost / double(1 << 20),
                 heap.hblkhd / double(1 << 20));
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

// The render targets holding texels, by size: "  w x h: count (MiB)" a line.
std::string targetsBySize()
{
    std::string lines;
    for (const auto& [size, count] : MirroredFbo::census()) {
        if (count.texelBytes < (1 << 20)) continue;
        char line[128];
        std::snprintf(line, sizeof line, "  %5d x %-5d targets %2d: %7.1f MiB\n", size.first, size.second, count.targets,
                      count.texelBytes / double(1 << 20));
        lines += line;
    }
    return lines;
}

// A line of where the resident memory is (kinds of pages, render targets' texels, the
// heap), after ms milliseconds.
std::string whereMemoryIs(qint64 ms)
{
    std::map<std::string, double> kinds = residentByKind();
    double texels = 0;
    for (const auto& [size, count] : MirroredFbo::census()) texels += count.texelBytes / double(1 << 20);
    const struct mallinfo2 heap = mallinfo2();
    char line[256];
    std::snprintf(line, sizeof line,
                  "at %lld ms resident %.1f MiB = anonymous %.1f (render targets %.1f, heap in use %.1f, mapped "
                  "blocks %.1f) + file %.1f + shared %.1f\n",
                  static_cast<long long>(ms), kinds["Rss"], kinds["Anonymous"], texels, heap.uordblks / double(1 << 20),
                  heap.hblkhd / double(1 << 20), kinds["File"], kinds["Shmem"]);
    return line;
}

// One window at a time, kept while the benchmarks of its size and photo run.
std::unique_ptr<EditorWindow> g_session;
std::pair<QSize, int> g_sessionKind;

EditorWindow* sessionFor(QSize size, const PhotoSize& photo)
{
    if (!g_session || g_sessionKind != std::make_pair(size, photo.megapixels)) {
        g_session.reset();
        QCoreApplication::processEvents();
        g_session = openEditor(size, portraitPhoto(photo));
        g_sessionKind = {size, photo.megapixels};
    }
    if (g_session) g_session->gl->makeCurrent();
    return g_session.get();
}

std::string photoLabel(const PhotoSize& photo)
{
    return std::to_string(photo.width) + "x" + std::to_string(photo.height) + " photo";
}

void BM_FrameTimeWhileBrushing(benchmark::State& state)
{
    const QSize size = kWindowSizes[state.range(0)];
    const char* tool = kTools[state.range(1)];
    const PhotoSize& photo = photoSize(state.range(2));
    EditorWindow* session = sessionFor(size, photo);
    if (!session) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    MirovaSystem::getInstance()->skinTool()->setControlMode(tool);
    FrameTimes times;
    for (auto _ : state) {
        times = dragAndCountFrames(*session);
        state.SetIterationTime(percentile(times.intervals, 0.5));
    }
    state.counters["p95_ms"] = percentile(times.intervals, 0.95) * 1e3;
    // Swaps, not changed frames: a swap may repeat the frame before (BM_BrushingChangedFrames
    // counts what changed on the screen).
    state.counters["swaps_per_s"] = double(times.intervals.size()) / times.wallSeconds;
    state.counters["frames"] = double(times.intervals.size());
    state.counters["cpu_ms_per_frame"] = times.cpuSeconds * 1e3 / double(std::max<size_t>(1, times.intervals.size()));
    state.counters["end_frame_ms"] = times.endFrameSeconds * 1e3;
    state.counters["end_block_ms"] = times.endBlockSeconds * 1e3;
    const EditorGLView* view = session->editor->glView();
    state.SetLabel(std::string(tool) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                   " window, drawable " + std::to_string(view->drawableWidth()) + "x" +
                   std::to_string(view->drawableHeight()) + ", " + photoLabel(photo));
}
BENCHMARK(BM_FrameTimeWhileBrushing)
    ->ArgsProduct({{0}, {0, 1, 2}, {12}})
    ->ArgsProduct({{1}, {0, 1, 2}, {12, 24, 45}})
    ->ArgNames({"size", "tool", "photo"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The end of a stroke over the same number of the photo's pixels at every photo size: the
// view zoomed in by the square root of the photo's megapixels over 12 (about the middle of
// the view, as a pinch zooms), so the same drag covers as many of its pixels as at 12
// megapixels fitted; then zoomed back.
// Brushing as a person sees it, beside GIMP (BM_GimpSmudgeFrames, then
// BM_BrushingChangedFrames): the same strokes, driven through the X server as a mouse drives
// them (125 moves a second), over the middle of the photo in a window at the display's
// corner, 1280 x 900 and 1920 x 1080 (the whole display, as maximised); the rectangle the
// strokes and the brush reach is captured 60 times a second (ScreenFrames) and every capture
// that differs from the one before is a changed frame. Reported: changed frames per second
// (the benchmark's time is 1000 / that, ms per changed frame), the longest time without a
// change (worst_gap_ms), and for this program the ratio of its changed frames per second to
// GIMP's in the same run (x_gimp; GIMP runs first). GIMP's smudge has the footprint of this
// program's brush outline on the screen (Smooth's): its size in the photo's pixels is the
// outline's diameter over GIMP's zoom. This program's figure also gives the CPU time of all
// its threads per changed frame (cpu_ms_per_changed_frame, counted over the stroke and the
// rests before and after it), which a busy machine changes less than the frame rate; the
// window's swaps per second while the stroke was watched (swaps_per_s: more than changed_fps
// means frames that showed nothing new); the median time from the start of a repaint of the
// window's viewport to the swap that shows it (paint_to_swap_ms, over the stroke and the rests:
// the engine's draw, then the window's composition and swap, whose share alone
// BM_WindowCompositionFloor gives); and load_avg (GIMP's too). Three strokes: fast loops over
// a cheek (two a second), strokes back and forth that slow to a stop at each turn, and a slow
// careful stroke (48 px/s).
const char* const kStrokes[] = {"fast", "turning", "slow"};
constexpr double kStrokeSeconds[] = {3.0, 3.0, 4.0};
const char* const kBrushingTools[] = {"Smooth", "Move"};

// Where a stroke is after t seconds, from the middle of a view whose shorter side is `side`.
QPointF strokeOffset(int stroke, double side, double t)
{
    switch (stroke) {
    case 0: {
        const double r = side * 0.12, a = t * 2 * M_PI * 2;
        return QPointF(r * std::cos(a) + r * 0.5 * std::sin(t * 1.3), r * 0.6 * std::sin(a));
    }
    case 1:   // legs of 0.75 s over 0.3 of the side, at rest at both ends
        return QPointF(-0.15 * side * std::cos(M_PI * t / 0.75), 0.04 * side * std::sin(2 * M_PI * t / 3));
    default:   // 48 px/s
        return QPointF(-96 + 46.6 * t, -24 + 11.5 * t);
    }
}

// The footprint of this program's brush on the screen at a window size: the outline's
// diameter in the view's points (measured once per size, while its window is open).
std::map<int, double> g_footprint;
// GIMP's count per window size and stroke, for the ratio.
std::map<std::pair<int, int>, ScreenFrames::Count> g_gimpCounts;

// Drags the stroke around `centre` (the display's pixels) and counts the changed frames of
// the rectangle it reaches with a brush of `footprint`; `pump` keeps the program under the
// pointer going while the hand moves (this process's event loop, or a sleep).
std::optional<ScreenFrames::Count> dragAndWatch(QPoint centre, double side, int stroke, double footprint,
                                                const std::function<void()>& pump, int* swapsDuringStroke = nullptr,
                                                const int* swapCounter = nullptr)
{
    FakePointer pointer;
    if (!pointer.ok()) return std::nullopt;
    const int reach = int(0.25 * side + footprint / 2 + 8);
    const int x0 = std::max(0, centre.x() - reach), y0 = std::max(0, centre.y() - reach);
    ScreenFrames frames(x0, y0, 2 * reach, 2 * reach);
    auto at = [&](double t, int* x, int* y) {
        const QPointF p = QPointF(centre) + strokeOffset(stroke, side, t);
        *x = int(std::lround(p.x()));
        *y = int(std::lround(p.y()));
    };
    // The pointer rests where the stroke starts first (its outline shown).
    int x = 0, y = 0;
    at(0, &x, &y);
    pointer.moveTo(x, y);
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 800) pump();
    if (!frames.start()) return std::nullopt;
    const int swapsAtStart = swapCounter ? *swapCounter : 0;
    std::atomic<bool> done{false};
    std::thread hand([&] {
        pointer.drag(at, kStrokeSeconds[stroke]);
        done = true;
    });
    while (!done) pump();
    const ScreenFrames::Count count = frames.stop();
    if (swapsDuringStroke && swapCounter) *swapsDuringStroke = *swapCounter - swapsAtStart;
    hand.join();
    // The stroke's end settles before anything else is measured.
    rest.restart();
    while (rest.elapsed() < 1500) pump();
    return count;
}

void reportFrames(benchmark::State& state, const ScreenFrames::Count& count)
{
    state.SetIterationTime(count.fps > 0 ? 1.0 / count.fps : 1.0);
    state.counters["changed_fps"] = count.fps;
    state.counters["worst_gap_ms"] = count.worstGapMs;
    state.counters["captures_per_s"] = count.seconds > 0 ? count.captures / count.seconds : 0;
}

// The time from the start of each repaint of a GL viewport to the swap that shows it.
class PaintToSwap : public QObject {
public:
    explicit PaintToSwap(QOpenGLWidget* gl) : gl_(gl)
    {
        clock_.start();
        gl_->installEventFilter(this);
        swapped_ = QObject::connect(gl_, &QOpenGLWidget::frameSwapped, [this] {
            if (paintStarted_ < 0) return;
            times_.push_back((clock_.nsecsElapsed() - paintStarted_) / 1e6);
            paintStarted_ = -1;
        });
    }
    ~PaintToSwap() override
    {
        QObject::disconnect(swapped_);
        if (gl_) gl_->removeEventFilter(this);
    }
    double medianMs() const { return times_.empty() ? 0 : percentile(times_, 0.5); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paintStarted_ < 0) paintStarted_ = clock_.nsecsElapsed();
        return false;
    }

private:
    QPointer<QOpenGLWidget> gl_;
    QElapsedTimer clock_;
    QMetaObject::Connection swapped_;
    qint64 paintStarted_ = -1;
    std::vector<double> times_;
};

void BM_GimpSmudgeFrames(benchmark::State& state)
{
    const int sizeIndex = int(state.range(0));
    const int stroke = int(state.range(1));
    const QSize size = kWindowSizes[sizeIndex];
    const PhotoSize& photo = photoSize(12);
    static GimpPeer gimp;
    static int gimpSize = -1;
    // The footprint at this size: this program's outline, measured in a window of the size.
    if (!g_footprint.count(sizeIndex)) {
        EditorWindow* session = sessionFor(size, photo);
        if (!session || !MirovaSystem::getInstance()) {
            state.SkipWithError("no window, GL context or photo");
            return;
        }
        session->gl->makeCurrent();
        MirovaSystem::getInstance()->skinTool()->setControlMode(kBrushingTools[0]);
        g_footprint[sizeIndex] =
            2 * MirovaSystem::getInstance()->outlineViewRadius() / session->editor->glView()->drawableScale();
        g_session.reset();
        QCoreApplication::processEvents();
    }
    const double footprint = g_footprint[sizeIndex];
    const double zoom = GimpPeer::fitZoom(photo.width, photo.height, size.width(), size.height());
    const int brush = int(std::lround(footprint / zoom));
    static std::string failed;   // GIMP is not tried again once it could not be opened
    if (gimpSize != sizeIndex && failed.empty()) {
        FakePointer pointer;
        gimp.close();
        if (!pointer.ok()) failed = "no X test extension";
        else if (!gimp.open(portraitFile(photo).toStdString(), size.width(), size.height(), brush, pointer, &failed) &&
                 failed.empty())
            failed = "GIMP could not be opened";
        gimpSize = sizeIndex;
    }
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    std::optional<ScreenFrames::Count> count;
    for (auto _ : state) {
        count = dragAndWatch(QPoint(size.width() / 2, size.height() / 2), std::min(size.width(), size.height()), stroke,
                             footprint, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
        if (!count) {
            state.SkipWithError("the display could not be captured or driven");
            return;
        }
        reportFrames(state, *count);
    }
    g_gimpCounts[{sizeIndex, stroke}] = *count;
    state.counters["brush_px"] = brush;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel(std::string("GIMP smudge, ") + kStrokes[stroke] + " stroke, " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()) + " window, footprint " + std::to_string(int(std::lround(footprint))) +
                   " px, " + photoLabel(photo));
    // GIMP goes before this program's windows are measured.
    if (sizeIndex == 1 && stroke == 2) {
        gimp.close();
        gimpSize = -1;
    }
}
// Window size by window size (one GIMP and one editor window per size).
void bySizeThenStroke(benchmark::internal::Benchmark* b, int tools)
{
    for (int size = 0; size < 2; ++size)
        for (int tool = 0; tool < tools; ++tool)
            for (int stroke = 0; stroke < 3; ++stroke) {
                if (tools > 1)
                    b->Args({size, tool, stroke});
                else
                    b->Args({size, stroke});
            }
}

BENCHMARK(BM_GimpSmudgeFrames)
    ->Apply([](benchmark::internal::Benchmark* b) { bySizeThenStroke(b, 1); })
    ->ArgNames({"size", "stroke"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BrushingChangedFrames(benchmark::State& state)
{
    const int sizeIndex = int(state.range(0));
    const char* tool = kBrushingTools[state.range(1)];
    const int stroke = int(state.range(2));
    const QSize size = kWindowSizes[sizeIndex];
    const PhotoSize& photo = photoSize(12);
    EditorWindow* session = sessionFor(size, photo);
    if (!session || !MirovaSystem::getInstance()) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    session->gl->makeCurrent();
    MirovaSystem::getInstance()->skinTool()->setControlMode(tool);
    const double footprint =
        2 * MirovaSystem::getInstance()->outlineViewRadius() / session->editor->glView()->drawableScale();
    const QPoint centre = session->gl->mapToGlobal(QPoint(session->gl->width() / 2, session->gl->height() / 2));
    std::optional<ScreenFrames::Count> count;
    double cpuSeconds = 0;
    int swapCounter = 0, swaps = 0;
    // From the start of each repaint of the window's viewport to the swap that shows it: the
    // items' painting (the engine's draw) and the window's composition and swap.
    PaintToSwap paintToSwap(session->gl);
    const auto counting =
        QObject::connect(session->gl, &QOpenGLWidget::frameSwapped, [&swapCounter] { ++swapCounter; });
    for (auto _ : state) {
        const double cpuAtStart = processCpuSeconds();
        count = dragAndWatch(
            centre, std::min(session->gl->width(), session->gl->height()), stroke, footprint,
            [] { serveEvents(5); }, &swaps, &swapCounter);
        cpuSeconds = processCpuSeconds() - cpuAtStart;
        if (!count) {
            state.SkipWithError("the display could not be captured or driven");
            return;
        }
        reportFrames(state, *count);
    }
    QObject::disconnect(counting);
    // Swaps while the stroke was watched: those beyond the changed frames showed nothing new.
    state.counters["swaps_per_s"] = count->seconds > 0 ? swaps / count->seconds : 0;
    state.counters["paint_to_swap_ms"] = paintToSwap.medianMs();
    state.counters["load_avg"] = loadAverage();
    // All the process's threads (the renderer's too), over the stroke and the rests around it.
    state.counters["cpu_ms_per_changed_frame"] = cpuSeconds * 1e3 / std::max(1, count->changed);
    const auto gimp = g_gimpCounts.find({sizeIndex, stroke});
    if (gimp != g_gimpCounts.end() && gimp->second.fps > 0) state.counters["x_gimp"] = count->fps / gimp->second.fps;
    state.SetLabel(std::string(tool) + ", " + kStrokes[stroke] + " stroke, " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()) + " window, footprint " + std::to_string(int(std::lround(footprint))) +
                   " px, " + photoLabel(photo));
}
BENCHMARK(BM_BrushingChangedFrames)
    ->Apply([](benchmark::internal::Benchmark* b) { bySizeThenStroke(b, 2); })
    ->ArgNames({"size", "tool", "stroke"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The floor under every frame a window of this program presents (BM_WindowCompositionFloor):
// the application's window with nothing in it but an item that clears a 64 x 64 square of
// the GL viewport, the part repainted again as soon as the last one was swapped (as a brush
// stroke's frames are), for 3 s at each window size. Each frame costs what the window system
// side of a frame costs whatever the engine draws: the window's composition (Qt draws the GL
// viewport's texture and the window's own backing store over the whole window) and the swap
// to the X server. Reported: frames per second, the CPU time of all the process's threads per
// frame, load_avg.
class SquareClearer : public QGraphicsItem {
public:
    explicit SquareClearer(QSizeF size) : size_(size) {}
    QRectF boundingRect() const override { return QRectF(QPointF(), size_); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->beginNativePainting();
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        gl->glEnable(GL_SCISSOR_TEST);
        gl->glScissor(100 + frame_ % 200, 100, 64, 64);
        gl->glClearColor(float(frame_ % 256) / 255.0f, 0.3f, 0.4f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glDisable(GL_SCISSOR_TEST);
        ++frame_;
        painter->endNativePainting();
    }

private:
    QSizeF size_;
    int frame_ = 0;
};

void BM_WindowCompositionFloor(benchmark::State& state)
{
    const QSize size = kWindowSizes[state.range(0)];
    g_session.reset();
    kit::MainWindow window;
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.resize(size);
    window.move(0, 0);
    window.rootContainer()->setBackgroundColor(Qt::black);
    auto* square = new SquareClearer(QSizeF(size));
    square->setParentItem(window.rootContainer());
    window.show();
    auto* gl = qobject_cast<QOpenGLWidget*>(window.viewport());
    if (!gl || !QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("no GL window");
        return;
    }
    QTest::qWait(500);
    int frames = 0;
    const auto next = [&window, &frames] { window.updateViewportPart(QRect(90 + frames % 200, 90, 84, 84)); };
    const auto swaps = QObject::connect(gl, &QOpenGLWidget::frameSwapped, [&] {
        ++frames;
        next();
    });
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        frames = 0;
        const double cpuAtStart = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        next();
        while (clock.elapsed() < 3000) serveEvents(5);
        seconds = clock.nsecsElapsed() / 1e9;
        cpu = processCpuSeconds() - cpuAtStart;
        state.SetIterationTime(frames > 0 ? seconds / frames : 1.0);
    }
    QObject::disconnect(swaps);
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1e3 / frames : 0;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " window");
}
BENCHMARK(BM_WindowCompositionFloor)
    ->DenseRange(0, 1)
    ->ArgNames({"size"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StrokeEndOverTheSameArea(benchmark::State& state)
{
    const char* tool = kTools[state.range(0)];
    const PhotoSize& photo = photoSize(state.range(1));
    EditorWindow* session = sessionFor(kWindowSizes[1], photo);
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!session || !engine) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    const PhotoSize& twelve = kPhotoSizes[0];
    const float zoom = float(std::sqrt(double(photo.width) * photo.height / (double(twelve.width) * twelve.height)));
    const float cx = float(session->gl->width()) / 2, cy = float(session->gl->height()) / 2;
    engine->skinTool()->setControlMode(tool);
    engine->onPinch(cx, cy, 0, 0, zoom - 1);
    session->editor->mvNeedsToDraw();
    QTest::qWait(500);
    std::vector<double> endFrame, endBlock;
    for (auto _ : state) {
        const FrameTimes times = dragAndCountFrames(*session, 1.5);
        endFrame.push_back(times.endFrameSeconds);
        endBlock.push_back(times.endBlockSeconds);
        state.SetIterationTime(times.endBlockSeconds);
    }
    session->gl->makeCurrent();
    engine->onPinch(cx, cy, 0, 0, 1 / zoom - 1);
    session->editor->mvNeedsToDraw();
    QTest::qWait(500);
    state.counters["end_frame_ms"] = percentile(endFrame, 0.5) * 1e3;
    state.counters["end_block_ms"] = percentile(endBlock, 0.5) * 1e3;
    state.counters["zoom"] = zoom;
    state.SetLabel(std::string(tool) + " 1920x1080 window, " + photoLabel(photo));
}
BENCHMARK(BM_StrokeEndOverTheSameArea)
    ->ArgsProduct({{0, 1, 2}, {12, 24, 45}})
    ->ArgNames({"tool", "photo"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const char* const kStrokeTools[] = {"Clean", "Smooth", "Clarity", "Teeth", "Lip color", "Spot heal", "Move"};

struct AfterAction {
    double blockSeconds = 0;    // the interface thread's longest block
    double settleSeconds = 0;   // until a frame showed the finished result
};

// Notes when a mouse release posted to a window is delivered.
class ReleaseDelivered : public QObject {
public:
    explicit ReleaseDelivered(QWindow* window) : window_(window) { window_->installEventFilter(this); }
    ~ReleaseDelivered() override { window_->removeEventFilter(this); }
    bool delivered() const { return delivered_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::MouseButtonRelease) delivered_ = true;
        return false;
    }

private:
    QWindow* window_;
    bool delivered_ = false;
};

// Watches the interface thread and the frames from now for `seconds`, after act() ran. With
// `posted`, act posts a mouse release: the result counts as settled only in a frame presented
// once the window was given it (a frame presented before shows the stroke still under way).
AfterAction watchAfter(EditorWindow& session, const std::function<void()>& act, double seconds = 3.0,
                       bool posted = false)
{
    QElapsedTimer clock;
    qint64 settled = -1;
    ReleaseDelivered release(session.window->windowHandle());
    auto swaps = QObject::connect(session.gl, &QOpenGLWidget::frameSwapped, [&] {
        const MirovaSystem* engine = MirovaSystem::getInstance();
        if (posted && !release.delivered()) return;
        if (settled < 0 && engine && engine->settled()) settled = clock.nsecsElapsed();
    });
    AfterAction after;
    {
        BlockMeter blocks;
        clock.start();
        act();
        while (clock.nsecsElapsed() < qint64(seconds * 1e9)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        blocks.tick();
        after.blockSeconds = blocks.longestSeconds();
    }
    QObject::disconnect(swaps);
    after.settleSeconds = settled < 0 ? seconds : settled / 1e9;
    return after;
}

// A stroke across the face, left to right and back below the eyes, in about 0.8 s (or a
// click where it would begin), up to its release: returns the release, to be posted.
std::function<void()> strokeAcrossTheFaceUntilRelease(EditorWindow& session, bool click)
{
    QWindow* window = session.window->windowHandle();
    const QPointF origin = session.gl->mapTo(session.window.get(), QPoint(0, 0));
    const QSizeF view = session.gl->size();
    const double r = std::min(view.width(), view.height()) * 0.1;
    const QPointF centre(view.width() / 2, view.height() * 0.55);
    auto at = [&](double t) {   // t in 0..1
        return origin + centre + QPointF(r * std::sin(t * 2 * M_PI), r * 0.3 * std::sin(t * M_PI));
    };
    postMouse(window, QEvent::MouseButtonPress, at(0));
    QElapsedTimer clock;
    clock.start();
    // A heal takes one spot: a click on it.
    const double seconds = click ? 0.0 : 0.8;
    while (clock.nsecsElapsed() < qint64(seconds * 1e9)) {
        postMouse(window, QEvent::MouseMove, at(clock.nsecsElapsed() / 1e9 / seconds));
        QTest::qWait(kMoveIntervalMs);
    }
    const QPointF end = at(click ? 0 : 1);
    return [window, end] { postMouse(window, QEvent::MouseButtonRelease, end); };
}

// The same stroke; what follows its release.
AfterAction strokeAcrossTheFace(EditorWindow& session, bool click)
{
    return watchAfter(session, strokeAcrossTheFaceUntilRelease(session, click), 3.0, true);
}

void BM_BlockAfterStroke(benchmark::State& state)
{
    const char* tool = kStrokeTools[state.range(0)];
    const PhotoSize& photo = photoSize(state.range(1));
    const bool onWorker = state.range(2) != 0;
    g_session.reset();   // a new editor: the tool's first use on this photo
    EditorWindow* session = sessionFor(kWindowSizes[1], photo);
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!session || !engine || !engine->skinTool()->setControlMode(tool)) {
        state.SkipWithError("no window, GL context, photo or tool");
        return;
    }
    engine->skinTool()->setWorkOnWorker(onWorker);
    EditorModeController::shared().refreshUndoAndEraser();
    AfterAction first, second, undo;
    for (auto _ : state) {
        const bool click = std::string(tool) == "Spot heal";
        first = strokeAcrossTheFace(*session, click);
        second = strokeAcrossTheFace(*session, click);
        session->gl->makeCurrent();
        undo = watchAfter(*session, [&] {
            session->gl->makeCurrent();
            if (!session->editor->undoLastStep()) engine->undo();
            session->editor->mvNeedsToDraw();
        });
        state.SetIterationTime(std::max({first.blockSeconds, second.blockSeconds, undo.blockSeconds}));
    }
    state.counters["first_block_ms"] = first.blockSeconds * 1e3;
    state.counters["second_block_ms"] = second.blockSeconds * 1e3;
    state.counters["undo_block_ms"] = undo.blockSeconds * 1e3;
    state.counters["first_settle_ms"] = first.settleSeconds * 1e3;
    state.counters["second_settle_ms"] = second.settleSeconds * 1e3;
    state.counters["undo_settle_ms"] = undo.settleSeconds * 1e3;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel(std::string(tool) + (onWorker ? ", on the worker" : ", at once") + ", 1920x1080 window, " +
                   photoLabel(photo));
    g_session.reset();
}
BENCHMARK(BM_BlockAfterStroke)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {12, 24, 45}, {0, 1}})
    ->ArgNames({"tool", "photo", "worker"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr const char* kFirstStrokeArgument = "--first-stroke-of-tool=";

// In the started bench: the editor opened on the 12 MP photo as soon as the window shows, the
// tool's first stroke, and what followed it on stdout as "key=value" words.
int firstStrokeOfTool(int tool)
{
    EditorWindow* session = sessionFor(kWindowSizes[1], photoSize(12));
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!session || !engine || !engine->skinTool()->setControlMode(kStrokeTools[tool])) return 1;
    EditorModeController::shared().refreshUndoAndEraser();
    const int ahead = programwarmup::programsDrawn();
    const double load = loadAverage();
    const AfterAction first = strokeAcrossTheFace(*session, std::string(kStrokeTools[tool]) == "Spot heal");
    std::printf("block_ms=%.1f settle_ms=%.1f programs_ahead=%d load_avg=%.2f\n", first.blockSeconds * 1e3,
                first.settleSeconds * 1e3, ahead, load);
    std::fflush(stdout);
    g_session.reset();
    return 0;
}

// The shader caches of this run's starts (removed at the end), by tool: each first start has an
// empty one; the later start takes the one the first start with programs built ahead filled.
std::map<int, std::unique_ptr<QTemporaryDir>> g_shaderCaches;

void BM_FirstStrokeOfATool(benchmark::State& state)
{
    const int tool = int(state.range(0)), ahead = int(state.range(1));
    std::map<QString, double> figures;
    for (auto _ : state) {
        if (ahead < 2) g_shaderCaches[tool * 2 + ahead] = std::make_unique<QTemporaryDir>();
        QTemporaryDir* cache = g_shaderCaches[tool * 2 + std::min(ahead, 1)].get();
        if (!cache || !cache->isValid()) {
            state.SkipWithError("no folder for the shader cache");
            return;
        }
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MESA_SHADER_CACHE_DIR", cache->path());
        environment.remove("MESA_SHADER_CACHE_DISABLE");
        start.setProcessEnvironment(environment);
        QStringList arguments{QString(kFirstStrokeArgument) + QString::number(tool)};
        if (ahead > 0) arguments << "--programs-ahead";
        start.start(QCoreApplication::applicationFilePath(), arguments);
        if (!start.waitForFinished(180000) || start.exitCode() != 0) {
            state.SkipWithError("the started bench failed");
            return;
        }
        for (const QByteArray& word : start.readAllStandardOutput().simplified().split(' ')) {
            const QList<QByteArray> pair = word.split('=');
            if (pair.size() == 2) figures[QString::fromUtf8(pair[0])] = pair[1].toDouble();
        }
        state.SetIterationTime(figures["block_ms"] / 1e3);
    }
    state.counters["settle_ms"] = figures["settle_ms"];
    state.counters["load_avg"] = figures["load_avg"];
    if (ahead == 1)
        state.counters["programs_ahead"] = figures["programs_ahead"];
    static const char* const kStarts[] = {"first start, built at first draw", "first start, built ahead",
                                          "later start"};
    state.SetLabel(std::string(kStrokeTools[tool]) + ", " + kStarts[ahead] + ", 12 MP");
}
BENCHMARK(BM_FirstStrokeOfATool)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}})
    ->ArgNames({"tool", "ahead"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LookChange(benchmark::State& state)
{
    const PhotoSize& photo = photoSize(state.range(0));
    EditorWindow* session = sessionFor(kWindowSizes[1], photo);
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!session || !engine || engine->looks().size() < 2) {
        state.SkipWithError("no window, GL context, photo or looks");
        return;
    }
    std::vector<double> toFrame, fadeLongest, blocked;
    QElapsedTimer clock;
    int look = 0;
    for (auto _ : state) {
        look = (look + 1) % int(engine->looks().size());
        std::vector<qint64> presented;
        auto swaps = QObject::connect(session->gl, &QOpenGLWidget::frameSwapped,
                                      [&] { presented.push_back(clock.nsecsElapsed()); });
        {
            BlockMeter blocks;
            clock.start();
            session->gl->makeCurrent();
            // As a tap on the look's button: the look made current, the view asked to draw.
            engine->selectLook(look);
            session->editor->mvNeedsToDraw();
            while (clock.nsecsElapsed() < qint64(1e9)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            blocks.tick();
            blocked.push_back(blocks.longestSeconds());
        }
        QObject::disconnect(swaps);
        if (presented.empty()) {
            state.SkipWithError("no frame after the look change");
            return;
        }
        toFrame.push_back(presented.front() / 1e9);
        double longest = 0;
        for (size_t i = 1; i < presented.size(); ++i) longest = std::max(longest, (presented[i] - presented[i - 1]) / 1e9);
        fadeLongest.push_back(longest);
        state.SetIterationTime(toFrame.back());
        QTest::qWait(300);
    }
    state.counters["first_frame_median_ms"] = percentile(toFrame, 0.5) * 1e3;
    state.counters["fade_longest_ms"] = percentile(fadeLongest, 0.5) * 1e3;
    state.counters["block_ms"] = percentile(blocked, 0.5) * 1e3;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel("1920x1080 window, " + photoLabel(photo));
}
BENCHMARK(BM_LookChange)
    ->ArgsProduct({{12, 24, 45}})
    ->ArgNames({"photo"})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Serves the events until the engine shows the finished result (at most a minute), as a
// person who waits for the stroke to show before going on.
void waitUntilSettled()
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const MirovaSystem* engine = MirovaSystem::getInstance();
        if (!engine || engine->settled() || waited.elapsed() > 60000) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Waits (at most a minute) until the unedited photo's file, written after the editor opens,
// is whole.
void waitForTheUneditedPhotosFile(const PhotoSize& photo)
{
    const QString original = QString::fromStdString(sessionfiles::originalCachePath());
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(original).size() != qint64(photo.width) * photo.height * 4 && waited.elapsed() < 60000)
        QTest::qWait(50);
}

void BM_BlockAtReset(benchmark::State& state)
{
    const PhotoSize& photo = photoSize(state.range(0));
    g_session.reset();
    EditorWindow* session = sessionFor(kWindowSizes[1], photo);
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!session || !engine || !engine->skinTool()->setControlMode("Smooth")) {
        state.SkipWithError("no window, GL context, photo or tool");
        return;
    }
    // The unedited photo's file is written after the editor opens; a reset reads it.
    waitForTheUneditedPhotosFile(photo);
    EditorModeController::shared().refreshUndoAndEraser();
    AfterAction reset;
    for (auto _ : state) {
        strokeAcrossTheFace(*session, false);
        waitUntilSettled();
        session->gl->makeCurrent();
        // As the answer to "Reset to original?".
        reset = watchAfter(*session, [&] {
            session->gl->makeCurrent();
            engine->restoreOriginal(false);
            EditorModeController::shared().refreshUndoAndEraser();
            session->editor->mvNeedsToDraw();
        });
        state.SetIterationTime(reset.blockSeconds);
    }
    state.counters["settle_ms"] = reset.settleSeconds * 1e3;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel("1920x1080 window, " + photoLabel(photo));
    g_session.reset();
}
BENCHMARK(BM_BlockAtReset)
    ->ArgsProduct({{12, 24, 45}})
    ->ArgNames({"photo"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BlockWhileSaving(benchmark::State& state)
{
    const bool layered = state.range(0) != 0;
    const PhotoSize& photo = photoSize(state.range(1));
    const bool afterRelease = state.range(2) != 0;
    EditorWindow* session = sessionFor(kWindowSizes[1], photo);
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!session || !engine || !engine->skinTool()->setControlMode("Smooth")) {
        state.SkipWithError("no window, GL context, photo or tool");
        return;
    }
    waitForTheUneditedPhotosFile(photo);
    // Into the album of the bench's own pictures folder, as the program saves.
    session->editor->setAlbumSaver([](const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                      const QVariantMap& metadata, std::function<void(const QUrl&, const QString&)> done) {
        KSPhotoLibrary::shared().saveImage(pixels, album, metadata, std::move(done));
    });
    // A first stroke (the tool's first use on the photo) settled before.
    strokeAcrossTheFace(*session, false);
    waitUntilSettled();
    const QString document =
        QDir::temp().filePath(QStringLiteral("bench-editor-saving-%1.psd").arg(QCoreApplication::applicationPid()));
    double doneSeconds = 0, residentBefore = 0, peak = 0;
    for (auto _ : state) {
        std::function<void()> release;
        if (afterRelease) release = strokeAcrossTheFaceUntilRelease(*session, false);
        std::atomic<bool> done{false};   // told from the writer's thread for a layered document
        QElapsedTimer clock;
        // The stroke's session stored first (its copy let go), and what it let go given back.
        {
            QElapsedTimer waited;
            waited.start();
            SessionAutosave* autosave = session->editor->sessionAutosave();
            while (autosave && autosave->hasUnstoredChanges() && waited.elapsed() < 120000) QTest::qWait(50);
            QTest::qWait(500);
        }
        residentBefore = residentMiB("VmRSS:");
        resetPeak();
        BlockMeter blocks;
        clock.start();
        if (release) {
            // The release delivered, and nothing more, before the save starts.
            release();
            QCoreApplication::sendPostedEvents();
        }
        session->gl->makeCurrent();
        if (layered)
            session->editor->savePSDWithFilename("bench", document, [&](const std::optional<QString>&) { done = true; });
        else
            session->editor->saveImageWithCompletion([&](bool, const QUrl&) { done = true; });
        while (!done && clock.elapsed() < 300000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        blocks.tick();
        doneSeconds = clock.nsecsElapsed() / 1e9;
        peak = residentMiB("VmHWM:");
        state.SetIterationTime(blocks.longestSeconds());
        QTest::qWait(500);
    }
    QFile::remove(document);
    state.counters["done_ms"] = doneSeconds * 1e3;
    // The process's resident memory before the save, its highest while saving, and the difference.
    state.counters["rss_before_MiB"] = residentBefore;
    state.counters["save_peak_MiB"] = peak;
    state.counters["peak_over_MiB"] = peak - residentBefore;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel(std::string(layered ? "layered document" : "album") +
                   (afterRelease ? " right after a stroke's release" : " after the stroke settled") +
                   ", 1920x1080 window, " + photoLabel(photo));
}
BENCHMARK(BM_BlockWhileSaving)
    ->ArgsProduct({{0, 1}, {12, 24, 45}, {0, 1}})
    ->ArgNames({"kind", "photo", "release"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The processor at rest (BM_IdleCpu): the editor at 1920 x 1080 with a brush chosen (Smooth)
// and the pointer resting on the photo (its outline shown), or on the top bar; after 3 s for
// the fades to end, the CPU time of all the process's threads over 5 s of wall time, in
// cores (the benchmark's time is that figure in ms per s), and the frames presented meanwhile.
void BM_IdleCpu(benchmark::State& state)
{
    const bool onPhoto = state.range(0) == 0;
    const PhotoSize& photo = photoSize(state.range(1));
    EditorWindow* session = sessionFor(kWindowSizes[1], photo);
    if (!session || !MirovaSystem::getInstance()) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    MirovaSystem::getInstance()->skinTool()->setControlMode("Smooth");
    QWindow* window = session->window->windowHandle();
    const QPointF origin = session->gl->mapTo(session->window.get(), QPoint(0, 0));
    const QSizeF view = session->gl->size();
    const QPointF rest = onPhoto ? dragPosition(view, 0) : QPointF(view.width() / 2, 20);
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseMove, origin + rest, origin + rest,
                                                        window->mapToGlobal(origin + rest), Qt::NoButton,
                                                        Qt::NoButton, Qt::NoModifier));
    double cores = 0;
    int frames = 0;
    for (auto _ : state) {
        QTest::qWait(3000);
        auto swaps = QObject::connect(session->gl, &QOpenGLWidget::frameSwapped, [&frames] { ++frames; });
        QElapsedTimer clock;
        const double cpuAtStart = processCpuSeconds();
        clock.start();
        QTest::qWait(5000);
        cores = (processCpuSeconds() - cpuAtStart) / (clock.nsecsElapsed() / 1e9);
        QObject::disconnect(swaps);
        state.SetIterationTime(cores);
    }
    state.counters["cores"] = cores;
    state.counters["frames"] = frames;
    state.SetLabel(std::string("Smooth chosen, pointer resting on the ") + (onPhoto ? "photo" : "top bar") +
                   ", 1920x1080 window, " + photoLabel(photo));
}
BENCHMARK(BM_IdleCpu)
    ->ArgsProduct({{0, 1}, {12}})
    ->ArgNames({"top_bar", "photo"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The resident peak of an autosave (BM_AutosavePeak; run it alone, with
// --benchmark_filter=AutosavePeak, a process per photo size): the editor in a 1280 x 900
// window on the photo, 20 strokes (Clean, Smooth and Move) and their store done; then the
// high-water mark reset and the session stored again as after a change (0.5 s after it),
// until it is on disk. Reported: the resident memory before the store (rss_before_MiB), the
// highest during it (rss_peak_MiB) and the difference (store_peak_MiB, the benchmark's time
// in ms per MiB), the session's length on disk (session_MiB), the time from the change until
// it was stored (stored_ms), the interface thread's longest block meanwhile (block_ms) and
// the load average.
void BM_AutosavePeak(benchmark::State& state)
{
    const PhotoSize& photo = photoSize(state.range(0));
    EditorWindow* session = sessionFor(QSize(1280, 900), photo);
    SessionAutosave* autosave = session ? session->editor->sessionAutosave() : nullptr;
    if (!session || !MirovaSystem::getInstance() || !autosave) {
        state.SkipWithError("no window, GL context or photo");
        return;
    }
    waitForTheUneditedPhotosFile(photo);
    const auto waitUntilStored = [autosave] {
        QElapsedTimer waited;
        waited.start();
        while (autosave->hasUnstoredChanges() && waited.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (int stroke = 0; stroke < 20; ++stroke) {
        session->gl->makeCurrent();
        MirovaSystem::getInstance()->skinTool()->setControlMode(kTools[stroke % 3]);
        dragAndCountFrames(*session, 0.4);
    }
    waitUntilSettled();
    QTest::qWait(1000);
    waitUntilStored();
    QTest::qWait(1000);
    double before = 0, peak = 0, storedMs = 0, blockMs = 0;
    for (auto _ : state) {
        before = residentMiB("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        BlockMeter blocks;
        clock.start();
        autosave->changed();
        QTest::qWait(10);
        waitUntilStored();
        blocks.tick();
        storedMs = clock.nsecsElapsed() / 1e6;
        blockMs = blocks.longestSeconds() * 1e3;
        peak = residentMiB("VmHWM:");
        state.SetIterationTime((peak - before) / 1e3);
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = peak;
    state.counters["store_peak_MiB"] = peak - before;
    state.counters["session_MiB"] = QFileInfo(QString::fromStdString(sessionfiles::storedSessionPath())).size() / double(1 << 20);
    state.counters["stored_ms"] = storedMs;
    state.counters["block_ms"] = blockMs;
    state.counters["load_avg"] = loadAverage();
    state.SetLabel("20 strokes, 1280x900 window, " + photoLabel(photo));
}
BENCHMARK(BM_AutosavePeak)
    ->ArgsProduct({{12, 45}})
    ->ArgNames({"photo"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MemoryWithPhotoOpen(benchmark::State& state)
{
    const PhotoSize& photo = photoSize(state.range(0));
    const QString path = portraitFile(photo);
    if (path.isEmpty()) {
        state.SkipWithError("could not write the photo");
        return;
    }
    g_session.reset();
    // GIMP first, on the same file, closed before the editor opens: its resident memory with
    // the photo open in a window of the same size once settled, then loading and saving the
    // photo as a Photoshop document in batch mode (its time and its processes' peak).
    double gimpSteady = 0, gimpExportSeconds = 0, gimpExportPeak = 0;
    std::string gimpFailed;
    {
        FakePointer pointer;
        GimpPeer gimp;
        if (!pointer.ok()) gimpFailed = "no XTEST display for GIMP";
        else if (gimp.open(path.toStdString(), 1280, 900, 40, pointer, &gimpFailed)) {
            QTest::qWait(3000);
            gimpSteady = gimp.residentMiB();
            gimp.close();
            const std::string document = QDir::temp()
                                             .filePath(QStringLiteral("bench-gimp-document-%1.psd")
                                                           .arg(QCoreApplication::applicationPid()))
                                             .toStdString();
            if (!GimpPeer::saveDocument(path.toStdString(), document, &gimpExportSeconds, &gimpExportPeak, &gimpFailed))
                gimpExportPeak = 0;
            std::remove(document.c_str());
        }
        if (!gimpFailed.empty()) std::fprintf(stderr, "bench: no GIMP figures: %s\n", gimpFailed.c_str());
    }
    const double gimpLoad = loadAverage();
    // The peak from here on: the bench's own making of the photo file is not counted.
    resetPeak();
    const double before = residentMiB("VmRSS:");
    double steady = 0, peak = 0, afterStrokes = 0, peakStrokes = 0, peakImage = 0, peakDocument = 0;
    double saveMs = 0, saveBlockMs = 0, exportMs = 0, layersPeak = 0, peakSave = 0;
    for (auto _ : state) {
        // As at a launch with a photo: decoded from its file into the hand-over pasteboard.
        KSPasteboard::shared().setPasteImage(decodedPortrait(photo));
        g_session = openEditor(QSize(1280, 900), QImage());
        if (!g_session) {
            state.SkipWithError("no window, GL context or photo");
            return;
        }
        g_session->editor->setAlbumSaver([](const FinishedPhotoFile::Pixels& pixels, const QString& album,
                                            const QVariantMap& metadata,
                                            std::function<void(const QUrl&, const QString&)> done) {
            KSPhotoLibrary::shared().saveImage(pixels, album, metadata, std::move(done));
        });
        // The unedited photo's file written (its pixels let go), then the controls settle.
        {
            QElapsedTimer waited;
            waited.start();
            while (!g_session->editor->originalWritten() && waited.elapsed() < 120000) QTest::qWait(50);
        }
        QTest::qWait(3000);
        steady = residentMiB("VmRSS:");
        peak = residentMiB("VmHWM:");
        reportMemory("steady");
        resetPeak();
        for (int stroke = 0; stroke < 20; ++stroke) {
            g_session->gl->makeCurrent();
            MirovaSystem::getInstance()->skinTool()->setControlMode(kTools[stroke % 3]);
            dragAndCountFrames(*g_session, 0.4);
        }
        // The session stored after the last stroke (its copy let go), then a moment more.
        {
            QElapsedTimer waited;
            waited.start();
            QTest::qWait(1000);
            SessionAutosave* autosave = g_session->editor->sessionAutosave();
            while (autosave && autosave->hasUnstoredChanges() && waited.elapsed() < 120000) QTest::qWait(50);
            QTest::qWait(1000);
        }
        afterStrokes = residentMiB("VmRSS:");
        peakStrokes = residentMiB("VmHWM:");
        reportMemory("after 20 strokes");
        // The finished photo at full size, as saving takes it.
        resetPeak();
        bool made = false;
        g_session->editor->getImageWithCompletion([&made](const QImage& image) { made = !image.isNull(); });
        peakImage = residentMiB("VmHWM:");
        QTest::qWait(1000);
        // Saved into the album, as "Save to Photoroll" saves it.
        std::optional<bool> saved;
        resetPeak();
        {
            QElapsedTimer clock;
            BlockMeter blocks;
            clock.start();
            g_session->editor->saveImageWithCompletion([&saved](bool ok, const QUrl&) { saved = ok; });
            blocks.tick();
            while (!saved && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            saveMs = clock.nsecsElapsed() / 1e6;
            saveBlockMs = blocks.longestSeconds() * 1e3;
        }
        peakSave = residentMiB("VmHWM:");
        // The layered document, written off the interface thread.
        QTest::qWait(1000);
        resetPeak();
        std::atomic<bool> exported{false}, done{false};   // told from the writer's thread
        const QString document = QDir::temp().filePath(
            QStringLiteral("bench-editor-document-%1.psd").arg(QCoreApplication::applicationPid()));
        QElapsedTimer exportClock;
        exportClock.start();
        g_session->editor->savePSDWithFilename("bench", document, [&](const std::optional<QString>& written) {
            exported = written.has_value();
            done = true;
        });
        // Where the memory is when the export's resident memory is highest (looked at each
        // time it has grown by 16 MiB, and said on stderr at the end).
        // The export's progress then says which layer it was at (13ths: stage n is (n + 1) / 13).
        double highest = 0, highestLayers = 0;
        std::string atHighest, atHighestLayers;
        std::atomic<double> progress{0}, most{0};   // the progress last told, and the most
        kit::ScopedObserver progressSeen(kit::NotificationCenter::defaultCenter(), "PSDExport", nullptr,
                                         [&progress, &most](const kit::Notification& note) {
                                             progress = note.number("progress", progress);
                                             for (double seen = most; progress > seen &&
                                                                      !most.compare_exchange_weak(seen, progress);) {
                                             }
                                         });
        while (!done && exportClock.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double now = residentMiB("VmRSS:");
            // The layers' own highest: before the composite is made (stage 11, told as 12/13).
            if (most.load() * 13 < 11.9 && now > highestLayers + 4) {
                highestLayers = now;
                atHighestLayers = "progress " + std::to_string(progress.load() * 13) + "/13 " +
                                  whereMemoryIs(exportClock.elapsed());
            }
            if (now > highest + 16) {
                highest = now;
                atHighest = "progress " + std::to_string(progress.load() * 13) + "/13 " + whereMemoryIs(exportClock.elapsed()) +
                            targetsBySize();
            }
        }
        exportMs = exportClock.nsecsElapsed() / 1e6;
        std::fprintf(stderr, "export: %s", atHighest.c_str());
        std::fprintf(stderr, "export's layers: %s", atHighestLayers.c_str());
        layersPeak = highestLayers;
        peakDocument = residentMiB("VmHWM:");
        QFile::remove(document);
        if (!made || !exported || !saved || !*saved) {
            state.SkipWithError("the finished photo, the saved photo or the document was not made");
            return;
        }
    }
    const double bytes = photoMiB(photo);
    state.counters["photo_MiB"] = bytes;
    state.counters["before_MiB"] = before;
    state.counters["steady_MiB"] = steady;
    state.counters["strokes20_peak_MiB"] = peakStrokes;
    state.counters["peak_MiB"] = peak;
    state.counters["steady_x"] = steady / bytes;
    state.counters["peak_x"] = peak / bytes;
    state.counters["strokes20_MiB"] = afterStrokes;
    state.counters["strokes20_x"] = afterStrokes / bytes;
    state.counters["strokes20_peak_x"] = peakStrokes / bytes;
    state.counters["image_peak_MiB"] = peakImage;
    state.counters["image_peak_x"] = peakImage / bytes;
    state.counters["document_peak_MiB"] = peakDocument;
    state.counters["document_peak_x"] = peakDocument / bytes;
    state.counters["save_ms"] = saveMs;
    state.counters["save_block_ms"] = saveBlockMs;
    state.counters["save_peak_MiB"] = peakSave;
    state.counters["save_peak_x_steady"] = peakSave / steady;
    state.counters["export_ms"] = exportMs;
    // The export's peak against the steady figure, and everything beside GIMP's in this run.
    state.counters["document_peak_x_steady"] = peakDocument / steady;
    state.counters["layers_peak_MiB"] = layersPeak;
    state.counters["layers_peak_x_steady"] = layersPeak / steady;
    state.counters["load"] = loadAverage();
    if (gimpSteady > 0) {
        state.counters["gimp_steady_MiB"] = gimpSteady;
        state.counters["steady_x_gimp"] = steady / gimpSteady;
        state.counters["gimp_load"] = gimpLoad;
    }
    if (gimpExportPeak > 0) {
        state.counters["gimp_export_ms"] = gimpExportSeconds * 1e3;
        state.counters["gimp_export_peak_MiB"] = gimpExportPeak;
        state.counters["export_x_gimp"] = exportMs / (gimpExportSeconds * 1e3);
        state.counters["document_peak_x_gimp"] = peakDocument / gimpExportPeak;
    }
    state.SetLabel(photoLabel(photo));
    g_session.reset();
}
BENCHMARK(BM_MemoryWithPhotoOpen)->ArgsProduct({{12, 24, 45}})->ArgNames({"photo"})->Iterations(1)->Unit(benchmark::kSecond);

void BM_LongestBlockWhileOpening(benchmark::State& state)
{
    const PhotoSize& photo = photoSize(state.range(0));
    const QString path = portraitFile(photo);
    if (path.isEmpty()) {
        state.SkipWithError("could not write the photo");
        return;
    }
    g_session.reset();
    double longest = 0, decoded = 0, firstFrame = 0, ready = 0;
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
        // As at a launch with a photo's path: read on a worker, handed over decoded.
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> read{false};
        QImage image;
        kit::dispatchBackground(kit::QueuePriority::Default, [&] {
            image = decodedPortrait(photo);
            read = true;
        });
        while (!read) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        decoded = clock.nsecsElapsed() / 1e6;
        KSPasteboard::shared().setPasteImage(image);
        image = QImage();
        session->editor = new EditorViewController;
        qint64 firstSwap = -1;
        auto swaps = QObject::connect(session->gl, &QOpenGLWidget::frameSwapped, [&] {
            // The first frame with the photo's placeholder in it.
            if (firstSwap < 0 && session->editor->tempImageOverlay()) firstSwap = clock.nsecsElapsed();
        });
        {
            BlockMeter blocks;
            navigation->pushViewController(session->editor, false);
            blocks.tick();
            while (!session->editor->mvCreated() && clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            blocks.tick();
            longest = blocks.longestSeconds() * 1e3;
        }
        ready = clock.nsecsElapsed() / 1e6;
        QObject::disconnect(swaps);
        firstFrame = firstSwap / 1e6;
        state.SetIterationTime(longest / 1e3);
        QTest::qWait(500);
        session.reset();
        QCoreApplication::processEvents();
    }
    state.counters["decoded_ms"] = decoded;
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["ready_ms"] = ready;
    state.SetLabel(photoLabel(photo));
}
BENCHMARK(BM_LongestBlockWhileOpening)
    ->ArgsProduct({{12, 24, 45}})
    ->ArgNames({"photo"})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ScreenFrames::prepareThreads();
    kit::MainWindow::prepareGLEnvironment();
    // A start of its own for one tool's first stroke (BM_FirstStrokeOfATool).
    int firstStrokeTool = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFirstStrokeArgument, std::strlen(kFirstStrokeArgument)) == 0)
            firstStrokeTool = std::atoi(argv[i] + std::strlen(kFirstStrokeArgument));
        if (std::strcmp(argv[i], "--programs-ahead") == 0) kit::MainWindow::setBuildsProgramsAhead(true);
    }
    QApplication app(argc, argv);
    QTemporaryDir home;   // the help curtains' memory and the original cache stay private
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    QDir().mkpath(home.filePath("tmp"));
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    qputenv("LUMETTA_PICTURES_DIR", QFile::encodeName(home.filePath("pictures")));   // the album saved into
    QDir().mkpath(home.filePath("pictures"));
    const int status = firstStrokeTool >= 0 && firstStrokeTool < int(std::size(kStrokeTools))
                           ? firstStrokeOfTool(firstStrokeTool)
                           : bench_support::runQuietly(argc, argv);
    g_session.reset();   // the window and its views go before the application does
    for (const auto& [megapixels, path] : g_photoFiles) QFile::remove(path);
    return status;
}
