/*
 * Appends each SDK event to events_ in the order it arrives. The launch handler always reports the
 * launch as handled, and openUrl declines every URL.
 */
#include "SocialSdk.h"
#include "kit/LogCategories.h"

#include <QDebug>

bool LocalSocialSdk::didFinishLaunching(const QUrl&, const QString&)
{
    events_.append("launch");
    return true;
}

bool LocalSocialSdk::openUrl(const QUrl& url, const QString&)
{
    events_.append("open " + url.toString());
    return false;
}

void LocalSocialSdk::activateApp()
{
    events_.append("activate");
    qCInfo(lcApp).noquote() << "Social SDK: application activated";
}
