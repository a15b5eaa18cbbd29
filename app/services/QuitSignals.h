#pragma once
// SIGTERM, SIGHUP and SIGINT (a logout, a system shutdown, a service manager stopping the
// program, Ctrl+C in a terminal) end the program as quitting it does: the handler only
// writes the signal's number into a pipe; the event loop reads it and calls quit, which
// stores the session and closes the window. A second signal while quitting does the same
// again (the window is already closing).

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; quit runs on this object's thread for each signal caught.
    explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    // The handlers are put back to the default.
    ~QuitSignals() override;

    bool isInstalled() const { return notifier_ != nullptr; }

private:
    void readSignals();

    std::function<void(int)> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
