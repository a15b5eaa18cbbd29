#include "GuardedRequest.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVariant>

namespace kit::net {

namespace {

const char* const kRefusal = "kit.net.refusal";

QString tr(const char* text) { return QCoreApplication::translate("kit::net", text); }

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

void refuse(QNetworkReply* reply, const QString& why)
{
    if (!reply->property(kRefusal).toString().isEmpty() || reply->isFinished()) return;
    reply->setProperty(kRefusal, why);
    reply->abort();
}

QNetworkRequest prepared(QNetworkRequest request, const Limits& limits)
{
    // Every redirect is put to watch() first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(limits.stallTimeoutMs);
    return request;
}

QNetworkReply* watch(QNetworkReply* reply, const QUrl& origin, const Limits& limits)
{
    const qint64 max = limits.maxReplyBytes;
    // Qt reads no further ahead than this, so an endless body cannot pile up in memory.
    reply->setReadBufferSize(max + 64 * 1024);
    const QString tooLarge = tr("The reply is larger than the %1 KiB allowed; it was abandoned").arg(max / 1024);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& target) {
        const QUrl next = reply->url().resolved(target);
        if (sameOrigin(next, origin)) {
            emit reply->redirectAllowed();
            return;
        }
        const QString where = next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
        refuse(reply, tr("The service redirected the request to another site (%1); it was not followed").arg(where));
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, max, tooLarge] {
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > max) refuse(reply, tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, max, tooLarge](qint64 received, qint64) {
        if (received > max) refuse(reply, tooLarge);
    });
    if (limits.deadlineMs > 0) {
        const int seconds = (limits.deadlineMs + 999) / 1000;
        QTimer::singleShot(limits.deadlineMs, reply, [reply, seconds] {
            refuse(reply, tr("The service did not finish answering within %1 s; the request was abandoned").arg(seconds));
        });
    }
    return reply;
}

} // namespace

QNetworkReply* send(QNetworkAccessManager& manager, const QByteArray& verb, QNetworkRequest request,
                    const QByteArray& body, const Limits& limits)
{
    const QUrl origin = request.url();
    QNetworkReply* reply = verb == "GET" ? manager.get(prepared(request, limits))
                                         : manager.sendCustomRequest(prepared(request, limits), verb, body);
    return watch(reply, origin, limits);
}

QNetworkReply* send(QNetworkAccessManager& manager, const QByteArray& verb, QNetworkRequest request, QIODevice* body,
                    const Limits& limits)
{
    const QUrl origin = request.url();
    return watch(manager.sendCustomRequest(prepared(request, limits), verb, body), origin, limits);
}

QString refusal(const QNetworkReply* reply) { return reply ? reply->property(kRefusal).toString() : QString(); }

} // namespace kit::net
