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
    for (kit::ViewController* screen : navigation_.viewControllers()) {
        auto* exporting = qobject_cast<PreviewExportViewController*>(screen);
        if (exporting && (exporting->isExporting() || exporting->hasBackgroundTask())) return exporting;
    }
    return nullptr;
}

bool QuitDuringExport::mayClose()
{
    if (stopAnswered_) return true;
    PreviewExportViewController* exporting = runningExport();
    if (!exporting) return true;
    if (question_ || waitingFor_) return false;
    QPointer<QuitDuringExport> self(this);
    QPointer<PreviewExportViewController> screen(exporting);
    question_ = (new KSDialog)
                    ->showWithText(
                        kit::localized("The export to Photoshop is not finished.") + "\n" +
                            kit::localized("Wait for it, or stop it and quit?"),
                        [self, screen] {
                            if (self && screen) self->wait(screen);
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

void QuitDuringExport::wait(PreviewExportViewController* exporting)
{
    // It may have ended while the question was up.
    if (!exporting->isExporting() && !exporting->hasBackgroundTask()) {
        close_();
        return;
    }
    waitingFor_ = exporting;
    QPointer<QuitDuringExport> self(this);
    auto ended = std::make_shared<QMetaObject::Connection>();
    *ended = connect(exporting, &PreviewExportViewController::exportEnded, this, [self, ended](bool delivered) {
        QObject::disconnect(*ended);
        if (!self) return;
        self->waitingFor_ = nullptr;
        // Delivered: closed once the screens have settled. Failed: its message stays up.
        if (delivered) kit::dispatchMain([self] {
            if (self) self->close_();
        }, self);
    });
}
