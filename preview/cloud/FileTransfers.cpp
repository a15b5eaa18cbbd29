/*
 * Runs requests with file bodies on a private thread. FileTransfers numbers each request on the
 * caller's thread and queues start and abort calls to a Worker that lives on that thread, owns the
 * network manager and keeps the running replies by id. The Worker's progress and finished signals
 * are relayed through FileTransfers' own signals, so they reach the owner's thread as queued
 * calls. Because start and abort are queued to the same thread in order, an abort issued right
 * after start still finds its reply.
 */
#include "FileTransfers.h"

#include "FileRangeDevice.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>

TransferOutcome TransferOutcome::of(QNetworkReply* reply)
{
    TransferOutcome o;
    o.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    o.error = reply->error();
    o.errorString = reply->errorString();
    o.refusal = kit::net::refusal(reply);
    o.body = kit::net::body(reply);
    return o;
}

// Lives on the transfer thread, with the network manager its requests go through.
class FileTransfers::Worker : public QObject {
    Q_OBJECT
public:
    void start(quint64 id, const QByteArray& verb, const QNetworkRequest& request, const QString& path, qint64 offset,
               qint64 length, const kit::net::Limits& limits)
    {
        // Created on first use inside the worker, so that the manager belongs to the transfer
        // thread.
        if (!manager_) manager_ = new QNetworkAccessManager(this);
        auto* body = new FileRangeDevice(path, offset, length);
        if (!body->open(QIODevice::ReadOnly)) {
            delete body;
            TransferOutcome o;
            o.error = QNetworkReply::ContentNotFoundError;
            o.errorString = QStringLiteral("the file cannot be read");
            emit finished(id, o);
            return;
        }
        QNetworkReply* reply = kit::net::send(*manager_, verb, request, body, limits);
        // The body is deleted together with its reply.
        body->setParent(reply);
        replies_.insert(id, reply);
        connect(reply, &QNetworkReply::uploadProgress, this,
                [this, id](qint64 sent, qint64 total) { emit progress(id, sent, total); });
        connect(reply, &QNetworkReply::finished, this, [this, id, reply] {
            replies_.remove(id);
            reply->deleteLater();
            // The outcome is read before the deferred deletion takes effect.
            emit finished(id, TransferOutcome::of(reply));
        });
    }

    void abort(quint64 id)
    {
        QNetworkReply* reply = replies_.take(id);
        if (!reply) return;
        // Disconnecting first keeps the aborted reply's finished signal from being reported.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    void abortAll()
    {
        // Iterates a copy of the keys, since each abort removes its own entry from the hash.
        for (quint64 id : replies_.keys()) abort(id);
    }

signals:
    void progress(quint64 id, qint64 sent, qint64 total);
    void finished(quint64 id, const TransferOutcome& outcome);

private:
    QNetworkAccessManager* manager_ = nullptr;
    QHash<quint64, QNetworkReply*> replies_;
};

FileTransfers::FileTransfers(QObject* parent) : QObject(parent)
{
    // Needed for TransferOutcome to cross threads in queued signals.
    qRegisterMetaType<TransferOutcome>();
    thread_.setObjectName(QStringLiteral("file transfers"));
    worker_ = new Worker;
    worker_->moveToThread(&thread_);
    connect(worker_, &Worker::progress, this, &FileTransfers::progress);
    connect(worker_, &Worker::finished, this, &FileTransfers::finished);
    thread_.start();
}

FileTransfers::~FileTransfers()
{
    // From here on nothing from the worker reaches this object. The blocking call waits until the
    // worker has aborted its replies and been deleted on its own thread, and only then is the
    // thread stopped.
    worker_->disconnect(this);
    QMetaObject::invokeMethod(worker_, [worker = worker_] {
        worker->abortAll();
        delete worker;   // with its network manager, on its own thread
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

quint64 FileTransfers::start(const QByteArray& verb, const QNetworkRequest& request, const QString& path,
                             qint64 offset, qint64 length, const kit::net::Limits& limits)
{
    const quint64 id = ++lastId_;
    QMetaObject::invokeMethod(worker_, [=, worker = worker_] { worker->start(id, verb, request, path, offset, length, limits); },
                              Qt::QueuedConnection);
    return id;
}

void FileTransfers::abort(quint64 id)
{
    QMetaObject::invokeMethod(worker_, [id, worker = worker_] { worker->abort(id); }, Qt::QueuedConnection);
}

#include "FileTransfers.moc"
