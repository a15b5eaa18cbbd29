// The file-backed data object: appends through the descriptor, replaces an existing
// file, ends at the logical length, and reports every failed file operation.
#include "psd_test_support.h"

#include "KSMappedMutableData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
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
