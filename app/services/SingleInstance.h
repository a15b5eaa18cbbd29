#pragma once
// One running application per user. The first start listens on a local socket in the
// user's private runtime folder (apppaths::runtimeDirectory(): $XDG_RUNTIME_DIR/lumetta,
// else ~/.cache/lumetta/run; a real folder of the user's that no one else can write to); a
// later start hands its launch URL and source application to the running one and ends.
// Another local user can neither take the socket's name first nor point it elsewhere.
//
// A message is at most kMaxMessage bytes: "lumetta-open 1", the source
// and the URL (a local file as "file://" and its path's own bytes percent-encoded, so that a
// name that is not UTF-8 arrives whole), each ended by a line feed. The running side answers "ok\n" to a message it takes;
// anything else (too long, malformed, unsafe characters, not finished within a second)
// is dropped and the connection closed.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 4096;

    // The socket's path: <runtime folder>/instance; empty, and *why says why, when the
    // runtime folder is not private (a link, another user's, writable by others) and
    // cannot be made so without touching what the program did not make.
    static QString defaultServerName(QString* why = nullptr);

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Forward {
        Taken,         // the running instance took the launch
        NoneRunning,   // nobody listens: this start is the instance
        Refused,       // an instance runs but did not take the launch (too long, malformed,
                       // no answer in time): this start must end, not run beside it
    };
    // Hands the launch to a running instance. A busy instance is given timeoutMs for each
    // step.
    Forward forwardToRunningInstance(const QUrl& url, const QString& sourceApplication, int timeoutMs = 10000);
    // Listens for later starts (replacing a socket left by a start that died); false when
    // it cannot. The instance holds a lock beside the socket while it runs, so that of two
    // starts at the same moment only one listens.
    bool listen();
    // The last listen() failed because another start holds the lock: it is the instance, or
    // is about to listen; this start hands its launch to it.
    bool isHeldByAnother() const { return heldByAnother_; }

    static QByteArray encode(const QUrl& url, const QString& sourceApplication);
    // False for anything but a whole, well-formed message.
    static bool decode(const QByteArray& message, QUrl* url, QString* sourceApplication);

signals:
    // A later start's launch, as it forwarded it (the URL may be empty).
    void openRequested(const QUrl& url, const QString& sourceApplication);

private:
    static bool isServed(const QString& serverName);
    bool takeLock();
    void accept(QLocalSocket* socket);

    QString serverName_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1;
    bool heldByAnother_ = false;
};
