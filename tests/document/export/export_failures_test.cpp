// Progress as counted, and the export's refusals and failures: a missing or short
// "original.bin" or lookup table, a folder that cannot be written, no engine, a second
// export while one runs, and quitting during an export. Each failure returns false with
// a reason, posts 1.0 last and leaves no document at the path.
#include "export_support.h"

#include "AppPaths.h"
#include "kit/FileProblem.h"
#include "gltest.h"
#include "skintest.h"

#include "mirovasystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 48, kHeight = 36;

bool exists(const std::string& path)
{
    return fs::exists(path);
}

// A copy of the bundle's layout whose lookup tables can be taken away: shaders and
// profiles are linked, the tables linked one by one.
class ScratchBundle {
public:
    explicit ScratchBundle(const std::string& root) : root_(root)
    {
        const fs::path real = apppaths::bundleDirectory();
        fs::remove_all(root_);
        fs::create_directories(root_ / "assets" / "luts");
        for (const char* dir : {"shaders", "profiles"}) fs::create_directory_symlink(real / "assets" / dir, root_ / "assets" / dir);
        for (const auto& entry : fs::directory_iterator(real / "assets" / "luts"))
            fs::create_symlink(entry.path(), root_ / "assets" / "luts" / entry.path().filename());
    }
    ~ScratchBundle()
    {
        apppaths::setBundleDirectory("");   // the real bundle again
        fs::remove_all(root_);
    }
    fs::path table(const std::string& name) const { return root_ / "assets" / "luts" / name; }
    // The program reads its bundle from here from now on.
    void enter() { apppaths::setBundleDirectory(root_.string()); }

private:
    fs::path root_;
};

} // namespace

class ExportFailures : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        photo = skinPhoto(kWidth, kHeight);
        ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
        writeOriginalFile(*photo);
    }
    void TearDown() override { MirovaSystem::destroyInstance(); }

    std::unique_ptr<RgbaImage> photo;
};

TEST_F(ExportFailures, ProgressCountsEveryStageAndChannelExactly)
{
    ProgressRecorder recorder;
    const ExportResult result = runExport(scratchPath("progress.psd"));
    ASSERT_TRUE(result.written) << result.error;
    const std::vector<double> values = recorder.values();

    // "Original": read, then after each of its 3 channels, all 0.0.
    std::vector<double> expected(4, 0.0);
    const int channels[11] = {3, 4, 3, 1, 1, 1, 1, 3, 3, 3, 3};
    for (int n = 0; n < 11; ++n) {
        const double start = (n + 1) / 13.0;
        expected.push_back(start);
        for (int k = 1; k <= channels[n]; ++k) expected.push_back(start + k / 52.0);
    }
    expected.push_back(12 / 13.0);   // the composite, read last
    expected.push_back(1.0);
    ASSERT_EQ(values.size(), expected.size()) << "no post lost or added";
    // Channels are compressed in parallel, and the writer codes the next stage's channels
    // while the last ones of a stage finish: the posts may come in any order within that
    // overlap, but every expected value comes exactly once, and the end is 1.0.
    std::vector<double> ordered = values;
    std::sort(ordered.begin(), ordered.end());
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(ordered[i], expected[i], 1e-5) << "post " << i;
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    // No post runs ahead of a stage that has not begun: each is at most the next stage's start.
    double started = 0;
    for (double v : values) {
        EXPECT_LE(v, started + 1 / 13.0 + 1e-5);
        started = std::max(started, v);
    }
}

TEST_F(ExportFailures, EveryFailureSaysWhyPostsTheEndAndLeavesNoDocument)
{
    struct Case {
        const char* name;
        std::function<void(ScratchBundle&)> arrange;
        std::function<std::string()> path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no original.bin", [](ScratchBundle&) { fs::remove(originalBinPath()); }, [] { return scratchPath("a.psd"); },
         "original.bin"},
        {"short original.bin", [this](ScratchBundle&) { writeOriginalFile(*photo, 4); },
         [] { return scratchPath("b.psd"); }, "original.bin"},
        {"stale original.bin of another size",
         [](ScratchBundle&) {
             auto other = skinPhoto(kWidth + 1, kHeight);
             writeOriginalFile(*other);
         },
         [] { return scratchPath("c.psd"); }, "original.bin"},
        {"missing teeth table", [](ScratchBundle& bundle) { fs::remove(bundle.table("whiten.png.bin")); },
         [] { return scratchPath("d.psd"); }, "whiten.png.bin"},
        {"short redness table",
         [](ScratchBundle& bundle) {
             fs::remove(bundle.table("remove_red.png.bin"));
             std::ofstream(bundle.table("remove_red.png.bin")) << "short";
         },
         [] { return scratchPath("e.psd"); }, "remove_red.png.bin"},
        {"no such folder", [](ScratchBundle&) {}, [] { return scratchPath("f") + "/missing/x.psd"; }, "folder"},
        {"the document file cannot be made",
         [](ScratchBundle&) { fs::create_directories(scratchPath("g.psd") + ".partial"); },
         [] { return scratchPath("g.psd"); }, "could not be written"},
        {"no engine", [](ScratchBundle&) { MirovaSystem::destroyInstance(); }, [] { return scratchPath("h.psd"); },
         "no photo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!MirovaSystem::getInstance()) {
            ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
        }
        writeOriginalFile(*photo);
        ScratchBundle bundle(scratchPath("bundle"));
        const std::string path = c.path();
        c.arrange(bundle);
        bundle.enter();
        ProgressRecorder recorder;
        const ExportResult result = runExport(path);
        EXPECT_FALSE(result.written);
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_FALSE(exists(path));
        EXPECT_FALSE(exists(path + ".partial") && fs::is_regular_file(path + ".partial"));
        ASSERT_FALSE(recorder.values().empty());
        EXPECT_EQ(recorder.values().back(), 1.0);
        EXPECT_FALSE(MirovaPSDExport::isRunning());
    }
}

// What failed writing the document is told by its cause (the screen says it in the person's
// words): a full disk or a read-only file system (made through the writers' one hook: a
// test may not mount), a folder that is missing. A document that reached its folder clears it.
TEST_F(ExportFailures, AFolderThatCannotTakeTheDocumentIsToldByItsCause)
{
    const std::string folder = scratchPath("full");
    fs::create_directories(folder);
    const QString folderName = QString::fromStdString(folder);
    for (int fault : {ENOSPC, EROFS}) {
        kit::failWritesUnder(folderName, fault);
        const ExportResult result = runExport(folder + "/x.psd");
        EXPECT_FALSE(result.written);
        EXPECT_EQ(MirovaPSDExport::lastWriteError(), fault);
        EXPECT_TRUE(fs::is_empty(folder));
        kit::failWritesUnder(QString(), 0);
    }
    EXPECT_FALSE(runExport(scratchPath("f") + "/missing/x.psd").written);
    EXPECT_EQ(MirovaPSDExport::lastWriteError(), ENOENT);
    EXPECT_TRUE(runExport(folder + "/y.psd").written);
    EXPECT_EQ(MirovaPSDExport::lastWriteError(), 0);
}

// A document whose write was cut short (the program killed) leaves its part file in the
// documents folder: the next start removes it, and nothing else there.
TEST_F(ExportFailures, ADocumentCutShortIsRemovedAtTheNextStart)
{
    const fs::path documents = MirovaPSDExport::documentsDirectory();
    ASSERT_FALSE(documents.empty());
    for (const char* name : {"lumetta.psd.partial", "Lumetta 2026-01-02 10.11.12.psd.partial", "lumetta.psd", "notes.partial"})
        std::ofstream(documents / name) << "bytes";
    EXPECT_EQ(MirovaPSDExport::removeLeftovers(), 2);
    EXPECT_TRUE(fs::exists(documents / "lumetta.psd"));
    EXPECT_TRUE(fs::exists(documents / "notes.partial"));
    EXPECT_FALSE(fs::exists(documents / "lumetta.psd.partial"));
    fs::remove(documents / "lumetta.psd");
    fs::remove(documents / "notes.partial");
}

TEST_F(ExportFailures, AnEarlierDocumentAtThePathIsGoneWhenTheExportFails)
{
    const std::string path = scratchPath("earlier.psd");
    ASSERT_TRUE(runExport(path).written);
    ASSERT_TRUE(exists(path));
    fs::remove(originalBinPath());
    EXPECT_FALSE(runExport(path).written);
    EXPECT_FALSE(exists(path));
}

TEST_F(ExportFailures, ASecondExportWhileOneRunsIsRefused)
{
    const std::string first = scratchPath("first.psd"), second = scratchPath("second.psd");
    std::atomic<bool> done{false};
    bool firstWritten = false;
    std::thread worker([&] {
        firstWritten = MirovaPSDExport::exportToFile(first);
        done.store(true);
    });
    // The first export waits for this thread's first hop: it is running.
    while (!MirovaPSDExport::isRunning()) std::this_thread::yield();
    std::string error;
    bool secondWritten = true;
    std::thread other([&] { secondWritten = MirovaPSDExport::exportToFile(second, {}, &error); });
    other.join();
    EXPECT_FALSE(secondWritten);
    EXPECT_NE(error.find("Another layered export is running"), std::string::npos);
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    EXPECT_TRUE(firstWritten);
    EXPECT_TRUE(exists(first));
    EXPECT_FALSE(exists(second));
}

TEST_F(ExportFailures, ExportsOffTheGuiThreadOnly)
{
    std::string error;
    EXPECT_FALSE(MirovaPSDExport::exportToFile(scratchPath("gui.psd"), {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(MirovaPSDExport::isRunning());
}

TEST(ExportScratch, DocumentsGoInTheProcessPrivateTemporaryDirectory)
{
    // That directory is removed when the tests end: nothing is left behind in the system's.
    ensureGL();
    const fs::path path = scratchPath("left.psd");
    EXPECT_EQ(path.parent_path(), fs::path(tempPath("left.psd")).parent_path());
    EXPECT_NE(path.parent_path(), fs::temp_directory_path());
}
