/*
 * Installs handlers for fatal signals that write a plain-text report and then re-raise the signal
 * with its default action. start() does every step that could allocate or block ahead of time. It
 * opens and duplicates the reports-folder descriptor, loads the unwinder and installs an alternate
 * stack, so onFatalSignal uses only descriptors, fixed buffers and write calls. pendingReports()
 * and logPendingReports() list the files left in the folder, ordered by the seconds in their
 * names.
 */
#include "CrashReporter.h"

#include "AppLog.h"
#include "AppPaths.h"
#include "PrivateFiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// The signals that get a report; any other signal keeps its existing disposition.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFramesMax = 64;

// Everything the handler reads, prepared in advance.
// The reports folder, checked private when the reporter started; reports are made in it
// through this descriptor, so a link put at its name later leads nowhere.
int g_directoryFd = -1;
// Set once the handlers are installed, so a later start() only swaps the folder descriptor.
bool g_started = false;
// The alternate signal stack, so a handler can still run after the main stack has overflowed.
alignas(16) char g_altStack[64 * 1024];

// Writes a decimal number into buf; returns the number of characters (no terminator).
size_t formatUnsigned(char* buf, unsigned long value)
{
    // Up to 24 digits fit, enough for any 64-bit value (at most 20). The do-while writes "0" for
    // zero.
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < sizeof digits);
    // Digits come out least significant first and are copied back reversed: 407 is gathered as
    // "704" and written as "407".
    for (size_t i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
    return n;
}

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        // A write interrupted by another signal is retried. Any other error, or a write of zero
        // bytes, abandons the rest of the text.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

void writeNumber(int fd, unsigned long value)
{
    char buf[24];
    writeAll(fd, buf, formatUnsigned(buf, value));
}

void onFatalSignal(int signal, siginfo_t* info, void*)
{
    // errno is kept so that the calls below leave no trace in it for the interrupted code.
    const int savedErrno = errno;
    // "crash-<seconds>-<pid>.txt" in the reports folder, assembled without allocating.
    char name[64];
    // 64 bytes hold the longest name: 6 for "crash-", up to 20 digits, one '-', up to 20 digits
    // and 5 for ".txt" with its terminator.
    const char prefix[] = "crash-";
    std::memcpy(name, prefix, sizeof prefix - 1);
    size_t n = sizeof prefix - 1;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    n += formatUnsigned(name + n, (unsigned long)now.tv_sec);
    name[n++] = '-';
    n += formatUnsigned(name + n, (unsigned long)getpid());
    const char suffix[] = ".txt";
    std::memcpy(name + n, suffix, sizeof suffix);   // with the terminator

    // O_EXCL means an existing file of the same name is never overwritten, and no report is
    // written then. O_NOFOLLOW refuses a link at the name.
    const int fd = ::openat(g_directoryFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Lumetta crash report\nsignal ");
        writeNumber(fd, (unsigned long)signal);
        writeText(fd, " (");
        const char* name = signal == SIGSEGV ? "SIGSEGV"
                           : signal == SIGBUS ? "SIGBUS"
                           : signal == SIGILL ? "SIGILL"
                           : signal == SIGFPE ? "SIGFPE"
                           : signal == SIGABRT ? "SIGABRT" : "signal";
        writeText(fd, name);
        writeText(fd, ")\naddress 0x");
        char hex[2 * sizeof(void*)];
        uintptr_t address = info ? uintptr_t(info->si_addr) : 0;
        // Fills the hex digits from the right, four bits at a time. With 8-byte pointers, address
        // 0x1f becomes "000000000000001f".
        for (int i = int(sizeof hex) - 1; i >= 0; --i, address >>= 4) hex[i] = "0123456789abcdef"[address & 15];
        writeAll(fd, hex, sizeof hex);
        writeText(fd, "\npid ");
        writeNumber(fd, (unsigned long)getpid());
        writeText(fd, "\nbacktrace:\n");
        void* frames[kFramesMax];
        const int count = backtrace(frames, kFramesMax);
        // Writes the symbolised frames straight to the descriptor, without building strings in
        // memory.
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    errno = savedErrno;
    // Let the signal do what it would have done without us.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    // SA_RESETHAND has already reset the handler on entry. Setting SIG_DFL explicitly before
    // raise() makes the re-raised signal end the process with its usual effect.
    sigaction(signal, &defaults, nullptr);
    raise(signal);
}

} // namespace

std::string CrashReporter::defaultDirectory()
{
    const std::string state = apppaths::stateDirectory();
    if (!state.empty()) return state + "/crashes";
    // With no state folder, the fallback is a per-user folder under /tmp, named with the numeric
    // user id.
    return "/tmp/lumetta-" + std::to_string(::getuid()) + "/crashes";
}

bool CrashReporter::start(const std::string& directory, std::string* why)
{
    // A private folder of the user's, checked through its descriptor (a link or a folder
    // others can change at its name is refused, never followed or repaired).
    const privatefiles::PrivateDirectory folder(directory);
    // A duplicate owned by the reporter keeps the folder open after the PrivateDirectory object
    // goes out of scope.
    const int fd = folder.isOpen() ? ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        const std::string reason = folder.isOpen() ? directory + " cannot be opened: " + std::strerror(errno) : folder.error();
        LOG_WARNING(App, "Crash reports cannot be kept: %s", reason.c_str());
        if (why) *why = reason;
        return false;
    }
    // The new descriptor is published before the old one is closed, so the handler is never left
    // with a closed descriptor.
    const int previous = g_directoryFd;
    g_directoryFd = fd;
    if (previous >= 0) ::close(previous);
    if (g_started) return true;
    // The first backtrace loads the unwinder; do it now, not in the handler.
    void* warm[2];
    // A throwaway backtrace at start-up, so the handler never has to load the unwinder itself.
    backtrace(warm, 2);
    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK runs the handler on g_altStack. SA_RESETHAND means a second fault inside the
    // handler takes the default action instead of recursing.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
    g_started = true;
    return true;
}

bool CrashReporter::isStarted() { return g_started; }

std::vector<std::string> CrashReporter::pendingReports(const std::string& directory)
{
    std::vector<std::string> reports;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return reports;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names that begin with "crash-" and end in ".txt" count as reports; every other
        // entry is ignored.
        if (name.rfind("crash-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
            reports.push_back(directory + "/" + name);
    }
    ::closedir(dir);
    std::sort(reports.begin(), reports.end(), [](const std::string& a, const std::string& b) {
        // strtoull reads the digits after "crash-" and stops at the next '-', so "crash-120-7.txt"
        // sorts by 120. Reports from the same second have no set order among themselves.
        return std::strtoull(a.c_str() + a.rfind("crash-") + 6, nullptr, 10) <
               std::strtoull(b.c_str() + b.rfind("crash-") + 6, nullptr, 10);
    });
    return reports;
}

void CrashReporter::logPendingReports(const std::string& directory)
{
    for (const std::string& report : pendingReports(directory)) LOG_WARNING(App, "Crash report waiting: %s", report.c_str());
    std::fflush(stdout);
}
