#pragma once
// The application delegate: the outside services set up at launch in a fixed order, the
// image handed over at launch or when the application is asked to open a URL, and what
// happens when the application becomes active and when it ends.
//
// Launch, in this order: the Dropbox shared session, the rate counters' reset for a new
// build, the "thumbnail" image cache format, the crash reporter, the launch hand-over,
// and the social SDK's launch handler, whose answer is the launch result.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "CloudAccounts.h"
#include "KSPasteboard.h"
#include "SocialSdk.h"

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The sibling camera application, as it names itself when it opens us.
    static constexpr const char* kCameraAppIdentifier = "com.kombinat.snapfen";
    static constexpr const char* kCameraAppName = "Snapfen";
    // The scheme the sibling camera opens us with after leaving its image on the hand-over
    // pasteboard ("lumetta-edit://").
    static constexpr const char* kHandOverScheme = "lumetta-edit";
    // The Dropbox application's key and secret, and its access root (our own folder).
    static constexpr const char* kDropboxAppKey = "k3tq8zr1mda6wfu";
    static constexpr const char* kDropboxAppSecret = "x7pn2cbs0hye4jr";
    static constexpr const char* kDropboxRoot = "sandbox";
    // The largest picture file opened by URL (the pasteboard's own limit).
    static constexpr qint64 kMaxHandOverFileBytes = kMaxUrlFileBytes;

    // With no SDK given, the local stand-in is used.
    explicit AppDelegate(std::unique_ptr<SocialSdk> socialSdk = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The URL a start argument names: a path relative to startDirectory (where the person
    // started the program), an absolute path, or a URL.
    static QUrl urlFromArgument(const QString& argument, const QString& startDirectory);

    // Launch options: the URL the application was opened with and who opened it (both may be empty).
    bool didFinishLaunching(const QUrl& launchUrl, const QString& sourceApplication);
    // The launch hand-over, for this start's options or for those a later start forwarded:
    // nothing without a URL; the hand-over pasteboard when the camera sent it (its source,
    // or our hand-over scheme); else the URL's data as an image.
    void handOverLaunch(const QUrl& url, const QString& sourceApplication);
    void didBecomeActive();
    void willTerminate();
    bool openUrl(const QUrl& url, const QString& sourceApplication);

    void checkPasteBoardWithAppName(const QString& appName);
    // Reads a local picture (a file URL) off the GUI thread and, when it decodes, offers it
    // as the hand-over image "from another app". Anything else is ignored, its reason kept
    // in openFailure.
    void checkPasteBoardWithURL(const QUrl& url);

    // The longest path or URL the open failure names in full.
    static constexpr int kMaxShownNameLength = 120;
    // Why the photo the application was last opened with could not be read; empty when it
    // was read or none was given. Also written to the log (with the whole path).
    QString openFailure() const { return openFailure_; }

    SocialSdk* socialSdk() const { return socialSdk_.get(); }
    // The cloud accounts start-up and opened URLs reach (the real services unless set).
    void setCloudAccounts(CloudAccounts& accounts) { accounts_ = &accounts; }
    // The launch steps as they ran, for the start-up log.
    const QStringList& launchSteps() const { return launchSteps_; }
    // Pictures by URL still being read.
    bool isLoadingHandOverImage() const { return pendingLoads_ > 0; }

    // The crash reports the launch found, oldest first: the last run (or an earlier one)
    // crashed. The shell says so over its first screen.
    const QStringList& crashReports() const { return crashReports_; }

    // The crash reports' folder; tests set another before launching.
    static void setCrashReportDirectory(const QString& directory);

signals:
    void handOverImageLoaded();

private:
    void step(const QString& name);

    std::unique_ptr<SocialSdk> socialSdk_;
    CloudAccounts* accounts_ = &CloudAccounts::services();
    QString openFailure_;
    QStringList crashReports_;
    QStringList launchSteps_;
    quint64 urlGeneration_ = 0;
    int pendingLoads_ = 0;
};
