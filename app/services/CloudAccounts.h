#pragma once
// The cloud-storage accounts as the shell sees them: the application delegate creates the
// Dropbox shared session and the Creative Cloud shared client at launch and offers Dropbox
// opened URLs; the settings list asks both
// services for their linked state and unlinks them. Both get the accounts from whoever
// makes them: the program hands them services(), the real clients (preview/cloud).

#include <QString>
#include <QUrl>
#include <functional>

class CloudAccounts {
public:
    virtual ~CloudAccounts() = default;

    // Makes the Dropbox shared session from the application's key, secret and access root.
    virtual void createDropboxSession(const QString& appKey, const QString& appSecret, const QString& root) = 0;
    // Dropbox's own authorisation reply: true when the client took the URL.
    virtual bool dropboxHandleOpenUrl(const QUrl& url) = 0;
    virtual bool dropboxIsLinked() = 0;
    virtual void dropboxUnlinkAll() = 0;
    // Makes the Creative Cloud shared client from the environment's service addresses.
    virtual void createCreativeCloudClient() = 0;
    virtual bool creativeCloudIsSignedIn() = 0;
    // Signs out; calls success when done (never on failure).
    virtual void creativeCloudSignOut(std::function<void()> success) = 0;

    // The program's accounts: the Dropbox shared session and the Creative Cloud shared client.
    static CloudAccounts& services();
};
