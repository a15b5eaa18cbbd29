#pragma once
// The document uploads' requests, sent from a thread of their own. A request whose body is
// streamed from a file is fed by the thread its network manager lives on, a small piece at a
// time; on the interface thread every piece waits for the frame being drawn, and a 28 MB
// document took a minute to a server that takes it in a tenth of a second. Here the pieces
// go at the speed of the connection, and the guard of kit/net (reply limits, redirects,
// stalls) runs beside them, so that a refused reply is aborted at once, not when the
// interface thread gets to it.
//
// start() sends one request whose body is a window of a file (FileRangeDevice); progress()
// and finished() come back on the owner's thread, naming the request by its id. abort()
// ends one, after which nothing more is reported for it.
#include "kit/net/GuardedRequest.h"

#include <QByteArray>
#include <QMetaType>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QThread>

// What a finished request answered, as the clients read it from a reply.
struct TransferOutcome {
    int status = 0;                                        // the HTTP status; 0 when none came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;                                   // the network layer's words
    QString refusal;                                       // why the guard ended it (kit::net::refusal)
    QByteArray body;                                       // empty when the guard ended it

    static TransferOutcome of(QNetworkReply* reply);
};
Q_DECLARE_METATYPE(TransferOutcome)

class FileTransfers : public QObject {
    Q_OBJECT
public:
    explicit FileTransfers(QObject* parent = nullptr);
    // Aborts what still runs and ends the thread.
    ~FileTransfers() override;

    // The file is opened on the transfer thread; one that cannot be read (or is shorter than
    // the window) finishes with QNetworkReply::ContentNotFoundError and nothing sent.
    quint64 start(const QByteArray& verb, const QNetworkRequest& request, const QString& path, qint64 offset,
                  qint64 length, const kit::net::Limits& limits);
    void abort(quint64 id);

signals:
    void progress(quint64 id, qint64 sent, qint64 total);
    void finished(quint64 id, const TransferOutcome& outcome);

private:
    class Worker;
    QThread thread_;
    Worker* worker_ = nullptr;
    quint64 lastId_ = 0;
};
