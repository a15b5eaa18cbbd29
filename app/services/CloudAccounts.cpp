/*
 * Implements the shell's cloud accounts over the Dropbox shared session and the Creative Cloud
 * shared client. The create calls install those shared objects, and the other calls forward to
 * them. services() hands out one function-local static instance, made on its first call.
 */
#include "CloudAccounts.h"

#include "AppPaths.h"
#include "CreativeCloudClient.h"
#include "DropboxSession.h"
#include "HttpCreativeCloudClient.h"

namespace {

class ServiceAccounts : public CloudAccounts {
public:
    void createDropboxSession(const QString& appKey, const QString& appSecret, const QString& root) override
    {
        // The environment's configuration is read first, so any key or secret it names is kept.
        // The build's values fill in only what it leaves empty, and the root always comes from the
        // caller.
        DropboxConfig config = DropboxConfig::fromEnvironment();
        // The build's own key and secret, unless the environment names others.
        if (apppaths::setting("LUMETTA_DROPBOX_APP_KEY").empty()) config.appKey = appKey;
        if (apppaths::setting("LUMETTA_DROPBOX_APP_SECRET").empty()) config.appSecret = appSecret;
        config.root = root;
        DropboxSession::setSharedSession(new DropboxSession(config));
    }
    bool dropboxHandleOpenUrl(const QUrl& url) override { return DropboxSession::sharedSession()->handleOpenURL(url); }
    bool dropboxIsLinked() override { return DropboxSession::sharedSession()->isLinked(); }
    void dropboxUnlinkAll() override { DropboxSession::sharedSession()->unlinkAll(); }
    void createCreativeCloudClient() override
    {
        CreativeCloudClient::setSharedClient(new HttpCreativeCloudClient(CreativeCloudConfig::fromEnvironment()));
    }
    // Before the start-up made the client there is no sign-in to show or end.
    bool creativeCloudIsSignedIn() override
    {
        return CreativeCloudClient::hasSharedClient() && CreativeCloudClient::sharedClient()->isSignedIn();
    }
    void creativeCloudSignOut(std::function<void()> success) override
    {
        // The sign-out is not awaited. success runs as soon as signOut returns, and it also runs
        // when no client was ever made.
        if (CreativeCloudClient::hasSharedClient()) CreativeCloudClient::sharedClient()->signOut();
        if (success) success();
    }
};

} // namespace

CloudAccounts& CloudAccounts::services()
{
    // Constructed on the first call, and the same object is returned on every later call.
    static ServiceAccounts accounts;
    return accounts;
}
