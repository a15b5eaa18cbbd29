/*
 * Shared support code for the export tests. It runs an export on a worker thread while the main
 * thread keeps handling Qt events. It collects the export's progress notifications under a mutex
 * and prepares files in temporary locations for the export to read or write.
 */
#include "export_support.h"

#include "gltest.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <thread>

ExportResult runExport(const std::string& path, const MirovaPSDExport::Environment& environment)
{
    ExportResult result;
    std::atomic<bool> done{false};
    // Only the worker writes result, and only before done is set; the caller reads it after join.
    std::thread worker([&] {
        result.written = MirovaPSDExport::exportToFile(path, environment, &result.error);
        done.store(true);
    });
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QCoreApplication::processEvents();
    return result;
}

ProgressRecorder::ProgressRecorder()
{
    // This lock pairs with the one in values(), so progress recorded while the export runs can be
    // read from the test's thread.
    token_ = kit::NotificationCenter::defaultCenter().addObserver("PSDExport", nullptr,
                                                                  [this](const kit::Notification& note) {
                                                                      std::lock_guard<std::mutex> lock(mutex_);
                                                                      values_.push_back(note.number("progress", -1.0));
                                                                  });
}

ProgressRecorder::~ProgressRecorder()
{
    // Removing the observer here keeps the callback, which captures this, from running after the
    // recorder is gone.
    kit::NotificationCenter::defaultCenter().removeObserver(token_);
}

std::vector<double> ProgressRecorder::values() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

std::string originalBinPath()
{
    char path[Platform::TempPathSize];
    Platform::get()->getTempPath(path, "original.bin");
    return path;
}

void writeOriginalBytes(const RgbaImage& image, size_t cut)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(image.row(y));
        bytes.insert(bytes.end(), row, row + size_t(image.width()) * 4);
    }
    // Rows are packed at width*4 bytes each, then cut bytes are dropped from the end. For example,
    // a 2x2 image gives 16 bytes and a cut of 3 leaves 13; cut must not exceed that total.
    bytes.resize(bytes.size() - cut);
    FILE* file = std::fopen(originalBinPath().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

psdtest::Bytes targetBytes(Fbo* target)
{
    const std::vector<uint32_t> words = readTarget(target);
    psdtest::Bytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

std::string scratchPath(const std::string& name)
{
    // The process id in the folder name keeps concurrent test runs apart, and removing any old
    // file means a test never sees a stale one.
    const QString dir = QDir::temp().filePath("lumetta-export-" + QString::number(QCoreApplication::applicationPid()));
    QDir().mkpath(dir);
    const std::string path = QDir(dir).filePath(QString::fromStdString(name)).toStdString();
    std::remove(path.c_str());
    return path;
}
