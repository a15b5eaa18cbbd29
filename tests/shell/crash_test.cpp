// The crash reporter in a child process that crashes: the report names the signal and
// holds a backtrace, the child still dies of its signal, and the next start finds it.
#include "CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string privateDir()
{
    char pattern[] = "/tmp/lumetta-crash-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// Runs body in a child process after starting the reporter; returns the wait status.
int crashInChild(const std::string& directory, void (*body)())
{
    const pid_t child = fork();
    if (child == 0) {
        if (!CrashReporter::start(directory)) _exit(90);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

[[gnu::noinline]] void dereferenceNull()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void raiseSegv() { raise(SIGSEGV); }
void abortNow() { std::abort(); }

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CrashReporter, ReportsEachFatalSignalAndLetsItEndTheProcess)
{
    struct Case {
        const char* name;
        void (*body)();
        int signal;
        const char* line;
    };
    const Case cases[] = {
        {"raised SIGSEGV", raiseSegv, SIGSEGV, "signal 11 (SIGSEGV)"},
        {"null pointer write", dereferenceNull, SIGSEGV, "signal 11 (SIGSEGV)"},
        {"abort", abortNow, SIGABRT, "signal 6 (SIGABRT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = privateDir() + "/state/lumetta/crashes";
        ASSERT_TRUE(CrashReporter::pendingReports(directory).empty());
        const int status = crashInChild(directory, c.body);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::vector<std::string> reports = CrashReporter::pendingReports(directory);
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = readAll(reports[0]);
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
        // backtrace_symbols_fd writes one "binary(symbol+offset) [address]" line per frame.
        EXPECT_NE(report.find("crash_tests"), std::string::npos) << report;
        EXPECT_NE(report.find("[0x"), std::string::npos);
    }
}

TEST(CrashReporter, KeepsReportsPrivateAndRefusesAnUnusableFolder)
{
    const std::string base = privateDir();
    const std::string directory = base + "/state/lumetta/crashes";
    ASSERT_EQ(WTERMSIG(crashInChild(directory, raiseSegv)), SIGSEGV);
    const std::vector<std::string> reports = CrashReporter::pendingReports(directory);
    ASSERT_EQ(reports.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(reports[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file where the folder should be.
    const std::string blocked = base + "/blocked";
    std::ofstream(blocked) << "x";
    EXPECT_FALSE(CrashReporter::start(blocked + "/crashes"));

    // A link where the folder should be: refused, and what it points to keeps its mode.
    const std::string target = base + "/shared";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    const std::string linked = base + "/linked";
    ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
    std::string why;
    EXPECT_FALSE(CrashReporter::start(linked, &why));
    EXPECT_EQ(why, linked + " is a link");   // the reason, as it is logged
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The report goes into the folder the reporter checked when it started: a link put at the
// folder's name afterwards (the folder moved away) leads nowhere.
std::string g_moved, g_planted, g_target;
void swapForALinkAndCrash()
{
    if (::rename(g_planted.c_str(), g_moved.c_str()) != 0 || ::symlink(g_target.c_str(), g_planted.c_str()) != 0) _exit(91);
    raise(SIGSEGV);
}

TEST(CrashReporter, AReportGoesIntoTheCheckedFolderNeverThroughALinkPutInItsPlace)
{
    const std::string base = privateDir();
    g_planted = base + "/crashes";
    g_moved = base + "/moved";
    g_target = base + "/elsewhere";
    ASSERT_EQ(::mkdir(g_target.c_str(), 0700), 0);
    ASSERT_EQ(WTERMSIG(crashInChild(g_planted, swapForALinkAndCrash)), SIGSEGV);
    EXPECT_TRUE(CrashReporter::pendingReports(g_target).empty());
    EXPECT_EQ(CrashReporter::pendingReports(g_moved).size(), 1u);
}

TEST(CrashReporter, DefaultFolderFollowsTheStateHome)
{
    setenv("XDG_STATE_HOME", "/somewhere/state", 1);
    EXPECT_EQ(CrashReporter::defaultDirectory(), "/somewhere/state/lumetta/crashes");
    setenv("XDG_STATE_HOME", "relative/state", 1);   // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(CrashReporter::defaultDirectory(), "/home/someone/.local/state/lumetta/crashes");
}
