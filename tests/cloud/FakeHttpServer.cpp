/*
 * Accepts local connections and answers HTTP/1.1 requests one at a time per connection. Each
 * socket gets a Connection record that keeps its unread bytes and a parse state. Each readyRead
 * appends to the buffer, then parseOne runs as long as it completes requests: it takes a head up
 * to the blank line, then a Content-Length body. The request is then recorded and handed to the
 * handler, and the answer is written back. A held connection keeps its socket open but is never
 * parsed or answered again.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

QByteArray FakeRequest::header(const QByteArray& name) const
{
    // The first header whose name matches wins.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

QByteArray FakeRequest::path() const
{
    // A target without '?' is returned whole.
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

struct FakeHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    bool inBody = false;
    qint64 bodyLeft = 0;
    FakeRequest request;
    bool held = false;
};

FakeHttpServer::FakeHttpServer() : server_(new QTcpServer(this)) {}

FakeHttpServer::~FakeHttpServer()
{
    // Only the Connection records are deleted here.
    for (Connection* c : connections_) delete c;
}

bool FakeHttpServer::start()
{
    connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    // Port 0 lets the system choose a free port; port() reads it back.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Turning off send coalescing makes small replies leave at once.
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
    // Bytes from a socket with no record are left unread.
    if (!c) return;
    // Acknowledge at once: a delayed acknowledgement would hold the client's last segment
    // of each request for tens of milliseconds on loopback.
    const int one = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    c->buffer += socket->readAll();
    // Several pipelined requests that arrive in one read are each answered here; a hold stops the
    // loop.
    while (!c->held && parseOne(*c)) {
    }
}

// Consumes what it can of one request; true when a request was answered and another may follow.
bool FakeHttpServer::parseOne(Connection& c)
{
    if (!c.inBody) {
        const int end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0) return false;
        // The lines are split on '\n', and trimming strips each trailing '\r'.
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        c.buffer.remove(0, end + 4);
        c.request = FakeRequest{};
        // "GET /a?b HTTP/1.1" gives the method GET and the target "/a?b".
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        c.request.method = first.value(0);
        c.request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // A line without a name before its colon is skipped.
            if (colon > 0) c.request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or unreadable Content-Length reads as 0, which means no body.
        c.bodyLeft = c.request.header("Content-Length").toLongLong();
        c.inBody = true;
    }
    // A Content-Length of 10 with 6 bytes buffered takes 6, leaves 4 owed, and waits for the next
    // read.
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

    // The request is recorded before the handler runs, so dropped and held requests are counted
    // too.
    requests_.push_back(c.request);
    const FakeResponse response = handler_ ? handler_(c.request) : FakeResponse::json(200, "{}");
    emit requestReceived();
    switch (response.kind) {
    case FakeResponse::Kind::Drop:
        // After a drop, any bytes still buffered are never parsed.
        c.socket->abort();
        return false;
    case FakeResponse::Kind::Hold:
        // The socket stays open and unanswered; later bytes pile up in the buffer unparsed.
        c.held = true;
        return false;
    case FakeResponse::Kind::Reply:
        break;
    }
    // Every reply uses the reason phrase "Status", whatever the code.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    out += response.body;
    c.socket->write(out);
    // True lets onReadyRead look for another request already in the buffer.
    return true;
}
