#include "AppDelegate.h"

#include "KSPasteboard.h"
#include "KSRateThisApp.h"
#include "kit/Assets.h"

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
    const QImage image = loadImageFromUrl(url);
    if (image.isNull()) return;
    KSPasteboard& pasteboard = KSPasteboard::shared();
    pasteboard.clearContents();
    pasteboard.setFromApp(kit::localized("another app"));   // before the image: observers read it
    pasteboard.setPasteImage(image);
}
