#pragma once
// Closing the window while a layered export is written or delivered: the person is asked
// whether to wait for it or to stop it. "Wait" closes the window once the document reached
// its destination (a failure stays on screen, its message up); "Stop and quit" closes at
// once, which stops the export. Delivered while the question is up, the window closes (both
// answers would). Nothing is given up without a word. GUI thread only.

#include <QObject>
#include <QPointer>
#include <functional>

class KSDialog;
class PreviewExportViewController;

namespace kit {
class NavigationController;
}

class QuitDuringExport : public QObject {
    Q_OBJECT
public:
    // close: closes the window again (it asks mayClose first).
    QuitDuringExport(kit::NavigationController& navigation, std::function<void()> close, QObject* parent = nullptr);

    // Whether the window may close now. With an export under way: false, and the question is
    // asked over the export screen (once: asked again while it is up, nothing more happens).
    bool mayClose();
    // A quit nobody can be asked about (a signal: a logout, a shutdown): as "Stop and quit".
    void stopAndClose();
    // The question, while it is up.
    KSDialog* question() const { return question_; }
    // "Wait" was answered and the export is not over yet.
    bool isWaiting() const { return waiting_; }

private:
    enum class Ended { No, Delivered, Failed };
    PreviewExportViewController* runningExport() const;
    void wait();
    void exportEnded(bool delivered);

    kit::NavigationController& navigation_;
    std::function<void()> close_;
    QPointer<KSDialog> question_;
    Ended ended_ = Ended::No;
    bool waiting_ = false;
    bool stopAnswered_ = false;
};
