/*
 * Starts network requests and sets guards on each reply: redirects pass only to the first
 * request's origin, the declared and received body sizes are checked against a limit, and an
 * optional deadline timer aborts a slow reply. Every guard goes through refuse, which records a
 * reason as a reply property before aborting, so refusal and body can tell a guarded end from an
 * ordinary error. Received bytes build up in a Body child of the reply, found again by its object
 * name.
 */
#include "GuardedRequest.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVariant>

namespace kit::net {

namespace {

const char* const kRefusal = "kit.net.refusal";

// The body as it arrives, drained from the reply at once so that Qt's own buffer stays small
// and every byte is counted.
class Body : public QObject {
public:
    using QObject::QObject;
    QByteArray bytes;
};

QString tr(const char* text) { return QCoreApplication::translate("kit::net", text); }

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

void refuse(QNetworkReply* reply, const QString& why)
{
    // Only the first reason is kept, and a finished reply is left alone, so a guard firing during
    // or after the abort changes nothing.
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
    // Qt reads no further ahead than this; what it has read is taken at once.
    reply->setReadBufferSize(256 * 1024);
    auto* body = new Body(reply);
    // body() finds this child by this name.
    body->setObjectName(QString::fromLatin1(kRefusal));
    const QString tooLarge = tr("The reply is larger than the %1 KiB allowed; it was abandoned").arg(max / 1024);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& target) {
        const QUrl next = reply->url().resolved(target);
        // Comparing with the first request's URL rather than the previous hop keeps a whole chain
        // of redirects within the origin; port(-1) treats an unstated port as different from an
        // explicit default one.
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
    QObject::connect(reply, &QNetworkReply::readyRead, body, [reply, body, max, tooLarge] {
        if (!kit::net::refusal(reply).isEmpty()) return;
        // Reads at most one byte past the limit: with max 1048576 and 1048570 bytes held, it reads
        // up to 7, so an overflow is seen without draining everything.
        body->bytes += reply->read(max + 1 - body->bytes.size());
        if (body->bytes.size() > max) {
            // The partial body is dropped, so nothing of a refused reply is handed out.
            body->bytes.clear();
            refuse(reply, tooLarge);
        }
    });
    if (limits.deadlineMs > 0) {
        // Rounded up for the message: 1500 ms reads as 2 s.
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
    // A GET goes through get(), which sends no body; any other verb carries the body as given.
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

QByteArray body(QNetworkReply* reply)
{
    Body* kept = reply->findChild<Body*>(QString::fromLatin1(kRefusal), Qt::FindDirectChildrenOnly);
    if (!kept) return reply->readAll();
    // A guarded end yields nothing, even when bytes were already taken.
    if (!refusal(reply).isEmpty()) return {};
    // Whatever is still in the reply after the last readyRead is appended to what Body took.
    return kept->bytes + reply->readAll();
}

} // namespace kit::net
