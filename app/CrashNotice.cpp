/*
 * Shows a dialog after a crash and renames each waiting report with a "seen-" prefix in its own
 * folder, whichever button is pressed. The rename runs before the opener is called, so the opener
 * is given the newest report's renamed path.
 */
#include "CrashNotice.h"

#include "KSDialog.h"
#include "kit/Assets.h"
#include "kit/LogCategories.h"
#include "kit/View.h"
#include "kit/ViewTags.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void setAside(const QStringList& reports)
{
    for (const QString& report : reports) {
        // A failed rename is only logged, and the remaining reports are still tried.
        if (!QFile::rename(report, CrashNotice::seenPath(report)))
            qCWarning(lcApp, "The crash report %s could not be set aside", qPrintable(report));
    }
}

} // namespace

QString CrashNotice::seenPath(const QString& report)
{
    const QFileInfo info(report);
    return info.dir().filePath("seen-" + info.fileName());
}

KSDialog* CrashNotice::showIfReports(const QStringList& reports, QGraphicsItem* screen, Opener opener)
{
    // With no reports or no screen to show over, there is no dialog and nothing is renamed.
    if (reports.isEmpty() || !screen) return nullptr;
    if (!opener) opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Reports come oldest first, so the last one is the newest.
    const QString newest = reports.last();
    auto* dialog = new KSDialog;
    dialog->showWithText(
        kit::localized("Lumetta quit unexpectedly the last time it ran. A report of what happened was kept on "
                       "this computer."),
        [reports, newest, opener] {
            setAside(reports);
            opener(QUrl::fromLocalFile(seenPath(newest)));
        },
        [reports] { setAside(reports); }, screen);
    dialog->setActionText(kit::localized("Show report"));
    dialog->setDismissText(kit::localized("Close"));
    kit::setTag(dialog, kTag);
    return dialog;
}
