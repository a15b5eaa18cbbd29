/*
 * Two dialogs over the browser screen, each found again by its view tag: the prompt to rate the
 * app, shown when KSRateThisApp says it is due, and the message that an export finished, shown on
 * the GUI thread when the "exportComplete" notification arrives. The export message first removes
 * any rate prompt, so the two are never on screen together.
 */
#include "BrowserPrompts.h"

#include "KSDialog.h"
#include "KSRateThisApp.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/View.h"
#include "kit/ViewTags.h"

#include <QDesktopServices>
#include <QUrl>

void RatePrompt::showIfDue(kit::View* screen, int blockingTag)
{
    if (!KSRateThisApp::shouldAskRateThisApp()) return;
    // One prompt at a time: nothing is shown while a view tagged kTag is already up, or while a
    // view with the caller's blocking tag is on the screen.
    if (kit::viewWithTag(screen, kTag) || kit::viewWithTag(screen, blockingTag)) return;
    auto* dialog = new KSDialog;
    dialog->showWithText(
        kit::localized("if you enjoy using Lumetta, please take a moment to leave us a review, thanks!"),
        [] {
            KSRateThisApp::asked();
            QDesktopServices::openUrl(QUrl(kRatePageUrl));
        },
        [] { KSRateThisApp::later(); }, screen);
    dialog->setActionText(kit::localized("Rate"));
    dialog->setDismissText(kit::localized("Maybe later"));
    // This tag is what the check above and dismiss find the prompt by.
    kit::setTag(dialog, kTag);
}

void RatePrompt::dismiss(kit::View* screen)
{
    if (auto* rate = dynamic_cast<kit::View*>(kit::viewWithTag(screen, kTag))) rate->removeFromSuperview();
}

ExportCompleteMessage::ExportCompleteMessage(kit::View* screen)
{
    // The guarded pointer drops the message if the screen is gone by the time the hop to the GUI
    // thread runs.
    QPointer<kit::View> target(screen);
    observer_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), "exportComplete", nullptr,
                                    [target](const kit::Notification& n) {
                                        const QString exportTarget = QString::fromStdString(n.text("exportTarget"));
                                        kit::dispatchMain([target, exportTarget] {
                                            if (target) show(target, exportTarget);
                                        });
                                    });
}

void ExportCompleteMessage::show(kit::View* screen, const QString& exportTarget)
{
    RatePrompt::dismiss(screen);
    // The rate prompt is removed even when there is no target to name.
    if (exportTarget.isEmpty()) return;
    auto* dialog = new KSDialog;
    dialog->showWithText(kit::localized("PSD uploaded to %@").replace("%@", exportTarget), [] {},
                         KSDialog::Callback(), screen);
    kit::setTag(dialog, kTag);
}
