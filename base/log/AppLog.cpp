/*
 * Formats log lines and hands them to a sink, but only after a filter has passed the line's area
 * and level. Both are atomic function pointers, so a change made with setSink is seen on other
 * threads without a lock.
 */
#include "AppLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace applog {

namespace {

void standardErrorSink(Area area, Level, const char* line)
{
    std::fprintf(stderr, "lumetta.%s: %s\n", areaName(area), line);
}

bool warningsAndWorse(Area, Level level)
{
    return level >= Level::Warning;
}

std::atomic<Sink> g_sink{&standardErrorSink};
std::atomic<Filter> g_filter{&warningsAndWorse};

} // namespace

const char* areaName(Area area)
{
    static const char* const names[] = {"engine", "editor", "photos", "preview", "export",
                                        "cloud",  "app",    "sharing", "psd"};
    // Indexed by the enum's value, so the names must keep the enum's order.
    static_assert(sizeof names / sizeof names[0] == size_t(Area::Count), "one name per area");
    return names[size_t(area)];
}

void setSink(Sink sink, Filter filter)
{
    // A null sink or filter puts back the default.
    g_filter.store(filter ? filter : &warningsAndWorse);
    g_sink.store(sink ? sink : &standardErrorSink);
}

void writeV(Area area, Level level, const char* format, va_list arguments)
{
    // A line the filter rejects is never formatted.
    if (!g_filter.load()(area, level)) return;
    char small[512];
    va_list copy;
    va_copy(copy, arguments);
    // The copy is needed because a va_list can be used only once. vsnprintf returns the full
    // length even when it truncates, so a 600-character line gives 600 here and is formatted a
    // second time into 601 bytes, which leave room for the terminator, then cut back to 600.
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A negative length is a formatting failure, and the line is dropped.
    if (length < 0) return;
    std::string line;
    if (size_t(length) < sizeof small) {
        line.assign(small, size_t(length));
    } else {
        line.resize(size_t(length) + 1);
        std::vsnprintf(line.data(), line.size(), format, arguments);
        line.resize(size_t(length));
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    g_sink.load()(area, level, line.c_str());
}

void write(Area area, Level level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeV(area, level, format, arguments);
    va_end(arguments);
}

} // namespace applog
