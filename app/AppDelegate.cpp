#include "AppDelegate.h"

#include "KSPasteboard.h"
#include "KSRateThisApp.h"
#include "kit/Assets.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

QUrl AppDelegate::urlFromArgument(const QString& argument, const QString& startDirectory)
{
    // A file that is there is a file, even when its name looks like a URL ("a:b.jpg").
    const QString asFile = QDir(startDirectory).absoluteFilePath(argument);
    if (QFileInfo::exists(asFile)) return QUrl::fromLocalFile(asFile);
    return QUrl::fromUserInput(argument, startDirectory, QUrl::AssumeLocalFile);
}

bool AppDelegate::didFinishLaunching(const QUrl& launchUrl, const QString& sourceApplication)
{
    KSRateThisApp::resetCounterIfNewBuild();
    if (!launchUrl.isEmpty()) {
        if (sourceApplication == kCameraAppIdentifier) checkPasteBoardWithAppName(kCameraAppName);
        else checkPasteBoardWithURL(launchUrl);
    }
    return true;
}

void AppDelegate::willTerminate()
{
    KSPasteboard::shared().clearContents();
}

bool AppDelegate::openUrl(const QUrl& url, const QString& sourceApplication)
{
    if (sourceApplication == kCameraAppIdentifier) checkPasteBoardWithAppName(kCameraAppName);
    else if (!sourceApplication.isEmpty()) checkPasteBoardWithURL(url);
    return !sourceApplication.isEmpty();
}

void AppDelegate::checkPasteBoardWithAppName(const QString& appName)
{
    KSPasteboard::shared().readContentsFromApp(appName);
}

void AppDelegate::checkPasteBoardWithURL(const QUrl& url)
{
    QString why;
    const QImage image = loadImageFromUrl(url, &why);
    if (image.isNull()) {
        const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
        openFailure_ = kit::localized("The photo %1 could not be opened: %2.").arg(shown, why);
        qWarning().noquote() << openFailure_;
        return;
    }
    openFailure_.clear();
    KSPasteboard& pasteboard = KSPasteboard::shared();
    pasteboard.clearContents();
    pasteboard.setFromApp(kit::localized("another app"));   // before the image: observers read it
    pasteboard.setPasteImage(image);
}
