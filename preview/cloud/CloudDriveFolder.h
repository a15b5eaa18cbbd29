#pragma once
// The person's cloud folder on the desktop: a local folder that their sync client keeps in
// step with the cloud. It is configured, not discovered: the user default
// "cloudDriveFolder", else the environment variable LUMETTA_CLOUD_DRIVE. Documents go
// into its "Documents" subfolder, which is made when missing.
//
// rootDirectory() answers on a background queue and calls back on the main thread with
// the Documents folder, or an empty string when no usable folder is configured.
// moveIntoFolder() moves a file in without ever replacing one that is there: a rename
// on the same file system, else a copy to a temporary name, a check of the size, a
// rename that refuses to overwrite, and only then the removal of the original.
#include <QObject>
#include <QString>
#include <functional>

class CloudDriveFolder {
public:
    static constexpr const char* kDefaultsKey = "cloudDriveFolder";
    static constexpr const char* kEnvironmentVariable = "LUMETTA_CLOUD_DRIVE";

    // The configured folder, or empty.
    static QString configuredRoot();
    // The Documents folder, made when missing; empty when the root is unset or missing.
    static QString documentsFolderSync();
    // The same off the main thread; the completion runs on the main thread (dropped once
    // guard is gone).
    static void rootDirectory(std::function<void(const QString& documents)> completion, QObject* guard);

    // Moves source to destination (a full path) without overwriting. On failure the source
    // is untouched and errorText says why.
    static bool moveIntoFolder(const QString& source, const QString& destination, QString* errorText);
};
