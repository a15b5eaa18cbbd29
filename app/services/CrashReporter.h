#pragma once
// The crash reporter: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a
// report into the reports folder, "crash-<seconds>-<pid>.txt", holding the signal and a
// backtrace, and then lets the signal end the process as it would have. The handler runs
// on its own stack (a stack overflow still reports) and does only async-signal-safe work:
// every text it needs is prepared, and the reports folder opened, when the reporter starts. Nothing is uploaded;
// the next start logs the reports it finds.
//
// Plain C++ and POSIX, no Qt.

#include <string>
#include <vector>

class CrashReporter {
public:
    // The reports folder: $XDG_STATE_HOME/lumetta/crashes, else ~/.local/state/lumetta/crashes.
    static std::string defaultDirectory();

    // Makes the folder (private to the user, base/paths/PrivateFiles.h) and installs the
    // handlers; false, with the reason logged and in *why ("<folder> is a link"), when the
    // folder cannot be made or is not private. Starting again moves the reports elsewhere.
    static bool start(const std::string& directory, std::string* why = nullptr);
    static bool isStarted();

    // The reports in the folder, oldest first.
    static std::vector<std::string> pendingReports(const std::string& directory);
    // Logs "Crash report waiting: <path>" for each report (at start).
    static void logPendingReports(const std::string& directory);

    CrashReporter() = delete;
};
