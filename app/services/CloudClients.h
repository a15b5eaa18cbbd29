#pragma once
// Where the cloud-storage clients join the shell. The Dropbox and Creative Cloud clients
// fill these in when they are built into the program; until then every call answers as
// a client that is not linked would. The application delegate creates the Dropbox shared
// session at launch and offers it opened URLs; the settings list asks both for their
// linked state and unlinks them.

#include <QString>
#include <QUrl>
#include <functional>

struct DropboxClientHooks {
    // Makes the shared session from the application's key, secret and access root.
    std::function<void(const QString& appKey, const QString& appSecret, const QString& root)> createSharedSession;
    // The client's own authorisation reply: true when the client took the URL.
    std::function<bool(const QUrl& url)> handleOpenUrl;
    std::function<bool()> isLinked;
    std::function<void()> unlinkAll;
};

struct CreativeCloudClientHooks {
    std::function<bool()> isSignedIn;
    // Signs out; calls success when done (never on failure).
    std::function<void(std::function<void()> success)> signOut;
};

class CloudClients {
public:
    static DropboxClientHooks& dropbox();
    static CreativeCloudClientHooks& creativeCloud();

    // The calls with their not-linked answers when no client filled them in.
    static void createDropboxSession(const QString& appKey, const QString& appSecret, const QString& root);
    static bool dropboxHandleOpenUrl(const QUrl& url);
    static bool dropboxIsLinked();
    static void dropboxUnlinkAll();
    static bool creativeCloudIsSignedIn();
    static void creativeCloudSignOut(std::function<void()> success);

    CloudClients() = delete;
};
