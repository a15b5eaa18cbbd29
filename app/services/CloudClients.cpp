/*
 * Keeps one static hook table per cloud client and routes each call through it. An empty hook
 * answers as an unlinked client would: the bool calls return false and the void calls do nothing.
 */
#include "CloudClients.h"

DropboxClientHooks& CloudClients::dropbox()
{
    static DropboxClientHooks hooks;
    return hooks;
}

CreativeCloudClientHooks& CloudClients::creativeCloud()
{
    static CreativeCloudClientHooks hooks;
    return hooks;
}

void CloudClients::createDropboxSession(const QString& appKey, const QString& appSecret, const QString& root)
{
    if (dropbox().createSharedSession) dropbox().createSharedSession(appKey, appSecret, root);
}

bool CloudClients::dropboxHandleOpenUrl(const QUrl& url)
{
    // The && short-circuits, so an unset hook is never invoked and the answer is false.
    return dropbox().handleOpenUrl && dropbox().handleOpenUrl(url);
}

bool CloudClients::dropboxIsLinked()
{
    return dropbox().isLinked && dropbox().isLinked();
}

void CloudClients::dropboxUnlinkAll()
{
    if (dropbox().unlinkAll) dropbox().unlinkAll();
}

bool CloudClients::creativeCloudIsSignedIn()
{
    return creativeCloud().isSignedIn && creativeCloud().isSignedIn();
}

void CloudClients::creativeCloudSignOut(std::function<void()> success)
{
    // success is moved into the hook. With no hook set, it is dropped and never called.
    if (creativeCloud().signOut) creativeCloud().signOut(std::move(success));
}
