// Test main: every test process gets a private temporary directory for the engine's
// temporary files, so that tests running in parallel never share session files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (!std::getenv("LUMETTA_TEMP_DIR")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumetta-test-XXXXXX").string();
        if (char* dir = mkdtemp(pattern.data())) setenv("LUMETTA_TEMP_DIR", dir, 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (const char* dir = std::getenv("LUMETTA_TEMP_DIR")) {
        std::error_code ec;
        if (std::string(dir).find("lumetta-test-") != std::string::npos) std::filesystem::remove_all(dir, ec);
    }
    return result;
}
