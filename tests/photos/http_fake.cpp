/*
 * Runs a loopback HTTP server on a free port that answers each request from a table of routes,
 * counting hits per path. The constructor buffers each connection's bytes until the header ends,
 * then hands the socket to serve(). serve() writes the status line and headers at once, then sends
 * the body in timed pieces, optionally cut in half and followed by an abort. Unknown paths get a
 * 404.
 */
#include "http_fake.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace photo_tests {

HttpFake::HttpFake()
{
    // Port 0 lets the system pick a free port; baseUrl() reads it back.
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // One buffer per connection, shared with its read handler, so split reads accumulate.
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                request->append(socket->readAll());
                if (!request->contains("\r\n\r\n")) return;
                // The request line's second space-separated token is the target, kept on the
                // socket for serve().
                socket->setProperty("path", QString::fromLatin1(request->split(' ').value(1)));
                // Clearing lets the same connection send another request.
                request->clear();
                serve(socket);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl HttpFake::baseUrl() const
{
    return QUrl(QString("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void HttpFake::serve(QTcpSocket* socket)
{
    const QString path = QUrl(socket->property("path").toString()).path();
    counts_[path]++;
    Route route;
    if (routes_.contains(path)) route = routes_.value(path);
    else route = Route{404, "not found", false, 1, 0};
    const QByteArray reason = route.status == 200 ? "OK" : "Error";
    // Content-Length is the full body even when only half is sent, so the client sees a short body
    // before the abort.
    socket->write("HTTP/1.1 " + QByteArray::number(route.status) + " " + reason + "\r\nContent-Length: " +
                  QByteArray::number(route.body.size()) + "\r\nContent-Type: application/octet-stream\r\n\r\n");
    const QByteArray body = route.dropHalfway ? route.body.left(route.body.size() / 2) : route.body;
    const int pieces = std::max(1, route.pieces);
    // Rounds up: 10 bytes in 3 pieces gives size 4, sending 4, 4 and 2.
    const int pieceSize = (body.size() + pieces - 1) / pieces;
    // Becomes null once the socket is deleted after disconnecting, so later timers skip it.
    QPointer<QTcpSocket> s(socket);
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = body.mid(i * pieceSize, pieceSize);
        const bool last = i == pieces - 1;
        // Piece i is sent after i times the route's delay.
        QTimer::singleShot(route.pieceDelayMs * i, this, [s, piece, last, route] {
            if (!s) return;
            s->write(piece);
            s->flush();
            if (last && route.dropHalfway) s->abort();
        });
    }
}

} // namespace photo_tests
