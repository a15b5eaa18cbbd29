/*
 * Turns SIGTERM, SIGHUP and SIGINT into calls of quit on the event-loop thread. The async handler
 * writes only the signal number into a pipe. A QSocketNotifier on the pipe's read end wakes
 * readSignals(), which drains every byte and calls quit once per byte. The pipe is made once per
 * process and shared by every QuitSignals object.
 */
#include "QuitSignals.h"

#include "kit/LogCategories.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The pipe's ends: [0] read by the event loop, [1] written by the handler.
int g_pipe[2] = {-1, -1};

// Async-signal-safe: one write of one byte, errno kept for the code it interrupted.
void onQuitSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    // The write end is non-blocking, so a full pipe drops the byte instead of stalling the
    // handler.
    if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent) : QObject(parent), quit_(std::move(quit))
{
    // The pipe is created only when none exists yet. If it cannot be made, no handlers are
    // installed and isInstalled() stays false.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp, "The quit signals cannot be handled: no pipe");
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    // SA_RESTART lets system calls interrupted by these signals resume rather than fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

void QuitSignals::readSignals()
{
    char bytes[16];
    ssize_t n = 0;
    // Reads until the non-blocking pipe is empty, so several signals that arrive before the loop
    // wakes are each handled.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            qCInfo(lcApp, "Signal %d: quitting", int(bytes[i]));
            if (quit_) quit_(int(bytes[i]));
        }
    }
}
