#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the network tests: each path answers with a
// status and a body, sent in a few pieces (so that downloads report progress), or drops
// the connection halfway through the body.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace photo_tests {

class HttpFake : public QObject {
    Q_OBJECT
public:
    struct Route {
        int status = 200;
        QByteArray body;
        bool dropHalfway = false;
        int pieces = 4;        // the body is written in this many parts
        int pieceDelayMs = 20;
    };

    HttpFake();
    QUrl baseUrl() const;   // http://127.0.0.1:<port>
    void route(const QString& path, const Route& route) { routes_.insert(path, route); }
    int requests(const QString& path) const { return counts_.value(path); }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, Route> routes_;
    QHash<QString, int> counts_;
};

} // namespace photo_tests
