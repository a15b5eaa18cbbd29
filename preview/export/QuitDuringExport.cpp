/*
 * Decides whether the window may close while an export screen on the navigation stack is still
 * writing or delivering its document. mayClose finds such a screen, listens once for its
 * exportEnded signal and puts up the Wait / Stop and quit question. The answer and the export's
 * outcome can arrive in either order; they meet in ended_ and waiting_. Only a delivered export or
 * a stop answer lets close_ through.
 */
#include "QuitDuringExport.h"

#include "KSDialog.h"
#include "PreviewExportViewController.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"

QuitDuringExport::QuitDuringExport(kit::NavigationController& navigation, std::function<void()> close, QObject* parent)
    : QObject(parent), navigation_(navigation), close_(std::move(close))
{
}

PreviewExportViewController* QuitDuringExport::runningExport() const
{
    // Returns the first export screen on the stack that is exporting or still holds an upload
    // task, or null when there is none.
    for (kit::ViewController* screen : navigation_.viewControllers()) {
        auto* exporting = qobject_cast<PreviewExportViewController*>(screen);
        if (exporting && (exporting->isExporting() || exporting->hasBackgroundTask())) return exporting;
    }
    return nullptr;
}

bool QuitDuringExport::mayClose()
{
    // Set by a stop answer: the close_ that follows calls back in here and must pass.
    if (stopAnswered_) return true;
    PreviewExportViewController* exporting = runningExport();
    if (!exporting) return true;
    // With the question already up, or Wait already answered, the close is refused again without a
    // second dialog.
    if (question_ || waiting_) return false;
    ended_ = Ended::No;
    // How the export ends decides what "Wait" does, also when it ends while the question is up.
    QPointer<QuitDuringExport> self(this);
    // Kept in a shared_ptr so the handler can disconnect itself: only the first exportEnded is
    // handled.
    auto ended = std::make_shared<QMetaObject::Connection>();
    *ended = connect(exporting, &PreviewExportViewController::exportEnded, this, [self, ended](bool delivered) {
        QObject::disconnect(*ended);
        if (self) self->exportEnded(delivered);
    });
    question_ = (new KSDialog)
                    ->showWithText(
                        kit::localized("The export to Photoshop is not finished.") + "\n" +
                            kit::localized("Wait for it, or stop it and quit?"),
                        [self] {
                            if (self) self->wait();
                        },
                        [self] {
                            if (!self) return;
                            self->stopAnswered_ = true;
                            self->close_();
                        },
                        exporting->view());
    question_->setActionText(kit::localized("Wait"));
    question_->setDismissText(kit::localized("Stop and quit"));
    return false;
}

void QuitDuringExport::stopAndClose()
{
    stopAnswered_ = true;
    if (question_) question_->removeFromSuperview();
    close_();
}

void QuitDuringExport::wait()
{
    switch (ended_) {
    case Ended::Delivered:
        close_();
        break;
    case Ended::Failed:
        break;   // its message follows the question: nothing is closed over it
    case Ended::No:
        waiting_ = true;
        break;
    }
}

void QuitDuringExport::exportEnded(bool delivered)
{
    ended_ = delivered ? Ended::Delivered : Ended::Failed;
    const bool waited = waiting_;
    waiting_ = false;
    if (!delivered) return;   // a failure keeps the window, its message up
    // Delivered while the question was up: both answers close. Closed once the screens
    // have settled.
    const bool unanswered = question_ && !question_->isClosing();
    if (unanswered) question_->removeFromSuperview();
    // Not waiting, and the question was already answered: that answer's own path closes the
    // window, so nothing is closed twice here.
    if (!waited && !unanswered) return;
    QPointer<QuitDuringExport> self(this);
    kit::dispatchMain([self] {
        if (self) self->close_();
    }, this);
}
