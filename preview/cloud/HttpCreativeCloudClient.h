#pragma once
// The Creative Cloud client over HTTP, following the contract in CreativeCloudClient.h.
// Uploads stream the file from disk; the tokens are kept in a file only the user can read,
// and an expired access token is renewed with the refresh token before the next request.
// Every request goes through kit/net's guard; a 401 from any call ends the sign-in.
#include "CloudAccount.h"
#include "CreativeCloudClient.h"
#include "FileTransfers.h"

#include <QPointer>
#include <QUrl>
#include <map>

class QNetworkAccessManager;
class QNetworkReply;

struct CreativeCloudConfig {
    QUrl apiBase;
    QUrl authBase;
    QString tokenPath;
    int stallTimeoutMs = 120000;   // a request that moves no byte this long fails

    // LUMETTA_CC_API_URL and LUMETTA_CC_AUTH_URL (no default service answers the contract),
    // the token file in the user's configuration folder.
    static CreativeCloudConfig fromEnvironment();
};

class HttpCreativeCloudClient : public CreativeCloudClient {
    Q_OBJECT
public:
    explicit HttpCreativeCloudClient(const CreativeCloudConfig& config, QObject* parent = nullptr);
    ~HttpCreativeCloudClient() override;

    LoopbackOAuth* oauth() const { return account_->oauth(); }

    void setClientId(const QString& clientId, const QString& clientSecret, bool signUpAllowed) override;
    bool isSignedIn() const override { return account_->isLinked(); }
    void signIn(std::function<void()> success, std::function<void(const CreativeCloudError&)> error) override;
    void signOut() override;
    QString accountName() const override { return accountName_; }
    void rootFolder(int orderField, int orderDirection,
                    std::function<void(const CreativeCloudFolder&, const CreativeCloudError&)> done) override;
    CreativeCloudUpload* createFile(const QString& name, const CreativeCloudFolder& folder, const QString& localPath,
                                    const QString& contentType, int collisionPolicy,
                                    CreativeCloudUploadCallbacks callbacks) override;
    void cancelCreationRequest(CreativeCloudUpload* upload) override;
    int runningUploads() const override { return int(uploads_.size()); }

private:
    struct Running {
        quint64 request = 0;   // on the transfer thread; 0 before it starts
        CreativeCloudUploadCallbacks callbacks;
    };
    QUrl apiUrl(const QString& pathAndQuery) const;
    // Why no access token came: a refused renewal ends the sign-in, a failed one keeps it.
    CreativeCloudError noTokenError(int status);
    void startUpload(CreativeCloudUpload* upload, const QString& token, const QString& localPath, const QUrl& url,
                     const QString& contentType);
    void failLater(CreativeCloudUpload* upload, const CreativeCloudError& error);
    void finishUpload(quint64 request, const TransferOutcome& outcome);
    CreativeCloudUpload* uploadOf(quint64 request) const;
    void endUpload(CreativeCloudUpload* upload);
    static CreativeCloudError errorOf(QNetworkReply* reply, const QByteArray& body);

    CreativeCloudConfig config_;
    CloudAccount* account_;
    bool signUpAllowed_ = false;
    QString accountName_;
    std::map<CreativeCloudUpload*, Running> uploads_;
    FileTransfers* transfers_;   // the documents' bodies go from a thread of their own
};
