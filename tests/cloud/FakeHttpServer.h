#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the cloud clients' tests and bench. It reads
// each request whole (head and Content-Length body), records it, and answers with what the
// test's handler returns: a response, a dropped connection, or no answer at all (held), so
// that a request stays running until the client gives up on it.
#include <QByteArray>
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
    enum class Kind { Reply, Drop, Hold };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;

    static FakeResponse json(int status, const QByteArray& body) { return {Kind::Reply, status, "application/json", body}; }
    static FakeResponse text(int status, const QByteArray& body) { return {Kind::Reply, status, "text/plain; charset=utf-8", body}; }
    static FakeResponse drop() { return {Kind::Drop, 0, {}, {}}; }
    static FakeResponse hold() { return {Kind::Hold, 0, {}, {}}; }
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

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // The bench turns this off: bodies are counted, not kept.
    void setKeepBodies(bool keep) { keepBodies_ = keep; }

    const std::vector<FakeRequest>& requests() const { return requests_; }
    qint64 bodyBytesReceived() const { return bodyBytes_; }   // counted as they arrive

signals:
    void requestReceived();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool parseOne(Connection& c);

    QTcpServer* server_ = nullptr;
    Handler handler_;
    bool keepBodies_ = true;
    std::vector<FakeRequest> requests_;
    qint64 bodyBytes_ = 0;
    std::vector<Connection*> connections_;
};
