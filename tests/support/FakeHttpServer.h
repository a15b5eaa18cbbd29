#pragma once
// The one HTTP/1.1 server of the tests and benchmarks, listening on 127.0.0.1 only. It reads
// each request whole (head and Content-Length body), records it, and answers with what the
// test's handler (or the route of the request's path) returns: a response, sent whole or in
// timed pieces, a connection dropped at once or halfway through the body, no answer at all
// (held, so that a request stays running until the client gives up on it), or a body that
// never ends.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct FakeRequest {
    QByteArray method;
    QByteArray target;                               // path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;    // in the order they arrived
    QByteArray body;                                 // empty when bodies are not kept
    qint64 bodySize = 0;

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when missing
    QByteArray path() const;                          // target without the query
};

struct FakeResponse {
    enum class Kind { Reply, Drop, Hold, Endless };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;    // further header lines
    int pieces = 1;             // the body goes out in this many parts,
    int pieceDelayMs = 0;       // this far apart
    bool dropHalfway = false;   // the connection is cut after half the body
    bool close = false;         // "Connection: close", and closed after the body

    static FakeResponse json(int status, const QByteArray& body) { return reply(status, "application/json", body); }
    static FakeResponse text(int status, const QByteArray& body) { return reply(status, "text/plain; charset=utf-8", body); }
    static FakeResponse bytes(int status, const QByteArray& body) { return reply(status, "application/octet-stream", body); }
    static FakeResponse reply(int status, const QByteArray& type, const QByteArray& body);
    static FakeResponse redirect(int status, const QByteArray& location);
    static FakeResponse drop() { return kindOf(Kind::Drop); }
    static FakeResponse hold() { return kindOf(Kind::Hold); }
    // 200 and bytes without end (no length), until the client hangs up.
    static FakeResponse endless() { return kindOf(Kind::Endless); }

    FakeResponse withHeader(const QByteArray& name, const QByteArray& value) const;
    FakeResponse inPieces(int count, int delayMs) const;
    FakeResponse droppedHalfway() const;
    FakeResponse closing() const;

private:
    static FakeResponse kindOf(Kind kind);
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    FakeHttpServer();
    ~FakeHttpServer() override;

    bool start();                 // listens on 127.0.0.1 at a free port
    QUrl baseUrl() const;         // http://127.0.0.1:<port>
    quint16 port() const;

    // The handler answers every request; without one, the route of the request's path
    // does, and a path without a route gets 404.
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void route(const QByteArray& path, const FakeResponse& response) { routes_.insert(path, response); }
    // Answers the requests held so far (FakeResponse::hold()) with response, so that a test
    // looks at what waits for an answer for as long as it likes, and then lets it come.
    void answerHeld(const FakeResponse& response);
    // The bench turns this off: bodies are counted, not kept.
    void setKeepBodies(bool keep) { keepBodies_ = keep; }

    const std::vector<FakeRequest>& requests() const { return requests_; }
    int requestsTo(const QByteArray& path) const;   // requests of that path so far
    qint64 bodyBytesReceived() const { return bodyBytes_; }   // counted as they arrive
    qint64 endlessBytesSent() const { return endlessBytes_; }

signals:
    void requestReceived();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool parseOne(Connection& c);
    void send(QTcpSocket* socket, const FakeResponse& response);
    void sendEndless(QTcpSocket* socket);

    QTcpServer* server_ = nullptr;
    Handler handler_;
    QHash<QByteArray, FakeResponse> routes_;
    bool keepBodies_ = true;
    std::vector<FakeRequest> requests_;
    qint64 bodyBytes_ = 0;
    qint64 endlessBytes_ = 0;
    std::vector<Connection*> connections_;
};
