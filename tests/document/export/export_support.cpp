/*
 * Runs an export on a worker thread while the calling thread pumps Qt events, since the export's
 * hops are served there. Also records "PSDExport" progress and copies render targets into plain
 * bytes.
 */
#include "export_support.h"

#include "gltest.h"
#include "NotificationCenter.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <thread>

ExportResult runExport(const std::string& path, const MirovaPSDExport::Environment& environment)
{
    ExportResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.written = MirovaPSDExport::exportToFile(path, environment, &result.error);
        done.store(true);
    });
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    // One last pass delivers events posted after done was set.
    QCoreApplication::processEvents();
    return result;
}

ProgressRecorder::ProgressRecorder()
{
    token_ = kit::NotificationCenter::defaultCenter().addObserver("PSDExport", nullptr,
                                                                  [this](const kit::Notification& note) {
                                                                      std::lock_guard<std::mutex> lock(mutex_);
                                                                      // A notification without "progress" is recorded as
                                                                      // -1; the mutex covers posts from other threads.
                                                                      values_.push_back(note.number("progress", -1.0));
                                                                  });
}

ProgressRecorder::~ProgressRecorder()
{
    kit::NotificationCenter::defaultCenter().removeObserver(token_);
}

std::vector<double> ProgressRecorder::values() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

std::string originalBinPath()
{
    return tempPath("original.bin");
}

psdtest::Bytes targetBytes(Fbo* target)
{
    const std::vector<uint32_t> words = readTarget(target);
    psdtest::Bytes bytes(words.size() * 4);
    // The words' bytes are copied as they lie in memory, keeping the target's channel order.
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

std::string scratchPath(const std::string& name)
{
    const std::string path = tempPath(name);
    // The old file is removed first, so a leftover cannot pass for new output; a failed remove is
    // ignored.
    std::remove(path.c_str());
    return path;
}
