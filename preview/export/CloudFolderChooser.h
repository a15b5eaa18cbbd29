#pragma once
// The person's cloud folder, asked for once: the desktop's folder chooser opens in the
// folder chosen last (while it is there), else in the home folder, with the sync folders
// found in the home folder (Dropbox, Nextcloud, ownCloud, OneDrive, pCloud) at hand; the
// answer is kept as CloudDriveFolder's "cloudDriveFolder". The buttons and messages of the
// export name the folder by its own name.
#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>

class CloudFolderChooser {
public:
    // The user default that keeps the folder chosen last.
    static constexpr const char* kLastFolderKey = "cloudFolderChooserLastFolder";

    // Shows a folder chooser with a title, opening in `start` with the suggestions at hand;
    // returns the chosen folder, or empty when the person cancelled.
    using Dialog = std::function<QString(const QString& title, const QString& start, const QStringList& suggestions)>;
    // Replaces the desktop's folder chooser (tests); an empty dialog brings it back.
    static void setDialog(Dialog dialog);

    // Where the chooser opens: the folder chosen last while it is there, else home.
    static QString startFolder(const QString& home = QDir::homePath());
    // The sync clients' folders that exist in the home folder, in a fixed order.
    static QStringList suggestedFolders(const QString& home = QDir::homePath());
    // The configured folder; when there is none, asks for one and keeps it. Empty when the
    // person cancelled.
    static QString folderOrAsk();
    // The folder's own name ("Dropbox"), or empty while none is configured.
    static QString folderName();
};
