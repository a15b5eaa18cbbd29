/*
 * Opens listed applications by URL scheme, appending a photo's key. It also resolves incoming URLs
 * through the installed AssetSource, stores the fetched image and posts an update notification.
 */
#include "KSAppSwitcher.h"

#include "NotificationCenter.h"
#include "SchemeHandlers.h"

QString KSAppSwitcher::urlScheme(int app)
{
    switch (app) {
    // The rows 0 to 5 match kAppCount. Any other row has no scheme and is never counted as
    // installed.
    case 0: return "snapfen://";
    case 1: return "kslumetta://";
    case 2: return "ombrel://";
    case 3: return "ksscrivane://";
    case 4: return "kstintoro://";
    case 5: return "interapp-edit://";
    default: return {};
    }
}

KSAppSwitcher& KSAppSwitcher::shared()
{
    static KSAppSwitcher instance;
    return instance;
}

bool KSAppSwitcher::isAppInstalled(int app) const
{
    const QString scheme = urlScheme(app);
    return !scheme.isEmpty() && scheme_handlers::canOpen(scheme);
}

void KSAppSwitcher::openApp(int app, const PhotoAssetReference& asset)
{
    if (!isAppInstalled(app)) return;
    // A photo is named by its local identifier, and an older asset by its URL text. An empty key
    // opens nothing.
    const QString key = asset.kind == PhotoAssetReference::Kind::Photos ? asset.localIdentifier
                                                                         : asset.representationUrl.toString();
    if (key.isEmpty()) return;
    scheme_handlers::open(QUrl(urlScheme(app) + key));
}

bool KSAppSwitcher::application(const QString& url, const QString&)
{
    return application(url);
}

QString KSAppSwitcher::stripScheme(const QString& url)
{
    const int separator = url.indexOf("://");
    return separator < 0 ? url : url.mid(separator + 3);
}

std::optional<QString> KSAppSwitcher::solvePHAssetFromALAssetURL(const QString& url) const
{
    const QString rest = stripScheme(url);
    if (source_.existsWithAssetLibraryUrl && source_.existsWithAssetLibraryUrl(rest)) return rest;
    return std::nullopt;
}

std::optional<QString> KSAppSwitcher::solvePHAssetFromLocalIdentifierURL(const QString& url) const
{
    const QString rest = stripScheme(url);
    if (source_.existsWithLocalIdentifier && source_.existsWithLocalIdentifier(rest)) return rest;
    return std::nullopt;
}

bool KSAppSwitcher::application(const QString& url)
{
    // Any URL containing "assets-library" goes to the asset-library resolver. All other URLs are
    // treated as local identifiers.
    const bool assetLibrary = url.contains("assets-library");
    const std::optional<QString> asset =
        assetLibrary ? solvePHAssetFromALAssetURL(url) : solvePHAssetFromLocalIdentifierURL(url);
    // An unresolved URL still reports handled but leaves the previous image and posts nothing.
    if (!asset) return true;
    // If no fullImage function is installed, the image becomes null, and the notification is still
    // posted.
    receivedImage_ = source_.fullImage ? source_.fullImage(*asset, assetLibrary) : QImage();
    postUpdateNotification();
    return true;
}

void KSAppSwitcher::postUpdateNotification()
{
    kit::NotificationCenter::defaultCenter().post(kUpdateNotification, nullptr);
}
