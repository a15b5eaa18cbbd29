#pragma once
// The application delegate: what happens at launch, when the application is asked to open
// a URL, and when it ends. Outside services join its launch steps as they arrive.

#include <QString>
#include <QUrl>

class AppDelegate {
public:
    // The sibling camera application, as it names itself when it opens us.
    static constexpr const char* kCameraAppIdentifier = "com.kombinat.snapfen";
    static constexpr const char* kCameraAppName = "Snapfen";

    // The URL a start argument names: a path relative to startDirectory (where the person
    // started the program), an absolute path, or a URL.
    static QUrl urlFromArgument(const QString& argument, const QString& startDirectory);

    // Launch options: the URL the application was opened with and who opened it (both may be empty).
    bool didFinishLaunching(const QUrl& launchUrl, const QString& sourceApplication);
    void willTerminate();
    bool openUrl(const QUrl& url, const QString& sourceApplication);

    void checkPasteBoardWithAppName(const QString& appName);
    void checkPasteBoardWithURL(const QUrl& url);

    // Why the photo the application was opened with could not be read; empty when it was
    // read or none was given. Also written to the log.
    QString openFailure() const { return openFailure_; }

private:
    QString openFailure_;
};
