// Quitting during an export: the GUI thread stops serving hops and waits for the worker;
// the export gives up at its next hop instead of waiting for ever. Once the application
// quits no export starts again in the process, so this file's test is linked last.
#include "export_support.h"

#include "gltest.h"
#include "skintest.h"

#include "mirovasystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <thread>

class ExportQuitting : public GLTest {
protected:
    void TearDown() override { MirovaSystem::destroyInstance(); }
};

TEST_F(ExportQuitting, QuittingDuringAnExportAbortsItWithoutWaitingForTheGuiThread)
{
    auto photo = skinPhoto(48, 36);
    ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
    writeOriginalFile(*photo);
    const std::string path = scratchPath("quit.psd");
    std::atomic<bool> done{false};
    bool written = true;
    std::thread worker([&] {
        written = MirovaPSDExport::exportToFile(path);
        done.store(true);
    });
    while (!MirovaPSDExport::isRunning()) std::this_thread::yield();
    MirovaPSDExport::abortAll();
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The abandoned step is delivered later and does nothing.
    QCoreApplication::processEvents();
    std::string error;
    std::thread after([&] { written = MirovaPSDExport::exportToFile(scratchPath("after.psd"), {}, &error); });
    after.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "The application is quitting");
}
