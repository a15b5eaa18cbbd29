/*
 * Finds the cloud folder an export writes to. Once one is configured, CloudDriveFolder's setting
 * wins. Otherwise a chooser asks, through a dialog tests can replace. It opens where the last
 * choice was, with existing sync folders in the sidebar, and the answer is stored under both keys.
 */
#include "CloudFolderChooser.h"

#include "CloudDriveFolder.h"
#include "kit/Assets.h"
#include "kit/UserDefaults.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

// The sidebar holds home first, then each suggestion. Cancelling, or accepting with nothing
// selected, gives an empty string.
QString desktopChooser(const QString& title, const QString& start, const QStringList& suggestions)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(start);
    QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
    for (const QString& folder : suggestions) places.append(QUrl::fromLocalFile(folder));
    dialog.setSidebarUrls(places);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

CloudFolderChooser::Dialog& chooser()
{
    // A function-local static, set on the first call, holds whichever dialog is active.
    static CloudFolderChooser::Dialog dialog = desktopChooser;
    return dialog;
}

} // namespace

void CloudFolderChooser::setDialog(Dialog dialog)
{
    // An empty function brings back the desktop chooser rather than leaving nothing to call.
    chooser() = dialog ? std::move(dialog) : Dialog(desktopChooser);
}

QString CloudFolderChooser::startFolder(const QString& home)
{
    const QString last = kit::UserDefaults::standard().objectForKey(kLastFolderKey).toString();
    // The last folder counts only while it still exists as a folder. A deleted one falls back to
    // home.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : home;
}

QStringList CloudFolderChooser::suggestedFolders(const QString& home)
{
    static const char* const kSyncFolders[] = {"Dropbox", "Nextcloud", "ownCloud", "OneDrive", "pCloudDrive", "pCloud"};
    QStringList found;
    for (const char* name : kSyncFolders) {
        // Only names that exist as folders under home are kept, in the array's order.
        const QString folder = QDir(home).filePath(name);
        if (QFileInfo(folder).isDir()) found.append(folder);
    }
    return found;
}

QString CloudFolderChooser::folderOrAsk()
{
    const QString configured = CloudDriveFolder::configuredRoot();
    if (!configured.isEmpty()) return configured;
    const QString chosen = chooser()(kit::localized("Choose your cloud folder"), startFolder(), suggestedFolders());
    if (chosen.isEmpty()) return QString();
    kit::UserDefaults& defaults = kit::UserDefaults::standard();
    // Stores the cleaned path, so "/home/a/Sync/" is kept as "/home/a/Sync".
    defaults.setObject(CloudDriveFolder::kDefaultsKey, QDir::cleanPath(chosen));
    defaults.setObject(kLastFolderKey, QDir::cleanPath(chosen));
    defaults.synchronize();
    // Reads the setting back instead of returning `chosen`, so the caller gets the same value
    // later calls will.
    return CloudDriveFolder::configuredRoot();
}

QString CloudFolderChooser::folderName()
{
    const QString root = CloudDriveFolder::configuredRoot();
    // cleanPath drops a trailing slash; otherwise QFileInfo("/home/a/Sync/").fileName() would be
    // empty instead of "Sync".
    return root.isEmpty() ? QString() : QFileInfo(QDir::cleanPath(root)).fileName();
}
