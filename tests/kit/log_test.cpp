// The log by subsystem: lines keep their text (a trailing newline dropped, long ones whole),
// go to the sink installed with their area and level, and a line not wanted reaches none.
#include "AppLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line {
    applog::Area area;
    applog::Level level;
    std::string text;
};
std::vector<Line> g_lines;
int g_formatted = 0;

void record(applog::Area area, applog::Level level, const char* text) { g_lines.push_back({area, level, text}); }
bool warningsOnly(applog::Area, applog::Level level) { return level >= applog::Level::Warning; }

const char* counted()
{
    ++g_formatted;
    return "x";
}

} // namespace

TEST(AppLog, LinesKeepTheirTextAndGoToTheirArea)
{
    applog::setSink(&record, &warningsOnly);
    g_lines.clear();
    LOG_WARNING(Engine, "UNDO::push(): at (%d,%d) size: %d, %d\n", 1, 2, 30, 40);
    LOG_WARNING(Psd, "%s", std::string(2000, 'd').c_str());
    LOG_DEBUG(Engine, "Compiling new blitter: %s\n", counted());
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].area, applog::Area::Engine);
    EXPECT_EQ(g_lines[0].level, applog::Level::Warning);
    EXPECT_EQ(g_lines[0].text, "UNDO::push(): at (1,2) size: 30, 40");
    EXPECT_EQ(g_lines[1].area, applog::Area::Psd);
    EXPECT_EQ(g_lines[1].text, std::string(2000, 'd'));
    EXPECT_STREQ(applog::areaName(applog::Area::Engine), "engine");
    // Its arguments are evaluated (it is C++); the quiet line itself reaches no sink.
    EXPECT_EQ(g_formatted, 1);
    applog::setSink(nullptr, nullptr);
}
