#pragma once
// The launch options from the command line: the URL the application is opened with (a
// file path, relative to the folder it was started in, or any URL) and the application
// that opened it, given as --source-app=<id>.
//
//   lumetta [--source-app=<id>] [path-or-URL]

#include <QString>
#include <QStringList>
#include <QUrl>

struct LaunchOptions {
    QUrl url;
    QString sourceApplication;

    // Arguments without the program name; the working folder resolves relative paths.
    static LaunchOptions parse(const QStringList& arguments, const QString& workingDirectory);
};
