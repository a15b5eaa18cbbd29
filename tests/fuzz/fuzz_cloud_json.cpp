// The cloud services' JSON replies and the token file on any bytes: every reader answers,
// and a lifetime, however large or odd its number, becomes a time within ten years.
#include "CloudReplies.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QDateTime latest = now.addSecs(cloud_replies::kMaxLifetimeSeconds);
    cloud_replies::Tokens tokens;
    for (bool file : {false, true}) {
        if (file) cloud_replies::parseTokenFile(json, now, &tokens);
        else cloud_replies::parseTokenAnswer(json, now, &tokens);
        if (tokens.expiresAt.isValid() && (tokens.expiresAt > latest || tokens.expiresAt.toSecsSinceEpoch() < 0)) std::abort();
    }
    cloud_replies::accountName(json);
    cloud_replies::storedName(json);
    cloud_replies::uploadSessionId(json);
    QString name;
    const QString href = cloud_replies::folderHref(json, &name);
    if (!href.isEmpty() && (!href.startsWith('/') || !href.endsWith('/'))) std::abort();
    cloud_replies::reasonOf(json, {QStringLiteral("error_summary"), QStringLiteral("message")});
    return 0;
}
