/*
 * Fetches one demo address and reports its bytes through finished on the GUI thread: http and
 * https go through kit::net::send with size and time limits, and files of the bundle are read on a
 * worker. start checks the address first. cancel, which the destructor also runs, sets a flag that
 * every later delivery checks, so no signal follows it.
 */
#include "DemoRequest.h"

#include "kit/Assets.h"
#include "kit/Dispatch.h"
#include "kit/net/GuardedRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString bundledFolder() { return QFileInfo(kit::Assets::path("assets")).canonicalFilePath(); }

// The file's bytes when it is a regular file of at most maxBytes; else the reason.
QByteArray readRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    // O_NONBLOCK keeps the open of a pipe or device from waiting. The file type is checked
    // afterwards on the descriptor itself, so the file that is checked is the file that is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return {};
    }
    QFile file;
    // From here the QFile owns the descriptor and closes it on every return below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return {};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return {};
    }
    // The message gives the limit in KiB: 16 MiB reads as "larger than 16384 KiB".
    if (info.st_size > maxBytes) {
        *error = QStringLiteral("%1 is larger than %2 KiB").arg(path).arg(maxBytes / 1024);
        return {};
    }
    // The read stops at maxBytes even if the file grew after fstat.
    return file.read(maxBytes);
}

} // namespace

bool DemoRequest::isAllowed(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") return url.isValid() && !url.host().isEmpty();
    if (scheme != "file" || !url.isLocalFile()) return false;
    // Inside the bundle, after every link and ".." is resolved.
    const QString folder = bundledFolder();
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a missing file is refused. The
    // added '/' keeps a sibling such as "assets2" from passing the prefix test, and an empty
    // bundle folder refuses every file.
    return !folder.isEmpty() && path.startsWith(folder + '/');
}

QNetworkAccessManager& DemoRequest::network()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}

DemoRequest::DemoRequest(const QUrl& url, qint64 maxBytes, int stallTimeoutMs, QObject* parent)
    : QObject(parent), url_(url), maxBytes_(maxBytes), stallTimeoutMs_(stallTimeoutMs)
{
}

DemoRequest::~DemoRequest() { cancel(); }

void DemoRequest::start()
{
    if (!isAllowed(url_)) {
        const QString why = tr("Only http and https addresses are fetched: %1").arg(url_.toString(QUrl::RemoveQuery));
        // Queued, so a refusal reaches the caller after start returns, as a real fetch would, and
        // a cancel right after start still drops it.
        QMetaObject::invokeMethod(this, [this, why] {
            if (!cancelled_) emit finished({}, why);
        }, Qt::QueuedConnection);
        return;
    }
    if (url_.isLocalFile()) return readBundledFile();
    QNetworkReply* reply = kit::net::send(network(), "GET", QNetworkRequest(url_), QByteArray(),
                                          {maxBytes_, stallTimeoutMs_, 4 * stallTimeoutMs_});
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, &DemoRequest::progress);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        reply_ = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The guard's refusal is taken first, then the network error, then any status other than
        // 200; the body is read only when none of these applies.
        QString error = kit::net::refusal(reply);
        if (error.isEmpty() && reply->error() != QNetworkReply::NoError) error = reply->errorString();
        if (error.isEmpty() && status != 200) error = tr("The service answered %1").arg(status);
        const QByteArray body = error.isEmpty() ? kit::net::body(reply) : QByteArray();
        if (!cancelled_) emit finished(body, error);
    });
}

void DemoRequest::readBundledFile()
{
    QPointer<DemoRequest> self(this);
    const QString path = url_.toLocalFile();
    // Copied, so the worker touches nothing of the object.
    const qint64 max = maxBytes_;
    kit::dispatchBackground(kit::QueuePriority::Default, [self, path, max] {
        QString error;
        const QByteArray body = readRegularFile(path, max, &error);
        kit::dispatchMain([self, body, error] {
            if (!self || self->cancelled_) return;
            if (error.isEmpty()) emit self->progress(body.size(), body.size());
            emit self->finished(body, error);
        }, self.data());
    });
}

void DemoRequest::cancel()
{
    cancelled_ = true;
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        // Disconnected before the abort, so the finished signal that the abort emits never reaches
        // the handler set up in start.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
