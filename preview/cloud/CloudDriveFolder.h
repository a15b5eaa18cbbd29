#pragma once
// The person's cloud folder on the desktop: a local folder that their sync client keeps in
// step with the cloud. It is configured, not discovered: the user default
// "cloudDriveFolder", else the environment variable LUMETTA_CLOUD_DRIVE. Documents go
// into its "Documents" subfolder, which is made when missing.
//
// rootDirectory() answers on a background queue and calls back on the main thread with
// the Documents folder, or an empty string (and why) when no usable folder is configured.
// moveIntoFolder() moves a file in without ever replacing one that is there: a rename
// on the same file system, else a copy under a name sync clients skip, a check of the size,
// a rename that refuses to overwrite, and only then the removal of the original. A copy cut
// short (the program killed) is removed at the next start (removeLeftovers).
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <functional>

class CloudDriveFolder {
public:
    static constexpr const char* kDefaultsKey = "cloudDriveFolder";
    static constexpr const char* kEnvironmentVariable = "LUMETTA_CLOUD_DRIVE";

    // The configured folder, or empty.
    static QString configuredRoot();
    // The Documents folder, made when missing; empty when the root is unset or missing, or
    // the folder cannot be made, with why in the person's words in *problem (none when unset).
    static QString documentsFolderSync(QString* problem = nullptr);
    // The same off the main thread; the completion runs on the main thread (dropped once
    // guard is gone).
    static void rootDirectory(std::function<void(const QString& documents, const QString& problem)> completion,
                              QObject* guard);

    // Moves source to destination (a full path) without overwriting. On failure the source
    // is untouched and errorText says why, in the person's words.
    static bool moveIntoFolder(const QString& source, const QString& destination, QString* errorText);
    // The name of a copy under way: "~$lumetta-XXXXXX.tmp" (Dropbox, OneDrive and Nextcloud
    // leave "~$" names alone, and most sync clients ".tmp" ones).
    static constexpr const char* kPartPrefix = "~$lumetta-";
    static constexpr const char* kPartSuffix = ".tmp";
    static constexpr qint64 kCopyChunkBytes = 1 << 20;
    static QRegularExpression namePattern();
    // Removes the copies cut short in the Documents folder of root (the configured folder,
    // asked for on the GUI thread); how many went. Safe off the GUI thread.
    static int removeLeftovers(const QString& root);
};
