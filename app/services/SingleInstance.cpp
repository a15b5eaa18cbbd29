#include "SingleInstance.h"
#include "kit/LogCategories.h"

#include "AppPaths.h"
#include "PrivateFiles.h"
#include "kit/FileNames.h"

#include <QDebug>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = "lumetta-open 1";
constexpr int kMaxSource = 255;

bool safeSource(const QString& source)
{
    if (source.size() > kMaxSource) return false;
    for (QChar c : source) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

} // namespace

QString SingleInstance::defaultServerName(QString* why)
{
    // A folder of the user's own that no other user can create, link or write first: a
    // later start of another user's making can neither take the name nor redirect it.
    const privatefiles::PrivateDirectory folder(apppaths::runtimeDirectory());
    if (!folder.isOpen()) {
        if (why) *why = QFile::decodeName(QByteArray::fromStdString(folder.error()));
        return QString();
    }
    return QFile::decodeName(QByteArray::fromStdString(folder.path())) + "/instance";
}

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), serverName_(std::move(serverName)) {}


namespace {

// A local file goes as "file://" and its path's own bytes, percent-encoded: QUrl's encoded
// form would turn the bytes of a name that is not UTF-8 into U+FFFD. For a UTF-8 name this
// is the URL's usual encoded form.
QByteArray encodedUrl(const QUrl& url)
{
    if (!url.isLocalFile() || !url.host().isEmpty()) return url.toEncoded();
    return "file://" + kit::encodeFileName(url.toLocalFile()).toPercentEncoding("/");
}

// The URL of a line: a local path read back byte for byte; empty and false when malformed.
bool decodedUrl(const QByteArray& line, QUrl* url)
{
    if (line.startsWith("file:///")) {
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(7));
        if (path.contains('\0')) return false;
        *url = QUrl::fromLocalFile(kit::decodeFileName(path));
        return true;
    }
    *url = QUrl::fromEncoded(line, QUrl::StrictMode);
    return line.isEmpty() || url->isValid();
}

} // namespace

QByteArray SingleInstance::encode(const QUrl& url, const QString& sourceApplication)
{
    return kHeader + '\n' + sourceApplication.toUtf8() + '\n' + encodedUrl(url) + '\n';
}

bool SingleInstance::decode(const QByteArray& message, QUrl* url, QString* sourceApplication)
{
    if (message.size() > kMaxMessage || !message.endsWith('\n')) return false;
    const QList<QByteArray> lines = message.chopped(1).split('\n');
    if (lines.size() != 3 || lines[0] != kHeader) return false;
    for (char c : message) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return false;
    }
    const QString source = QString::fromUtf8(lines[1]);
    if (source.toUtf8() != lines[1] || !safeSource(source)) return false;
    QUrl parsed;
    if (!decodedUrl(lines[2], &parsed)) return false;
    *url = parsed;
    *sourceApplication = source;
    return true;
}

SingleInstance::Forward SingleInstance::forwardToRunningInstance(const QUrl& url, const QString& sourceApplication,
                                                                 int timeoutMs)
{
    if (serverName_.isEmpty()) return Forward::NoneRunning;
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    // No socket, or one nobody accepts on (left by a start that died): nobody runs.
    if (!socket.waitForConnected(timeoutMs)) return Forward::NoneRunning;
    // From here on a copy runs: whatever goes wrong, this start must not run beside it.
    const QByteArray message = encode(url, sourceApplication);
    if (message.size() > kMaxMessage) {
        qCWarning(lcApp).noquote() << "Single instance: the launch is too long to hand over";
        return Forward::Refused;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return Forward::Refused;
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(timeoutMs)) reply += socket.readAll();
    return reply == "ok\n" ? Forward::Taken : Forward::Refused;
}

bool SingleInstance::isServed(const QString& serverName)
{
    QLocalSocket probe;
    probe.connectToServer(serverName);
    return probe.waitForConnected(500);
}

SingleInstance::~SingleInstance()
{
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::takeLock()
{
    if (lockFd_ >= 0) return true;
    const QByteArray path = QFile::encodeName(serverName_);
    const int slash = path.lastIndexOf('/');
    const privatefiles::PrivateDirectory folder(slash > 0 ? path.left(slash).toStdString() : std::string("."));
    if (!folder.isOpen()) return false;
    const int fd = ::openat(folder.fd(), (path.mid(slash + 1) + ".lock").constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        heldByAnother_ = true;
        return false;
    }
    lockFd_ = fd;
    return true;
}

bool SingleInstance::listen()
{
    if (serverName_.isEmpty()) return false;
    // Two starts at the same moment would both find nobody listening: the one that holds the
    // lock beside the socket (for as long as it runs) is the instance.
    heldByAnother_ = false;
    if (!takeLock()) {
        if (heldByAnother_) qCWarning(lcApp).noquote() << "Single instance: another start is the instance";
        return false;
    }
    // Qt puts a socket made private into place by renaming it over any file at the path,
    // so a live instance's socket is looked for first and never replaced.
    if (isServed(serverName_)) {
        qCWarning(lcApp).noquote() << "Single instance: another start listens on" << serverName_;
        return false;
    }
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        // A socket file left by a start that ended without closing it.
        QLocalServer::removeServer(serverName_);
        if (!server_->listen(serverName_)) {
            qCWarning(lcApp).noquote() << "Single instance: cannot listen on" << serverName_ << server_->errorString();
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
    return true;
}

void SingleInstance::accept(QLocalSocket* socket)
{
    auto* buffer = new QByteArray;
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(1000);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, deadline] {
        *buffer += socket->read(kMaxMessage + 1 - buffer->size());
        if (buffer->size() > kMaxMessage) {
            qCWarning(lcApp) << "Single instance: a forwarded message was too long; dropped";
            socket->abort();
            return;
        }
        if (buffer->count('\n') < 3) return;   // not all there yet
        deadline->stop();
        QUrl url;
        QString source;
        if (!decode(*buffer, &url, &source)) {
            qCWarning(lcApp) << "Single instance: a malformed forwarded message was dropped";
            socket->abort();
            return;
        }
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        emit openRequested(url, source);
    });
}
