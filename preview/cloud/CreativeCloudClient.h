#pragma once
// The Creative Cloud storage client as the export screen uses it: an authentication state
// with a browser sign-in, the root folder of the person's files, and the creation of a file
// in a folder with progress, completion, cancellation and error callbacks. Every callback
// runs on the GUI thread.
//
// The application talks to the service through HttpCreativeCloudClient, over this contract
// of ours (all addresses relative to the configured bases; every call but sign-in carries
// "Authorization: Bearer <access token>"):
//
//   Sign-in    OAuth 2 authorization code with PKCE (S256) in the browser, redirect to a
//              loopback listener:  GET  <auth>/oauth/authorize?response_type=code&client_id=
//              ...&redirect_uri=...&state=...&code_challenge=...&code_challenge_method=S256
//              &signup=0|1   then  POST <auth>/oauth/token (form: grant_type=
//              authorization_code, code, redirect_uri, client_id, client_secret,
//              code_verifier) -> {"access_token", "refresh_token", "expires_in"}.
//   Account    GET  <api>/v1/account -> {"name": text} (or {"email": text}): asked once a
//              sign-in has its tokens, so that the person sees which account it is.
//   Renewal    an expired access token is renewed before the next request:  POST
//              <auth>/oauth/token (form: grant_type=refresh_token, refresh_token,
//              client_id, client_secret) -> {"access_token", "expires_in"} (and a new
//              "refresh_token" when the service rotates them). A 400 or 401 ends the sign-in.
//   List root  GET  <api>/v1/files/?order=<field>&direction=<dir>
//              (field 0 = name, 1 = modified; direction 0 = descending, 1 = ascending)
//              -> 200 {"href": "/files/", "name": ..., "children": [{"name", "href"}...]}.
//   Upload     PUT  <api>/v1<folder href><percent-encoded name>?collision=<policy>
//              Content-Type: the given type, Content-Length: the file's size, body: the
//              file's bytes.  Policy 0: refuse when the name exists (409); 1: replace it,
//              the service keeping the older one as a version.  -> 201 (or 200)
//              {"href": ..., "size": ...}.
//   Errors     any other status; the body {"message": text} (or plain text) is the reason.
//              401, from any call, means the sign-in is gone: the client signs out.
//   Limits     no redirect to another site is followed; replies are at most 1 MiB.
//
// No public service answers this contract; the tests run it against a fake on 127.0.0.1.
#include <QObject>
#include <QString>
#include <functional>

struct CreativeCloudError {
    int code = 0;       // HTTP status, or 0 when the service could not be reached
    QString text;
};

struct CreativeCloudFolder {
    QString href;       // e.g. "/files/"
    QString name;
};

// A file being created: the handle the client returns, valid until one of the callbacks ran.
class CreativeCloudUpload : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString name;
};

struct CreativeCloudUploadCallbacks {
    std::function<void(double fraction)> progress;
    std::function<void()> completion;
    std::function<void()> cancellation;
    std::function<void(const CreativeCloudError&)> error;
};

class CreativeCloudClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CreativeCloudClient() override;   // no longer the shared client

    // The application's shared client: the one the start-up (or a test) put there, whose
    // ownership it took.
    static CreativeCloudClient* sharedClient();
    static bool hasSharedClient();
    static void setSharedClient(CreativeCloudClient* client);

    virtual void setClientId(const QString& clientId, const QString& clientSecret, bool signUpAllowed) = 0;
    virtual bool isSignedIn() const = 0;
    // Starts the browser sign-in; exactly one of the callbacks answers it. Between the
    // browser's return and that answer, signInExchanging() says the sign-in is under way.
    virtual void signIn(std::function<void()> success, std::function<void(const CreativeCloudError&)> error) = 0;
    virtual void signOut() = 0;
    // The signed-in account's name, when the service gave it (empty otherwise).
    virtual QString accountName() const { return {}; }

    virtual void rootFolder(int orderField, int orderDirection,
                            std::function<void(const CreativeCloudFolder&, const CreativeCloudError&)> done) = 0;
    // Starts the upload and returns its handle (owned by the client).
    virtual CreativeCloudUpload* createFile(const QString& name, const CreativeCloudFolder& folder,
                                            const QString& localPath, const QString& contentType,
                                            int collisionPolicy, CreativeCloudUploadCallbacks callbacks) = 0;
    // Stops the upload: nothing more is sent, and its cancellation callback runs.
    virtual void cancelCreationRequest(CreativeCloudUpload* upload) = 0;
    virtual int runningUploads() const = 0;

signals:
    // The browser came back with the sign-in, which is being turned into tokens; the
    // sign-in's success or error callback follows.
    void signInExchanging();
};
