#pragma once
// The command line: the URL the application is opened with (a file path, relative to the
// folder it was started in, or any URL), the application that opened it, and the
// standard --help and --version.
//
//   lumetta [--source-app=<id>] [path-or-URL]
//   lumetta --help | --version
//
// Parsing needs no application object, so help, version and mistakes are answered before
// any window system is touched. Qt's own options (-platform, -style, ...) are accepted
// and left to Qt.

#include <QString>
#include <QStringList>
#include <QUrl>

class QCommandLineParser;

struct LaunchOptions {
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };

    Action action = Action::Run;
    QUrl url;
    QString sourceApplication;
    QString error;   // why the command line was refused

    // Arguments without the program name; the working folder resolves relative paths.
    static LaunchOptions parse(const QStringList& arguments, const QString& workingDirectory);

    // Prints the help or the version on stdout (exit code 0), or the mistake and the usage
    // on stderr (exit code 1). Needs a QCoreApplication; none with a window.
    static int answerWithoutWindow(const LaunchOptions& options);

private:
    static void describe(QCommandLineParser& parser);
};
