/*
 * Implements CloudAccounts with one std::function per call, so that a test sets only the answers
 * it needs. Each override calls its function when one is set. When it is unset, the boolean
 * queries return false and the void calls do nothing, so the accounts look never linked and never
 * signed in. createCreativeCloudClient has no hook and always does nothing.
 */
#pragma once
#include "CloudAccounts.h"

#include <functional>

// Cloud accounts whose answers a test sets; unset, they answer as accounts never linked.
struct FakeCloudAccounts : CloudAccounts {
    std::function<void(const QString&, const QString&, const QString&)> createSharedSession;
    std::function<bool(const QUrl&)> handleOpenUrl;
    std::function<bool()> isLinked;
    std::function<void()> unlinkAll;
    std::function<bool()> isSignedIn;
    std::function<void(std::function<void()>)> signOut;

    void createDropboxSession(const QString& key, const QString& secret, const QString& root) override
    {
        if (createSharedSession) createSharedSession(key, secret, root);
    }
    bool dropboxHandleOpenUrl(const QUrl& url) override { return handleOpenUrl && handleOpenUrl(url); }
    bool dropboxIsLinked() override { return isLinked && isLinked(); }
    void dropboxUnlinkAll() override
    {
        if (unlinkAll) unlinkAll();
    }
    void createCreativeCloudClient() override {}
    bool creativeCloudIsSignedIn() override { return isSignedIn && isSignedIn(); }
    void creativeCloudSignOut(std::function<void()> success) override
    {
        if (signOut) signOut(std::move(success));
    }
};
