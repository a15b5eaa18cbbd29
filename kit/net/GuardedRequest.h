#pragma once
// The rules every request of ours to a web service keeps (the cloud clients, the sign-in,
// the demo pictures), in one place:
//
//  - a redirect is followed only within the origin of the request (the same scheme, host
//    and port); one to another origin is refused, and the reply ends with an error that
//    names where it would have gone, so that no token, secret or document travels on;
//  - the reply's body has a size limit, checked as it streams (its declared length first,
//    then every byte that arrives, taken from Qt's small buffer at once); past it the reply
//    is aborted;
//  - no request waits for ever: a stall timeout ends one that moves no byte for that long,
//    and a deadline, where given, ends one that has not finished in that time however slowly
//    its bytes come.
//
// send() starts the request through the manager with these rules; body() gives what came
// back; when the guard ended a reply (it then finishes with OperationCanceledError),
// refusal() says why. Everything runs on the manager's thread.
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace kit::net {

// Replies that are JSON (service calls, token answers, the demo list).
inline constexpr qint64 kJsonReplyBytes = 1 << 20;

struct Limits {
    qint64 maxReplyBytes = kJsonReplyBytes;
    int stallTimeoutMs = 30000;
    int deadlineMs = 60000;   // 0: none (transfers of documents and pictures rely on the stall timeout)
};

// verb: "GET", "POST", "PUT"...; the body is sent as given (none for a GET).
QNetworkReply* send(QNetworkAccessManager& manager, const QByteArray& verb, QNetworkRequest request,
                    const QByteArray& body, const Limits& limits);
// The body streamed from a device (which must outlive the reply; parent it to the reply).
QNetworkReply* send(QNetworkAccessManager& manager, const QByteArray& verb, QNetworkRequest request, QIODevice* body,
                    const Limits& limits);

// Why the guard ended the reply, for a person; empty when it did not.
QString refusal(const QNetworkReply* reply);
// The reply's body: the guard takes the bytes as they arrive, so read them here, not from
// the reply. Empty when the guard ended it.
QByteArray body(QNetworkReply* reply);

} // namespace kit::net
