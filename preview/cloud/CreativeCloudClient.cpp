/*
 * Keeps the shared client in a file-static pointer: setting a new one deletes the old one, and a
 * client being destroyed clears the pointer when it is the shared one.
 */
#include "CreativeCloudClient.h"

#include <QtGlobal>

namespace {
CreativeCloudClient* g_shared = nullptr;
} // namespace

CreativeCloudClient::~CreativeCloudClient()
{
    if (g_shared == this) g_shared = nullptr;
}

CreativeCloudClient* CreativeCloudClient::sharedClient()
{
    Q_ASSERT_X(g_shared, "CreativeCloudClient", "the program's start-up (or a test) sets the shared client");
    return g_shared;
}

bool CreativeCloudClient::hasSharedClient() { return g_shared != nullptr; }

void CreativeCloudClient::setSharedClient(CreativeCloudClient* client)
{
    // Setting the same client again returns early, so it is not deleted while still in use.
    if (g_shared == client) return;
    delete g_shared;
    g_shared = client;
}
