// Malformed and hostile inputs to the engine's readers: what each refuses, and that
// nothing hangs, follows a planted link or allocates for sizes a file cannot hold.
#include "AppPaths.h"
#include "gltest.h"
#include "linuxplatform.h"
#include "mirovasystem.h"
#include "tjson.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A FIFO with no writer: opening it for reading the ordinary way blocks for ever.
struct Fifo {
    explicit Fifo(const std::string& where) : path(where)
    {
        std::remove(path.c_str());
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    }
    ~Fifo() { std::remove(path.c_str()); }
    std::string path;
};

int occurrences(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Session bytes with the stored look path replaced.
std::vector<char> withStoredLook(std::vector<char> bytes, const std::string& look)
{
    char* field = bytes.data() + bytes.size() - MirovaSystem::LutPathSize;
    std::memset(field, 0, MirovaSystem::LutPathSize);
    std::memcpy(field, look.data(), look.size());
    return bytes;
}

// Runs a test body in a bundle of its own: the real bundle's assets, linked, with the main
// configuration replaced.
class BundleWithConfig {
public:
    explicit BundleWithConfig(const std::string& config) : dir_(fs::path(tempPath("bundle")))
    {
        const fs::path real = apppaths::bundleDirectory();
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "assets");
        for (const fs::directory_entry& entry : fs::directory_iterator(real / "assets")) {
            if (entry.path().filename() != "main.conf")
                fs::create_symlink(entry.path(), dir_ / "assets" / entry.path().filename());
        }
        writeWholeFile((dir_ / "assets" / "main.conf").string(), std::vector<char>(config.begin(), config.end()));
        apppaths::setBundleDirectory(dir_.string());
    }
    ~BundleWithConfig()
    {
        apppaths::setBundleDirectory("");   // the real bundle again
        fs::remove_all(dir_);
    }

private:
    fs::path dir_;
};

} // namespace

class BadInput : public GLTest {
protected:
    void TearDown() override
    {
        MirovaSystem::destroyInstance();
        std::remove(tempPath("rawstored.bin").c_str());
        std::remove(tempPath("original.bin").c_str());
    }

    // A stored session of a small edited photo, its bytes.
    std::vector<char> storedSession(const char* look)
    {
        auto photo = loadPortrait(64, 48);
        MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
        EXPECT_NE(engine, nullptr);
        if (look) engine->setMainLut(look);
        EXPECT_TRUE(MirovaSystem::storeInstance());
        MirovaSystem::destroyInstance();
        return readWholeFile(tempPath("rawstored.bin"));
    }
};

TEST_F(BadInput, SessionFilesTooShortToSayAnythingAreRemoved)
{
    const std::string path = tempPath("rawstored.bin");
    for (size_t length = 0; length < 4; ++length) {
        writeWholeFile(path, std::vector<char>(length, '\xff'));
        EXPECT_FALSE(MirovaSystem::restoreInstance(nullptr)) << length << " bytes";
        EXPECT_FALSE(fs::exists(path)) << length << " bytes";
        // Asking whether there is one removes it too.
        writeWholeFile(path, std::vector<char>(length, '\xff'));
        EXPECT_FALSE(MirovaSystem::hasStoredInstance()) << length << " bytes";
        EXPECT_FALSE(fs::exists(path)) << length << " bytes";
    }
}

TEST_F(BadInput, SessionSizesAreCheckedAgainstThePhotoBeforeReading)
{
    // A 4096 x 4096 header over a few bytes, and a good file whose grid record claims a
    // huge size: both are refused for their length before a layer is read.
    const std::string path = tempPath("rawstored.bin");
    std::vector<char> huge(64, 0);
    const int32_t header[3] = {-1, 4096, 4096};
    std::memcpy(huge.data(), header, sizeof header);

    std::vector<char> grid = storedSession(nullptr);
    const size_t gridRecord = grid.size() - 3004 - (8 + 8 * 6 * 4);   // the 8 x 6 grid of a 64 x 48 photo
    const int32_t claim[2] = {16384, 16384};
    std::memcpy(grid.data() + gridRecord, claim, sizeof claim);
    grid.resize(grid.size() + 26 * 1024);

    for (const std::vector<char>* bytes : {&huge, &grid}) {
        writeWholeFile(path, *bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(MirovaSystem::restoreInstance(nullptr));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("does not match the photo's size"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(BadInput, StoringNeverFollowsALinkAndKeepsTheFilePrivate)
{
    const std::string path = tempPath("rawstored.bin");
    const std::string victim = tempPath("victim.txt");
    writeWholeFile(victim, {'k', 'e', 'e', 'p'});
    std::remove((path + ".partial").c_str());
    ASSERT_EQ(symlink(victim.c_str(), (path + ".partial").c_str()), 0);

    auto photo = loadPortrait(64, 48);
    ASSERT_NE(MirovaSystem::createInstance(*photo, nullptr), nullptr);
    ASSERT_TRUE(MirovaSystem::storeInstance());
    EXPECT_EQ(readWholeFile(victim), (std::vector<char>{'k', 'e', 'e', 'p'}));
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::remove(victim.c_str());
}

TEST_F(BadInput, RestoredLooksComeOnlyFromTheLookFolder)
{
    // A table-sized file outside the bundle would pass as a look.
    const std::string outside = tempPath("outside.binlut.bin");
    writeWholeFile(outside, std::vector<char>(131072, '\x40'));
    // A way out of the bundle through "..": bundle paths are read from the bundle.
    const std::string escaping = "assets/luts/../../" + fs::relative(outside, apppaths::bundleDirectory()).string();
    ASSERT_TRUE(fs::exists(apppaths::inBundle(escaping))) << "the way out leads to the file";
    std::vector<char> good = storedSession("assets/luts/warm.binlut.bin");
    const std::string path = tempPath("rawstored.bin");

    struct Case {
        std::string stored, expected;
    };
    const Case cases[] = {
        {"assets/luts/cool.binlut.bin", "assets/luts/cool.binlut.bin"},
        {outside, "assets/luts/straight.binlut.bin"},
        {escaping, "assets/luts/straight.binlut.bin"},
        {"assets/luts", "assets/luts/straight.binlut.bin"},
    };
    for (const Case& c : cases) {
        writeWholeFile(path, withStoredLook(good, c.stored));
        ASSERT_TRUE(MirovaSystem::restoreInstance(nullptr)) << c.stored;
        EXPECT_STREQ(MirovaSystem::getInstance()->mainLutPath(), c.expected.c_str()) << c.stored;
        MirovaSystem::destroyInstance();
    }
    std::remove(outside.c_str());
}

TEST_F(BadInput, ARefusedStoredLookFallsBackToTheFirstLookTheEngineLists)
{
    const std::vector<char> good = storedSession("assets/luts/warm.binlut.bin");
    // The first entry has no table, so the engine leaves it out and lists "Cool" first.
    BundleWithConfig bundle(R"({"looks": {"Untitled": {}, "Cool": {"lut": "assets/luts/cool.binlut.bin"}}})");
    writeWholeFile(tempPath("rawstored.bin"), withStoredLook(good, "/etc/passwd"));
    ASSERT_TRUE(MirovaSystem::restoreInstance(nullptr));
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_EQ(engine->looks().size(), 1u);
    EXPECT_EQ(engine->looks()[0].lutPath, "assets/luts/cool.binlut.bin");
    EXPECT_STREQ(engine->mainLutPath(), "assets/luts/cool.binlut.bin");
    EXPECT_EQ(engine->currentLook(), 0);
    MirovaSystem::destroyInstance();
}

TEST_F(BadInput, NonRegularFilesAreRefusedWithoutWaiting)
{
    // Each of these would block in open() on a FIFO with no writer.
    Fifo look(tempPath("look.fifo"));
    EXPECT_EQ(TJSon::load(look.path.c_str()), nullptr);

    Fifo session(tempPath("rawstored.bin"));
    EXPECT_FALSE(MirovaSystem::hasStoredInstance());
    EXPECT_FALSE(MirovaSystem::restoreInstance(nullptr));

    auto photo = loadPortrait(64, 48);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    engine->setMainLut("assets/luts/warm.binlut.bin");
    engine->setMainLut(look.path.c_str());
    EXPECT_STREQ(engine->mainLutPath(), "assets/luts/warm.binlut.bin");
    engine->setMainLut("assets/luts");   // a directory
    EXPECT_STREQ(engine->mainLutPath(), "assets/luts/warm.binlut.bin");

    Fifo original(tempPath("original.bin"));
    engine->loadOriginal();
    EXPECT_EQ(engine->originalTexture(), 0u);
}

TEST_F(BadInput, AWrongSizeOriginalIsReportedOnce)
{
    auto photo = loadPortrait(64, 48);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    writeWholeFile(tempPath("original.bin"), std::vector<char>(100, 0));
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 5; ++frame) engine->loadOriginal();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "original.bin holds"), 1) << log;
    EXPECT_EQ(engine->originalTexture(), 0u);
}

TEST(TemporaryDirectory, OnlyAPrivateDirectoryIsUsed)
{
    const char* previous = std::getenv("LUMETTA_TEMP_DIR");
    const std::string saved = previous ? previous : "";
    const fs::path base = saved.empty() ? fs::temp_directory_path() : fs::path(saved);
    const fs::path open = base / "open-to-all";
    const fs::path link = base / "a-link";
    fs::create_directories(open);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    fs::remove(link);
    fs::create_directory_symlink(open, link);

    const fs::path fresh = base / "fresh" / "tmp";
    struct Case {
        fs::path dir;
        bool used;
    };
    // Another user's directory, where one can be made (the tests run as root in CI).
    const fs::path foreign = base / "someone-elses";
    fs::create_directories(foreign);
    chmod(foreign.c_str(), 0700);
    const bool haveForeign = chown(foreign.c_str(), 65534, 65534) == 0 && getuid() != 65534;
    std::vector<Case> cases = {Case{open, false}, Case{link, false}, Case{fresh, true}};
    if (haveForeign) cases.push_back(Case{foreign, false});
    // A refused folder is said (an errno), and no folder elsewhere is made in its place.
    const auto madeElsewhere = [] {
        std::set<std::string> made;
        std::error_code ec;
        const std::string prefix = "lumetta-" + std::to_string(getuid()) + "-";
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) made.insert(entry.path().string());
        return made;
    };
    const std::set<std::string> before = madeElsewhere();
    for (const Case& c : cases) {
        setenv("LUMETTA_TEMP_DIR", c.dir.c_str(), 1);
        int error = -1;
        const std::string chosen = LinuxPlatform::temporaryDirectory(&error);
        if (!c.used) {
            EXPECT_TRUE(chosen.empty()) << c.dir << " gave " << chosen;
            EXPECT_NE(error, 0) << c.dir;
            continue;
        }
        EXPECT_EQ(chosen, c.dir.string());
        EXPECT_EQ(error, 0);
        struct stat info {};
        ASSERT_EQ(lstat(chosen.c_str(), &info), 0) << chosen;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, getuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u) << chosen;
    }
    EXPECT_EQ(madeElsewhere(), before);
    setenv("LUMETTA_TEMP_DIR", saved.c_str(), 1);
    fs::remove(link);
    fs::remove_all(open);
    fs::remove_all(base / "fresh");
    fs::remove_all(foreign);
}
