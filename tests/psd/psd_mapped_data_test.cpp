// The file-backed data object: appends through the descriptor, replaces an existing
// file, ends at the logical length, keeps bytes put aside in the file past its end, and
// reports every failed file operation.
#include "psd_test_support.h"

#include "KSMappedMutableData.h"
#include "MutableData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/resource.h>

using namespace psdtest;
namespace fs = std::filesystem;

namespace {

std::string tempFile(const std::string& name)
{
    const char* dir = std::getenv("LUMETTA_TEMP_DIR");
    return (fs::path(dir ? dir : fs::temp_directory_path().string()) / name).string();
}

} // namespace

TEST(PSDMappedData, ReplacesAnExistingFileAndEndsAtTheLogicalLength)
{
    const std::string path = tempFile("mapped.bin");
    std::ofstream(path) << std::string(5000, 'x');

    {
        KSMappedMutableData data(path);
        EXPECT_EQ(fs::file_size(path), 0u) << "the old file is replaced";
        data.appendBytes("abcdef", 6);
        data.setLength(10);                       // grows with zeros
        data.replaceBytesInRange(1, 2, "XY");
        data.appendBytes("!", 1);
        data.setLength(9);                        // only lowers the logical length
        EXPECT_EQ(data.length(), 9u);
        EXPECT_TRUE(data.writeToFile(path, false));
    }
    EXPECT_EQ(readFile(path), cat({ascii("aXYdef"), zeros(3)}));
}

TEST(PSDMappedData, WritesPastTheMappingSize)
{
    const std::string path = tempFile("large.bin");
    Bytes expected;
    {
        KSMappedMutableData data(path, 4096);
        for (int block = 0; block < 64; ++block) {
            const Bytes bytes(1000, static_cast<uint8_t>(block));
            const uint64_t start = data.length();
            data.appendData(bytes);
            data.releaseRange(start, bytes.size());
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        data.replaceBytesInRange(50000, 3, "end");
        std::copy_n("end", 3, expected.begin() + 50000);
        EXPECT_FALSE(data.failed());
        EXPECT_TRUE(data.writeToFile(path, false));
    }
    EXPECT_EQ(readFile(path), expected);
}

// Bytes put aside come back where they are appended, in any order and in parts, whether the
// data is a file (which keeps them past its end, in the room it was given, and ends at its
// logical length) or memory; appending what was never put aside, or more than the room it
// was given before, fails the file.
TEST(PSDMappedData, BytesPutAsideAreAppendedLaterAndLeaveNothingBehind)
{
    const auto fill = [](MutableData& data) {
        data.appendBytes("head", 4);
        data.beginAside(16);
        const uint64_t first = data.putAside("11111", 5);
        const uint64_t second = data.putAside("2222", 4);
        data.appendBytes("-", 1);
        data.appendAside(second, 4);
        data.appendAside(first + 2, 3);
        data.appendAside(first, 2);
        data.clearAside();
        data.appendBytes("!", 1);
    };
    const Bytes expected = ascii("head-222211111!");
    MemoryData memory;
    fill(memory);
    EXPECT_EQ(memory.bytes(), expected);
    const std::string path = tempFile("aside.bin");
    {
        KSMappedMutableData file(tempFile("aside.partial"));
        fill(file);
        EXPECT_FALSE(file.failed());
        EXPECT_TRUE(file.writeToFile(path, false));
    }
    EXPECT_EQ(readFile(path), expected) << "the file ends where the data does";
    fs::remove(path);

    struct Misuse {
        const char* what;
        std::function<void(KSMappedMutableData&)> use;
    };
    const Misuse misuses[] = {
        {"never put aside", [](KSMappedMutableData& data) {
             data.beginAside(8);
             data.putAside("abc", 3);
             data.appendAside(1, 3);
         }},
        {"grown past its room", [](KSMappedMutableData& data) {
             data.beginAside(2);
             const uint64_t at = data.putAside("abc", 3);
             data.appendBytes("xyz", 3);
             data.appendAside(at, 3);
         }},
    };
    for (const Misuse& misuse : misuses) {
        SCOPED_TRACE(misuse.what);
        KSMappedMutableData data(tempFile("misuse.partial"));
        misuse.use(data);
        EXPECT_TRUE(data.failed());
        data.discard();
    }
}

TEST(PSDMappedData, FailuresAreReportedAndLeaveNoFile)
{
    // A file that cannot be created.
    {
        KSMappedMutableData data(tempFile("missing-folder/file.bin"));
        EXPECT_TRUE(data.failed());
        data.appendBytes("abc", 3);
        EXPECT_EQ(data.length(), 0u);
        EXPECT_FALSE(data.writeToFile(tempFile("missing-folder/file.bin"), false));
    }

    // A write that runs out of room (the file-size limit stands in for a full disk).
    const std::string partial = tempFile("full.partial");
    const std::string final = tempFile("full.bin");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool written = true;
    bool failed = false;
    {
        KSMappedMutableData data(partial);
        data.appendData(Bytes(8000, 1));
        data.appendData(Bytes(8000, 2));
        failed = data.failed();
        written = data.writeToFile(final, false);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(final));
}
