// The photo library and the browser:
//   - BM_LibraryScanCold: listing a folder of 2,000 small JPEGs with a new library object
//     (every file's Exif date is read; the files themselves are in the page cache);
//   - BM_LibraryScanWarm: the same folder listed again by the same object (the date cache
//     answers; no file is opened);
//   - BM_WatchOf15000Folders: the longest the interface thread is held while a library of
//     15,000 folders is opened and watched and then reports a change (the time reported is
//     that longest stall);
//   - BM_SelectionToEditor: a 4032 x 3024 JPEG selected in the browser until the editor has
//     drawn it and made its controls, in a real window (needs a display: DISPLAY=:N);
//   - BM_OpenLargePhoto/0 and /1: a 45-megapixel JPEG (8192 x 5464) decoded for the editor
//     (reduced to 4096 on its long side), untagged beside tagged Adobe RGB (1998), which is
//     converted to sRGB on the way: what colour management adds to opening a photo.

#include "EditorViewController.h"
#include "FolderPhotoLibrary.h"
#include "KSPhotoLibrary.h"
#include "PhotoImageManager.h"
#include "PhotoMetadata.h"
#include "PhotosViewController.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/UserDefaults.h"
#include "mirovasystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// 2,000 JPEGs of 64 x 48 in 20 album folders, each with an Exif capture date.
QString libraryOf2000()
{
    static QString root;
    if (!root.isEmpty()) return root;
    root = scratch().filePath("library");
    const QDateTime base(QDate(2024, 5, 17), QTime(12, 0));
    QImage image(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < 2000; ++i) {
        image.fill(QColor::fromHsv(i % 360, 140, 200));
        const QString folder = root + QString("/album%1").arg(i % 20);
        QDir().mkpath(folder);
        const QString path = folder + QString("/p%1.jpg").arg(i);
        image.save(path, "jpeg", 85);
        QVariantMap metadata = PhotoMetadata::fixedMetadata(QVariantMap(), image.size(), base.addSecs(-97 * i));
        PhotoMetadata::write(path, metadata);
    }
    return root;
}

void BM_LibraryScanCold(benchmark::State& state)
{
    const QString root = libraryOf2000();
    qint64 opened = 0;
    for (auto _ : state) {
        FolderPhotoLibrary library(root);
        const qint64 before = PhotoMetadata::filesOpened();
        benchmark::DoNotOptimize(library.fetchAssets(QString(), nullptr));
        opened = PhotoMetadata::filesOpened() - before;
    }
    state.counters["files_opened"] = double(opened);
}
BENCHMARK(BM_LibraryScanCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryScanWarm(benchmark::State& state)
{
    FolderPhotoLibrary library(libraryOf2000());
    library.fetchAssets(QString(), nullptr);
    qint64 opened = 0;
    for (auto _ : state) {
        const qint64 before = PhotoMetadata::filesOpened();
        benchmark::DoNotOptimize(library.fetchAssets(QString(), nullptr));
        opened = PhotoMetadata::filesOpened() - before;
    }
    state.counters["files_opened"] = double(opened);
}
BENCHMARK(BM_LibraryScanWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// 15,000 empty folders: 150 albums of 100 folders each.
QString foldersOf15000()
{
    static QString root;
    if (!root.isEmpty()) return root;
    root = scratch().filePath("folders");
    for (int a = 0; a < 150; ++a)
        for (int f = 0; f < 100; ++f) QDir().mkpath(root + QString("/album%1/f%2").arg(a).arg(f));
    return root;
}

void BM_WatchOf15000Folders(benchmark::State& state)
{
    const QString root = foldersOf15000();
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        ticker.start();
        {
            FolderPhotoLibrary library(root);
            longest = std::max(longest, clock.elapsed() - last);   // the construction itself
            last = clock.elapsed();
            QSignalSpy changed(&library, &FolderPhotoLibrary::libraryChanged);
            QTest::qWait(3000);   // the watch takes in every folder
            QDir().mkpath(root + "/album7/f7/new");
            changed.wait(10000);
            QTest::qWait(50);
            QDir(root + "/album7/f7/new").removeRecursively();
        }
        state.SetIterationTime(double(longest) / 1000.0);
        state.counters["interface_stall_ms"] = double(longest);
    }
}
BENCHMARK(BM_WatchOf15000Folders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

template <class F>
bool waitFor(F done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QTest::qWait(1);
    return done();
}

void BM_SelectionToEditor(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display (DISPLAY=:N)");
        return;
    }
    const QString root = scratch().filePath("large");
    QDir().mkpath(root);
    QImage photo(4032, 3024, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 4032, 3024);
        gradient.setColorAt(0, QColor(200, 150, 120));
        gradient.setColorAt(1, QColor(60, 80, 120));
        painter.fillRect(photo.rect(), gradient);
    }
    photo.save(root + "/large.jpg", "jpeg", 92);

    kit::UserDefaults::standard().setBool("mvHideDemoPhotos", true);
    KSPhotoLibrary library(std::make_shared<FolderPhotoLibrary>(root));
    kit::MainWindow window;
    window.resize(540, 960);
    auto* navigation = new kit::NavigationController;
    auto* browser = new PhotosViewController(&library);
    browser->setEditorMaker(&EditorViewController::makeFor);
    browser->setEditorPhotoArea(&EditorViewController::photoArea);
    QSignalSpy reloaded(&library, &KSPhotoLibrary::photoLibraryReloaded);
    navigation->pushViewController(browser, false);
    window.setRootViewController(navigation);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !(reloaded.count() > 0 || reloaded.wait(10000))) {
        state.SkipWithError("the browser did not come up");
        return;
    }
    QTest::qWait(200);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        browser->didSelectItem(browser->photosCollection(), {0, 0});
        EditorViewController* editor = nullptr;
        const bool shown = waitFor(
            [&] {
                editor = navigation->viewControllers().size() > 1
                             ? static_cast<EditorViewController*>(navigation->topViewController())
                             : nullptr;
                return editor && editor->mvCreated();
            },
            30000);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!shown) {
            state.SkipWithError("the editor did not show the photo");
            break;
        }
        navigation->popToRootViewController(false);
        QTest::qWait(50);
    }
    MirovaSystem::destroyInstance();
}
BENCHMARK(BM_SelectionToEditor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A 45-megapixel JPEG of smooth colour, untagged or tagged Adobe RGB (1998).
QString largePhoto(bool tagged)
{
    const QString path = scratch().filePath(tagged ? "45mp-adobe.jpg" : "45mp.jpg");
    if (QFile::exists(path)) return path;
    QImage image(8192, 5464, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            row[3 * x] = uchar(x >> 5);
            row[3 * x + 1] = uchar(y >> 5);
            row[3 * x + 2] = uchar((x ^ y) >> 5);
        }
    }
    if (tagged) image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    image.save(path, "jpeg", 90);
    return path;
}

void BM_OpenLargePhoto(benchmark::State& state)
{
    const QString path = largePhoto(state.range(0) != 0);
    for (auto _ : state) {
        const PhotoImageManager::FullImage full = PhotoImageManager::decodeFullImage(path);
        if (full.image.isNull()) {
            state.SkipWithError("the photo did not open");
            break;
        }
        benchmark::DoNotOptimize(full.image.constBits());
    }
}
BENCHMARK(BM_OpenLargePhoto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    kit::MainWindow::prepareGLEnvironment();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    QApplication app(argc, argv);
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
