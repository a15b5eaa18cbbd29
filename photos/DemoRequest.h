#pragma once
// One fetch of a demo address (the list, a thumbnail, a full picture). Only two kinds of
// address are fetched:
//
//  - http and https, through kit/net's guard: no redirect to another site, the body at most
//    maxBytes (aborted as it streams past it), a stall timeout and a deadline of four times
//    that for the whole request;
//  - a file of the bundled catalogue (the bundle's own "assets" folder), read on a worker
//    thread as a regular file only, so that nothing blocks the interface thread.
//
// Anything else (another file: address, other schemes) is refused with a reason. Signals
// come on the GUI thread; after cancel() none comes.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class DemoRequest : public QObject {
    Q_OBJECT
public:
    // Whether the address may be fetched at all (see above).
    static bool isAllowed(const QUrl& url);
    // The shared network access of the demo pictures.
    static QNetworkAccessManager& network();

    DemoRequest(const QUrl& url, qint64 maxBytes, int stallTimeoutMs, QObject* parent = nullptr);
    ~DemoRequest() override;

    void start();
    void cancel();

signals:
    void progress(qint64 received, qint64 total);
    // error empty: the body arrived whole (an HTTP 200, or the file).
    void finished(const QByteArray& body, const QString& error);

private:
    void readBundledFile();

    QUrl url_;
    qint64 maxBytes_;
    int stallTimeoutMs_;
    QPointer<QNetworkReply> reply_;
    bool cancelled_ = false;
};
