/*
 * Shows the browser's dialogs over a screen and finds them again by a tag set on each. The tag is
 * how the show calls avoid duplicates and how the dismiss calls remove a dialog without an answer.
 * The export message is driven by a notification observer that lives as long as its
 * ExportCompleteMessage and moves to the main thread before touching views.
 */
#include "BrowserPrompts.h"

#include "PhotoDocument.h"
#include "KSDialog.h"
#include "PhotoMetadata.h"
#include "KSRateThisApp.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/View.h"
#include "kit/ViewTags.h"
#include "sessionfiles.h"

#include <QDataStream>
#include <QDesktopServices>
#include <QFile>
#include <QDir>
#include <QUrl>

void RatePrompt::showIfDue(kit::View* screen, int blockingTag)
{
    if (!KSRateThisApp::shouldAskRateThisApp()) return;
    // Either tag on the screen means a dialog is already up, so nothing is stacked on it.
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
    kit::setTag(dialog, kTag);
}

void RatePrompt::dismiss(kit::View* screen)
{
    // The dynamic_cast leaves alone a tagged item that is not a kit::View.
    if (auto* rate = dynamic_cast<kit::View*>(kit::viewWithTag(screen, kTag))) rate->removeFromSuperview();
}

bool ResumePrompt::showIfStored(kit::View* screen, std::function<void()> resume, std::function<void()> cancel)
{
    if (!sessionfiles::hasStoredEdit()) return false;
    // An offer already up counts as shown: the call returns true, shows no second dialog and drops
    // the new callbacks.
    if (kit::viewWithTag(screen, kTag)) return true;
    auto* dialog = new KSDialog;
    dialog->showWithText("Continue editing last photo?", std::move(resume), std::move(cancel), screen);
    dialog->setActionText("Continue");
    dialog->setDismissText("Cancel");
    kit::setTag(dialog, kTag);
    return true;
}

void ResumePrompt::dismiss(kit::View* screen)
{
    if (auto* offer = dynamic_cast<kit::View*>(kit::viewWithTag(screen, kTag))) offer->removeFromSuperview();
}

QString ReplaceStoredEditPrompt::storedPhotoName()
{
    // The photo's metadata is kept beside the stored session, with its file's name.
    QFile file(QFile::decodeName(QByteArray::fromStdString(sessionfiles::path(PhotoDocument::kSessionMetadataFile))));
    // A missing file, or a stream that fails while reading the map, gives an empty name, and the
    // prompt then falls back to its generic wording.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QDataStream in(&file);
    QVariantMap metadata;
    in >> metadata;
    // A map without the source name key also gives an empty string.
    return in.status() == QDataStream::Ok ? metadata.value(PhotoMetadata::kSourceName).toString() : QString();
}

bool ReplaceStoredEditPrompt::showIfStored(kit::View* screen, const QString& photo, std::function<void()> open,
                                           std::function<void()> cancel)
{
    if (!sessionfiles::hasStoredEdit()) return false;
    // The newest request is the one asked about.
    if (auto* shown = dynamic_cast<kit::View*>(kit::viewWithTag(screen, kTag))) shown->removeFromSuperview();
    // For example, a stored "beach.jpg" and the photo "other.jpg" give "Open other.jpg?" followed
    // on the next line by "The unfinished edit of beach.jpg will be lost."
    const QString stored = storedPhotoName();
    const QString lost = stored.isEmpty() ? kit::localized("The unfinished edit of the last photo will be lost.")
                                          : kit::localized("The unfinished edit of %1 will be lost.").arg(stored);
    auto* dialog = new KSDialog;
    dialog->showWithText(kit::localized("Open %1?").arg(photo) + "\n" + lost, std::move(open), std::move(cancel), screen);
    dialog->setActionText(kit::localized("Open"));
    dialog->setDismissText(kit::localized("Cancel"));
    kit::setTag(dialog, kTag);
    return true;
}

ExportCompleteMessage::ExportCompleteMessage(kit::View* screen)
{
    QPointer<kit::View> target(screen);
    // The three strings are copied out of the notification inside the observer. Only those copies
    // and a guarded screen pointer are passed to the main thread.
    observer_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), "exportComplete", nullptr,
                                    [target](const kit::Notification& n) {
                                        const QString exportTarget = QString::fromStdString(n.text("exportTarget"));
                                        const QString name = QString::fromStdString(n.text("exportName"));
                                        const QString folder = QString::fromStdString(n.text("exportFolder"));
                                        kit::dispatchMain([target, exportTarget, name, folder] {
                                            if (target) show(target, exportTarget, name, folder);
                                        });
                                    });
}

void ExportCompleteMessage::show(kit::View* screen, const QString& exportTarget, const QString& storedName,
                                 const QString& savedFolder)
{
    // The rate prompt goes even when the message itself is skipped for an empty target.
    RatePrompt::dismiss(screen);
    if (exportTarget.isEmpty()) return;
    // The folder takes precedence: with a saved folder set, the message names the folder in native
    // separators whatever the target. Otherwise the stored name, when present, is added after the
    // target.
    auto* dialog = new KSDialog;
    // A folder of this computer says where the document is; an online service, the name it
    // gave the document when it chose one (it never replaces one).
    const QString text = !savedFolder.isEmpty() ? kit::localized("PSD saved to %1").arg(QDir::toNativeSeparators(savedFolder))
                         : storedName.isEmpty()
                             ? kit::localized("PSD uploaded to %@").replace("%@", exportTarget)
                             : kit::localized("PSD uploaded to %1 as \u201c%2\u201d").arg(exportTarget, storedName);
    // The dialog gets an action that does nothing and an empty dismiss callback.
    dialog->showWithText(text, [] {}, KSDialog::Callback(), screen);
    kit::setTag(dialog, kTag);
}
