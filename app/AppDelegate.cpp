#include "AppDelegate.h"
#include "kit/LogCategories.h"

#include "CloudAccounts.h"
#include "CrashReporter.h"
#include "KSPasteboard.h"
#include "KSRateThisApp.h"
#include "SocialSdk.h"
#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/FileNames.h"
#include "kit/ImageCache.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

QString g_crashDirectory;

// A path or URL as a dialog shows it: long ones keep their start and their end (the file's
// name) around an ellipsis, so that the dialog fits the window.
QString shownName(const QString& name)
{
    if (name.size() <= AppDelegate::kMaxShownNameLength) return name;
    const int head = AppDelegate::kMaxShownNameLength / 3;
    return name.left(head) + QChar(0x2026) + name.right(AppDelegate::kMaxShownNameLength - head - 1);
}

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<SocialSdk> socialSdk, QObject* parent)
    : QObject(parent), socialSdk_(socialSdk ? std::move(socialSdk) : std::make_unique<LocalSocialSdk>())
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setCrashReportDirectory(const QString& directory)
{
    g_crashDirectory = directory;
}

void AppDelegate::step(const QString& name)
{
    launchSteps_.append(name);
}

QUrl AppDelegate::urlFromArgument(const QString& argument, const QString& startDirectory)
{
    // A file that is there is a file, even when its name looks like a URL ("a:b.jpg").
    const QString asFile = QDir(startDirectory).absoluteFilePath(argument);
    if (kit::fileExists(asFile)) return QUrl::fromLocalFile(asFile);
    return QUrl::fromUserInput(argument, startDirectory, QUrl::AssumeLocalFile);
}

bool AppDelegate::didFinishLaunching(const QUrl& launchUrl, const QString& sourceApplication)
{
    accounts_->createDropboxSession(kDropboxAppKey, kDropboxAppSecret, kDropboxRoot);
    accounts_->createCreativeCloudClient();
    step("cloud accounts");

    KSRateThisApp::resetCounterIfNewBuild();
    step("rate counters");

    kit::ImageCacheFormat thumbnail;
    thumbnail.name = "thumbnail";
    thumbnail.compressionQuality = 1.0;
    thumbnail.diskCapacity = 524288;
    thumbnail.scaleMode = kit::ImageCacheFormat::None;
    thumbnail.size = QSize(160, 160);
    kit::ImageCache::shared().registerFormat(thumbnail);
    step("image cache");

    const std::string crashes =
        g_crashDirectory.isEmpty() ? CrashReporter::defaultDirectory() : QFile::encodeName(g_crashDirectory).toStdString();
    CrashReporter::logPendingReports(crashes);
    crashReports_.clear();
    for (const std::string& report : CrashReporter::pendingReports(crashes))
        crashReports_ << QFile::decodeName(QByteArray::fromStdString(report));
    CrashReporter::start(crashes);
    step("crash reporter");

    handOverLaunch(launchUrl, sourceApplication);
    step("launch hand-over");

    const bool result = socialSdk_->didFinishLaunching(launchUrl, sourceApplication);
    step("social sdk");
    return result;
}

void AppDelegate::handOverLaunch(const QUrl& url, const QString& sourceApplication)
{
    if (url.isEmpty()) return;
    // The desktop cannot say which application opened our scheme: the scheme itself says
    // that the sibling camera left its image on the hand-over pasteboard.
    if (sourceApplication == kCameraAppIdentifier || url.scheme() == kHandOverScheme)
        checkPasteBoardWithAppName(kCameraAppName);
    else checkPasteBoardWithURL(url);
}

void AppDelegate::didBecomeActive()
{
    socialSdk_->activateApp();
}

void AppDelegate::willTerminate()
{
    KSPasteboard::shared().clearContents();
}

bool AppDelegate::openUrl(const QUrl& url, const QString& sourceApplication)
{
    if (sourceApplication == kCameraAppIdentifier) checkPasteBoardWithAppName(kCameraAppName);
    else if (!sourceApplication.isEmpty()) checkPasteBoardWithURL(url);

    if (accounts_->dropboxHandleOpenUrl(url)) {
        if (accounts_->dropboxIsLinked()) qCInfo(lcApp).noquote() << "Dropbox linked successfully!";
        return true;
    }
    return socialSdk_->openUrl(url, sourceApplication);
}

void AppDelegate::checkPasteBoardWithAppName(const QString& appName)
{
    KSPasteboard::shared().readContentsFromApp(appName);
}

void AppDelegate::checkPasteBoardWithURL(const QUrl& url)
{
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const quint64 generation = ++urlGeneration_;
    ++pendingLoads_;
    // The delegate is checked on the GUI thread: it may be gone before the picture is read.
    QPointer<AppDelegate> self(this);
    kit::dispatchBackground(kit::QueuePriority::Default, [self, url, shown, generation] {
        QString why;
        const QImage image = loadImageFromUrl(url, &why);
        kit::dispatchMain([self, image, url, shown, why, generation] {
            if (!self) return;
            --self->pendingLoads_;
            // A later URL replaced this one while it was read.
            if (generation == self->urlGeneration_) {
                if (image.isNull()) {
                    const QString text = kit::localized("The photo %1 could not be opened: %2.");
                    self->openFailure_ = text.arg(shownName(shown), why);
                    qCWarning(lcApp).noquote() << text.arg(shown, why);
                } else {
                    self->openFailure_.clear();
                    KSPasteboard& pasteboard = KSPasteboard::shared();
                    pasteboard.clearContents();
                    // Before the image: observers read them.
                    pasteboard.setFromApp(kit::localized("another app"));
                    pasteboard.setPasteSourcePath(url.toLocalFile());
                    pasteboard.setPasteImage(image);
                }
            }
            emit self->handOverImageLoaded();
        });
    });
}
