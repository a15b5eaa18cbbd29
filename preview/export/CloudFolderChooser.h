#pragma once
// The person's cloud folder, asked for once: the desktop's folder chooser opens on the
// sync folders found in the home folder (Dropbox, Nextcloud, ownCloud, OneDrive, pCloud)
// and the answer is kept as CloudDriveFolder's "cloudDriveFolder". The buttons and
// messages of the export name the folder by its own name.
#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>

class CloudFolderChooser {
public:
    // Shows a folder chooser with a title, opening in the first suggestion with all of them
    // at hand; returns the chosen folder, or empty when the person cancelled.
    using Dialog = std::function<QString(const QString& title, const QStringList& suggestions)>;
    // Replaces the desktop's folder chooser (tests); an empty dialog brings it back.
    static void setDialog(Dialog dialog);

    // The sync clients' folders that exist in the home folder, in a fixed order.
    static QStringList suggestedFolders(const QString& home = QDir::homePath());
    // The configured folder; when there is none, asks for one and keeps it. Empty when the
    // person cancelled.
    static QString folderOrAsk();
    // The folder's own name ("Dropbox"), or empty while none is configured.
    static QString folderName();
};
