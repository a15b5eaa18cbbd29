#pragma once
// Records the program's log lines (base/log/AppLog.h), every area and level, while it lives;
// text() gives them one per line, each ended by a newline.
#include "AppLog.h"

#include <string>

class LogCapture {
public:
    LogCapture()
    {
        recorded().clear();
        applog::setSink(&record, &everything);
    }
    ~LogCapture() { applog::setSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return recorded(); }

private:
    static std::string& recorded()
    {
        static std::string lines;
        return lines;
    }
    static void record(applog::Area, applog::Level, const char* line) { recorded() += std::string(line) + "\n"; }
    static bool everything(applog::Area, applog::Level) { return true; }
};
