// The engine's files between runs, asked for without an engine: the browser's "is there a
// stored edit" makes no platform object (no GL) and reads only the session's flag.
#include "platform/platform.h"
#include "sessionfiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Truncates any earlier file, so the session file holds exactly these bytes and nothing from a
// longer earlier write.
void writeSession(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string flag(int32_t value)
{
    // Twelve bytes: the int32 in host byte order, then eight zero bytes. For example, flag(-1) is
    // four 0xff bytes followed by zeros.
    return std::string(reinterpret_cast<const char*>(&value), 4) + std::string(8, '\0');
}

} // namespace

TEST(SessionFiles, AStoredSessionIsFoundWithoutMakingThePlatform)
{
    const char* temp = std::getenv("LUMETTA_TEMP_DIR");
    ASSERT_NE(temp, nullptr);
    const std::string session = sessionfiles::storedSessionPath();
    EXPECT_EQ(session, std::string(temp) + "/rawstored.bin");
    EXPECT_EQ(sessionfiles::originalCachePath(), std::string(temp) + "/original.bin");

    // present means a file is written first. stored is what hasStoredSession must answer. kept is
    // whether the file must still exist after the query.
    const struct {
        const char* name;
        bool present;
        std::string bytes;
        bool stored;
        bool kept;
    } cases[] = {
        {"no file", false, "", false, false},
        {"a stored edit", true, flag(-1), true, true},
        {"cleared", true, flag(0), false, true},
        {"too short for its flag", true, "ab", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no session file, so a file left by the previous case cannot decide
        // this one.
        std::remove(session.c_str());
        if (c.present) writeSession(session, c.bytes);
        EXPECT_EQ(sessionfiles::hasStoredSession(), c.stored);
        struct stat st {};
        // stat returning 0 means the file exists. A file too short for its flag must be gone after
        // the query, while a cleared flag leaves it in place.
        EXPECT_EQ(::stat(session.c_str(), &st) == 0, c.kept);
    }
    // The queries above must not have created the platform singleton.
    EXPECT_EQ(Platform::instance(), nullptr) << "no platform object, no GL";
}
