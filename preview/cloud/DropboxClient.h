#pragma once
// Uploads files into the application's Dropbox folder through the HTTP API v2, on the
// shared session's link.
//
// A file up to the session's single-upload limit (150 MB) goes in one request to
// /2/files/upload; a larger one through an upload session: /2/files/upload_session/start
// with the first chunk, /append_v2 with each further chunk but the last, and /finish with
// the last chunk and the commit. Nothing appears under the final name before finish, so a
// cancelled or failed session leaves nothing behind. Every body is streamed from the file,
// one chunk window at a time, from the client's transfer thread (FileTransfers): at the
// speed of the connection whatever the interface thread is doing, and never held in memory.
//
// The commit writes "/" + name with mode "add" and autorename on: an export never replaces
// an earlier one; when the name is taken the service stores the new one under a numbered
// name ("lumetta (1).psd"), which uploadedFile reports.
//
// Signals arrive on the thread that owns the client (the GUI thread). A cancelled upload
// reports nothing. Errors carry the HTTP status (0 when no answer came) and a readable text;
// a 401 means the link is gone, and the caller unlinks.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

class DropboxSession;
class FileTransfers;
struct TransferOutcome;

struct DropboxError {
    int code = 0;          // HTTP status, or 0 when the service could not be reached
    QString text;
};

class DropboxClient : public QObject {
    Q_OBJECT
public:
    explicit DropboxClient(DropboxSession* session, QObject* parent = nullptr);
    ~DropboxClient() override;   // running uploads are abandoned quietly

    // Uploads the local file as folder + filename (folder "/"). parentRev must be empty:
    // the document is always committed as a whole new version.
    void uploadFile(const QString& filename, const QString& folder, const QString& parentRev,
                    const QString& localPath);
    // Stops the upload to that Dropbox path; nothing more is sent and nothing is reported.
    void cancelFileUpload(const QString& dropboxPath);
    // Uploads still running.
    int requestCount() const { return int(uploads_.size()); }

    // The Dropbox-API-Arg header value: compact JSON with every non-ASCII character escaped.
    static QByteArray apiArg(const QJsonObject& arg);

signals:
    // storedName: the name the service gave the file in the folder.
    void uploadedFile(const QString& dropboxPath, const QString& localPath, const QString& storedName);
    void uploadFileFailed(const QString& dropboxPath, const DropboxError& error);
    void uploadProgress(double fraction, const QString& dropboxPath, const QString& localPath);

private:
    struct Upload;
    void begin(Upload& u);
    void sendNext(Upload& u);
    void onProgress(quint64 request, qint64 sent);
    void onFinished(quint64 request, const TransferOutcome& outcome);
    Upload* uploadOf(quint64 request) const;
    void fail(const QString& dropboxPath, const DropboxError& error);
    QJsonObject commitArg(const Upload& u) const;

    QPointer<DropboxSession> session_;
    FileTransfers* transfers_;
    std::map<QString, std::unique_ptr<Upload>> uploads_;
};
