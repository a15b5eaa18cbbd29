/*
 * Runs a loopback HTTP/1.1 server that test code scripts request by request. Each accepted socket
 * gets a Connection record with a buffer of unparsed bytes. On each read, parseOne is called in a
 * loop. It takes a request head up to the blank line, then Content-Length body bytes, which may
 * span several reads. It records each complete request, answers it from the handler, a route or a
 * 404, and emits requestReceived. The held flag stops parsing on a connection until answerHeld
 * resumes it or for good. FakeResponse builders return modified copies so they chain.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Linear scan where the first match wins among repeated names, so a missing Content-Length yields
// an empty array that parses as 0.
QByteArray FakeRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

// For example, "/a?b=1" gives "/a", and a target without '?' is returned whole.
QByteArray FakeRequest::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

FakeResponse FakeResponse::reply(int status, const QByteArray& type, const QByteArray& body)
{
    FakeResponse r;
    r.status = status;
    r.contentType = type;
    r.body = body;
    return r;
}

FakeResponse FakeResponse::redirect(int status, const QByteArray& location)
{
    // Built on text(), so the response is plain text with body "moved" plus the Location line.
    return text(status, "moved").withHeader("Location", location);
}

FakeResponse FakeResponse::kindOf(Kind kind)
{
    FakeResponse r;
    r.kind = kind;
    return r;
}

// Appends rather than replaces, so the same name given twice is sent twice; *this is left
// unchanged for reuse as a base.
FakeResponse FakeResponse::withHeader(const QByteArray& name, const QByteArray& value) const
{
    FakeResponse r = *this;
    r.headers.append({name, value});
    return r;
}

FakeResponse FakeResponse::inPieces(int count, int delayMs) const
{
    FakeResponse r = *this;
    r.pieces = count;
    r.pieceDelayMs = delayMs;
    return r;
}

FakeResponse FakeResponse::droppedHalfway() const
{
    FakeResponse r = *this;
    r.dropHalfway = true;
    return r;
}

FakeResponse FakeResponse::closing() const
{
    FakeResponse r = *this;
    r.close = true;
    return r;
}

// Bytes read but not yet parsed wait in buffer. inBody and bodyLeft carry a partly received body
// across reads. held stops parsing, and waiting marks a held request that answerHeld may still
// answer.
struct FakeHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    bool inBody = false;
    qint64 bodyLeft = 0;
    FakeRequest request;
    bool held = false;
    bool waiting = false;   // held with no answer yet (FakeResponse::hold())
};

FakeHttpServer::FakeHttpServer() : server_(new QTcpServer(this)) {}

FakeHttpServer::~FakeHttpServer()
{
    for (Connection* c : connections_) delete c;
}

bool FakeHttpServer::start()
{
    connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port. The signal is connected first so that no early
    // connection is missed.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

int FakeHttpServer::requestsTo(const QByteArray& path) const
{
    int n = 0;
    for (const FakeRequest& r : requests_) n += r.path() == path;
    return n;
}

void FakeHttpServer::answerHeld(const FakeResponse& response)
{
    for (Connection* c : connections_) {
        if (!c->waiting || !c->socket) continue;
        c->waiting = false;
        send(c->socket, response);
        // The connection takes requests again (unless the answer closes it).
        c->held = response.close || response.dropHalfway;
        while (!c->held && parseOne(*c)) {
        }
    }
}

void FakeHttpServer::onNewConnection()
{
    // Drains every pending socket. LowDelayOption turns off Nagle's algorithm so small replies
    // leave at once.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* c = new Connection;
        c->socket = socket;
        connections_.push_back(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    Connection* c = nullptr;
    for (Connection* each : connections_)
        if (each->socket == socket) c = each;
    // A socket without a record is ignored.
    if (!c) return;
    // Acknowledge at once: a delayed acknowledgement would hold the client's last segment
    // of each request for tens of milliseconds on loopback.
    const int one = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    c->buffer += socket->readAll();
    while (!c->held && parseOne(*c)) {
    }
}

// Consumes what it can of one request; true when a request was answered and another may follow.
bool FakeHttpServer::parseOne(Connection& c)
{
    if (!c.inBody) {
        const int end = c.buffer.indexOf("\r\n\r\n");
        // The head is not complete yet, so the code waits for more bytes with the buffer
        // untouched.
        if (end < 0) return false;
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        c.buffer.remove(0, end + 4);
        c.request = FakeRequest{};
        // For "GET /a?x=1 HTTP/1.1" this gives method "GET" and target "/a?x=1". Missing parts
        // come out empty. Splitting on '\n' and then trimming removes the '\r'.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        c.request.method = first.value(0);
        c.request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Lines with no colon or an empty name are skipped.
            if (colon > 0) c.request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        c.bodyLeft = c.request.header("Content-Length").toLongLong();
        c.inBody = true;
    }
    const qint64 take = qMin<qint64>(c.bodyLeft, c.buffer.size());
    if (take > 0) {
        if (keepBodies_) c.request.body += c.buffer.left(int(take));
        c.request.bodySize += take;
        bodyBytes_ += take;
        c.bodyLeft -= take;
        c.buffer.remove(0, int(take));
    }
    if (c.bodyLeft > 0) return false;
    c.inBody = false;

    requests_.push_back(c.request);
    FakeResponse response = FakeResponse::text(404, "not found");
    // A handler, when set, takes precedence over routes.
    if (handler_) response = handler_(c.request);
    else if (routes_.contains(c.request.path())) response = routes_.value(c.request.path());
    emit requestReceived();
    switch (response.kind) {
    case FakeResponse::Kind::Drop:
        c.socket->abort();
        return false;
    case FakeResponse::Kind::Hold:
        c.held = true;
        c.waiting = true;
        return false;
    case FakeResponse::Kind::Endless:
        c.held = true;
        sendEndless(c.socket);
        return false;
    case FakeResponse::Kind::Reply:
        break;
    }
    send(c.socket, response);
    // The connection is finished, so leftover buffered bytes are never parsed.
    if (response.close || response.dropHalfway) c.held = true;   // nothing more on it
    return !c.held;
}

void FakeHttpServer::send(QTcpSocket* socket, const FakeResponse& response)
{
    // Any status of 300 or above gets the reason phrase "Status".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + (response.status < 300 ? " OK" : " Status") + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& h : response.headers) head += h.first + ": " + h.second + "\r\n";
    if (response.close) head += "Connection: close\r\n";
    head += "\r\n";
    // A 10-byte body sends 5 bytes while Content-Length still says 10, so the client sees a
    // truncated body.
    const QByteArray body = response.dropHalfway ? response.body.left(response.body.size() / 2) : response.body;
    const bool ends = response.close || response.dropHalfway;
    if (response.pieces <= 1 && response.pieceDelayMs == 0) {
        socket->write(head + body);
        if (response.dropHalfway) {
            socket->flush();
            socket->abort();
        } else if (response.close) {
            socket->disconnectFromHost();
        }
        return;
    }
    socket->write(head);
    const int pieces = qMax(1, response.pieces);
    // Ceiling division: a body of 10 in 3 pieces gives size 4, so pieces of 4, 4 and 2. A body of
    // 2 in 3 pieces gives 1, 1 and an empty last piece.
    const int pieceSize = (int(body.size()) + pieces - 1) / pieces;
    QPointer<QTcpSocket> s(socket);
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = body.mid(qsizetype(i) * pieceSize, pieceSize);
        const bool last = i == pieces - 1;
        // Piece i is written after i*pieceDelayMs, so the first piece goes out on the next
        // event-loop turn. The QPointer lets pieces for a destroyed socket be skipped.
        QTimer::singleShot(response.pieceDelayMs * i, this, [s, piece, last, ends, response] {
            if (!s) return;
            s->write(piece);
            s->flush();
            if (last && ends) response.dropHalfway ? s->abort() : s->disconnectFromHost();
        });
    }
}

void FakeHttpServer::sendEndless(QTcpSocket* socket)
{
    // Opens a JSON array that is never closed, with no Content-Length, so the body ends only when
    // the connection does.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
    // Parented to the socket, so the timer is deleted along with it.
    auto* timer = new QTimer(socket);
    const QByteArray piece(64 * 1024, ' ');
    QPointer<QTcpSocket> s(socket);
    connect(timer, &QTimer::timeout, this, [this, s, piece, timer] {
        if (!s || s->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // Backpressure: no new piece is written while more than 256 KiB are still queued.
        if (s->bytesToWrite() > 4 * piece.size()) return;   // at the pace the client reads
        s->write(piece);
        endlessBytes_ += piece.size();
    });
    timer->start(1);
}
