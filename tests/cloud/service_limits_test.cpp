// What the cloud clients do with a hostile or broken service on 127.0.0.1: redirects to
// another site are refused and named, replies past their limit are abandoned as they
// stream, a service that never answers a renewal ends the wait, a 401 from any call signs
// Creative Cloud out, and the sign-in listener answers only its own callback, once.
#include "DropboxClient.h"
#include "DropboxSession.h"
#include "FakeHttpServer.h"
#include "HttpCreativeCloudClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QUrlQuery>

#include <sys/stat.h>

#include <atomic>

namespace {

struct Clients {
    QTemporaryDir dir;
    FakeHttpServer service;
    FakeHttpServer elsewhere;   // another origin: nothing may ever reach it
    std::unique_ptr<DropboxSession> dropbox;
    std::unique_ptr<HttpCreativeCloudClient> creative;
    QString file;

    // expired: the access tokens need a renewal first.
    explicit Clients(bool expired = false)
    {
        EXPECT_TRUE(service.start());
        EXPECT_TRUE(elsewhere.start());
        OAuthTokens t;
        t.accessToken = "access-1";
        t.refreshToken = "refresh-1";
        t.expiresAt = QDateTime::currentDateTimeUtc().addSecs(expired ? -10 : 3600);
        DropboxConfig d;
        d.appKey = "k3tq8zr1mda6wfu";
        d.appSecret = "x7pn2cbs0hye4jr";
        d.apiBase = d.contentBase = d.authBase = service.baseUrl();
        d.tokenPath = dir.filePath("dropbox.json");
        d.stallTimeoutMs = 400;
        EXPECT_TRUE(TokenFile(d.tokenPath).save(t));
        dropbox = std::make_unique<DropboxSession>(d);
        CreativeCloudConfig c;
        c.apiBase = c.authBase = service.baseUrl();
        c.tokenPath = dir.filePath("cc.json");
        c.stallTimeoutMs = 400;
        EXPECT_TRUE(TokenFile(c.tokenPath).save(t));
        creative = std::make_unique<HttpCreativeCloudClient>(c);
        creative->setClientId("3e0f6a27c5b94d18e7a2f0b6c1d49e85", "5c2e81f0-7a4d-4b93-9e06-1f8bd27c4a56", false);
        file = dir.filePath("lumetta.psd");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'p'));
    }

    // Uploads to Dropbox; the failure's text, or empty on success.
    QString dropboxUpload()
    {
        DropboxClient client(dropbox.get());
        QString failure;
        bool done = false;
        QObject::connect(&client, &DropboxClient::uploadedFile, [&] { done = true; });
        QObject::connect(&client, &DropboxClient::uploadFileFailed, [&](const QString&, const DropboxError& e) {
            failure = e.text;
            done = true;
        });
        client.uploadFile("lumetta.psd", "/", QString(), file);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 8000));
        return failure;
    }
    // Lists the Creative Cloud root and uploads into it; the first failure's text.
    QString creativeUpload(bool* signedInAfter = nullptr)
    {
        QString failure;
        bool listed = false;
        CreativeCloudFolder root;
        creative->rootFolder(0, 1, [&](const CreativeCloudFolder& f, const CreativeCloudError& e) {
            root = f;
            failure = e.text;
            listed = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed; }, 8000));
        if (failure.isEmpty()) {
            bool done = false;
            CreativeCloudUploadCallbacks callbacks;
            callbacks.completion = [&] { done = true; };
            callbacks.error = [&](const CreativeCloudError& e) {
                failure = e.text;
                done = true;
            };
            creative->createFile("lumetta.psd", root, file, "image/photoshop", 1, callbacks);
            EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 8000));
        }
        if (signedInAfter) *signedInAfter = creative->isSignedIn();
        return failure;
    }
};

FakeResponse folderAnswer() { return FakeResponse::json(200, R"({"href":"/files/","name":"files"})"); }

} // namespace

// A redirect to another origin carries neither the bearer token, nor the document, nor the
// refresh token and secret: it is not followed, and the error names where it led. One within
// the service's own origin is followed.
TEST(ServiceLimits, RedirectsToAnotherSiteAreRefusedAndNamed)
{
    struct Case {
        const char* name;
        bool expired;
        QByteArray redirectedPath;   // the request that is answered with a redirect
        int status;
        bool dropbox;
    };
    const std::vector<Case> cases = {
        {"dropbox upload 307", false, "/2/files/upload", 307, true},
        {"dropbox upload 308", false, "/2/files/upload", 308, true},
        {"dropbox renewal 307", true, "/oauth2/token", 307, true},
        {"creative folder 302", false, "/v1/files/", 302, false},
        {"creative upload 308", false, "/v1/files/lumetta.psd", 308, false},
        {"creative renewal 307", true, "/oauth/token", 307, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clients fx(c.expired);
        const QByteArray away = fx.elsewhere.baseUrl().toEncoded() + "/collect";
        fx.service.setHandler([&](const FakeRequest& r) {
            if (r.path() == c.redirectedPath) return FakeResponse::redirect(c.status, away);
            if (r.path().endsWith("/token")) return FakeResponse::json(200, R"({"access_token":"access-2","expires_in":3600})");
            if (r.path() == "/v1/files/") return folderAnswer();
            return FakeResponse::json(200, R"({"name":"lumetta.psd"})");
        });
        const QString failure = c.dropbox ? fx.dropboxUpload() : fx.creativeUpload();
        EXPECT_TRUE(failure.contains(fx.elsewhere.baseUrl().toString())) << failure.toStdString();
        EXPECT_TRUE(failure.contains("redirected")) << failure.toStdString();
        QTest::qWait(50);
        EXPECT_TRUE(fx.elsewhere.requests().empty());
    }
    // Within the same origin the redirect is followed, body and all.
    Clients fx;
    fx.service.setHandler([&](const FakeRequest& r) {
        if (r.path() == "/2/files/upload") return FakeResponse::redirect(307, fx.service.baseUrl().toEncoded() + "/2/files/upload-here");
        return FakeResponse::json(200, R"({"name":"lumetta.psd"})");
    });
    EXPECT_EQ(fx.dropboxUpload(), QString());
    ASSERT_EQ(fx.service.requests().size(), 2u);
    EXPECT_EQ(fx.service.requests()[1].path(), "/2/files/upload-here");
    EXPECT_EQ(fx.service.requests()[1].bodySize, 2000);
}

// A reply past its limit (1 MiB for the services' JSON) is abandoned while it streams: an
// endless one does not grow the process, and the failure says why.
TEST(ServiceLimits, RepliesPastTheirLimitAreAbandoned)
{
    struct Case {
        const char* name;
        bool expired;
        QByteArray path;
        FakeResponse response;
        bool dropbox;
    };
    const QByteArray big(2 << 20, ' ');
    const std::vector<Case> cases = {
        {"dropbox upload endless", false, "/2/files/upload", FakeResponse::endless(), true},
        {"dropbox upload 2 MiB", false, "/2/files/upload", FakeResponse::json(200, "{" + big + "}"), true},
        {"dropbox renewal endless", true, "/oauth2/token", FakeResponse::endless(), true},
        {"creative folder endless", false, "/v1/files/", FakeResponse::endless(), false},
        {"creative upload endless", false, "/v1/files/lumetta.psd", FakeResponse::endless(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clients fx(c.expired);
        fx.service.setHandler([&](const FakeRequest& r) {
            if (r.path() == c.path) return c.response;
            if (r.path().endsWith("/token")) return FakeResponse::json(200, R"({"access_token":"access-2","expires_in":3600})");
            if (r.path() == "/v1/files/") return folderAnswer();
            return FakeResponse::json(200, R"({"name":"lumetta.psd"})");
        });
        const QString failure = c.dropbox ? fx.dropboxUpload() : fx.creativeUpload();
        EXPECT_TRUE(failure.contains("larger than")) << failure.toStdString();
        EXPECT_LT(fx.service.endlessBytesSent(), 16 << 20);
    }
}

// A renewal that is never answered ends the upload's wait with a failure instead of
// holding it for ever; the tokens stay for the next try.
TEST(ServiceLimits, ARenewalThatNeverAnswersEndsTheWait)
{
    for (bool dropbox : {true, false}) {
        SCOPED_TRACE(dropbox);
        Clients fx(/*expired*/ true);
        fx.service.setHandler([](const FakeRequest& r) {
            if (r.path().endsWith("/token")) return FakeResponse::hold();
            if (r.path() == "/v1/files/") return folderAnswer();
            return FakeResponse::json(200, R"({"name":"lumetta.psd"})");
        });
        const QString failure = dropbox ? fx.dropboxUpload() : fx.creativeUpload();
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_EQ(fx.service.requests().size(), 1u);   // nothing went out with the stale token
    }
}

// Creative Cloud: a 401 from any call ends the sign-in, not only from an upload.
TEST(ServiceLimits, AnyUnauthorizedCreativeCloudAnswerSignsOut)
{
    for (const QByteArray path : {"/v1/files/", "/v1/files/lumetta.psd"}) {
        SCOPED_TRACE(path.constData());
        Clients fx;
        fx.service.setHandler([&](const FakeRequest& r) {
            if (r.path() == path) return FakeResponse::json(401, R"({"message":"token revoked"})");
            if (r.path() == "/v1/files/") return folderAnswer();
            return FakeResponse::json(201, R"({"href":"/files/lumetta.psd"})");
        });
        bool signedIn = true;
        EXPECT_TRUE(fx.creativeUpload(&signedIn).contains("token revoked"));
        EXPECT_FALSE(signedIn);
        EXPECT_FALSE(QFile::exists(fx.dir.filePath("cc.json")));
    }
}

// Dropbox never replaces an earlier export: the service numbers the name, and the client
// reports the name it got.
TEST(ServiceLimits, DropboxReportsTheNameTheServiceGaveTheExport)
{
    Clients fx;
    fx.service.setHandler([](const FakeRequest&) {
        return FakeResponse::json(200, R"({"name":"lumetta (1).psd","path_display":"/lumetta (1).psd"})");
    });
    DropboxClient client(fx.dropbox.get());
    QString stored;
    QObject::connect(&client, &DropboxClient::uploadedFile,
                     [&](const QString&, const QString&, const QString& name) { stored = name; });
    client.uploadFile("lumetta.psd", "/", QString(), fx.file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored.isEmpty(); }, 5000));
    EXPECT_EQ(stored, "lumetta (1).psd");
    const QByteArray arg = fx.service.requests().at(0).header("Dropbox-API-Arg");
    EXPECT_TRUE(arg.contains(R"("mode":"add")")) << arg.constData();
    EXPECT_TRUE(arg.contains(R"("autorename":true)")) << arg.constData();
}

// The sign-in listener answers only the callback path with the pending state, and only
// once; the favicon a browser asks for next, a reply with another state and a second reply
// get 404 and change nothing. The account that was linked is named.
TEST(ServiceLimits, TheSignInListenerTakesOnlyItsOwnCallbackOnce)
{
    Clients fx;
    fx.dropbox->unlinkAll();
    QTest::qWait(20);
    fx.service.setHandler([](const FakeRequest& r) {
        if (r.path() == "/oauth2/token")
            return FakeResponse::json(200, R"({"access_token":"sl.new","refresh_token":"r","expires_in":14400})");
        if (r.path() == "/2/users/get_current_account")
            return FakeResponse::json(200, R"({"account_id":"dbid:1","name":{"display_name":"Jane Roe"}})");
        return FakeResponse::json(200, "null");
    });
    QUrl authorize;
    fx.dropbox->oauth()->setBrowserOpener([&](const QUrl& url) { authorize = url; return true; });
    QSignalSpy failed(fx.dropbox.get(), &DropboxSession::linkFailed);
    QSignalSpy named(fx.dropbox.get(), &DropboxSession::linkedAccount);
    fx.dropbox->link();
    const QUrlQuery q(authorize);
    const QString state = q.queryItemValue("state", QUrl::FullyDecoded);
    const QUrl callback(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));

    QNetworkAccessManager browser;
    auto get = [&](const QString& pathAndQuery) {
        QUrl url = callback;
        const int mark = pathAndQuery.indexOf('?');
        url.setPath(pathAndQuery.left(mark));
        url.setQuery(mark < 0 ? QString() : pathAndQuery.mid(mark + 1));
        std::unique_ptr<QNetworkReply> reply(browser.get(QNetworkRequest(url)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    const QString theirs = "/?code=THEIRS&state=not-" + state;
    EXPECT_EQ(get("/favicon.ico"), 404);
    EXPECT_EQ(get(theirs), 404);
    EXPECT_EQ(get("/other?code=c&state=" + state), 404);
    EXPECT_TRUE(fx.dropbox->oauth()->isPending());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(fx.service.requests().size() <= 1u);   // at most the revoke of unlinkAll

    EXPECT_EQ(get("/?code=the-code&state=" + state), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return named.count() > 0; }, 5000));
    EXPECT_EQ(named.first().first().toString(), "Jane Roe");
    EXPECT_TRUE(fx.dropbox->isLinked());
    EXPECT_NE(get("/?code=again&state=" + state), 200);   // once: the listener is gone
    EXPECT_EQ(fx.service.requestsTo("/oauth2/token"), 1);
    EXPECT_EQ(failed.count(), 0);
}

// Lifetimes of any size are clamped (a double past the 64-bit range is not turned into an
// integer), and the token file is read only when it is a regular file of this user, never
// through a link or from a FIFO.
TEST(ServiceLimits, TokenLifetimesAreClampedAndOnlyARegularTokenFileIsRead)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime latest = now.addSecs(11LL * 365 * 24 * 3600);
    const QString path = dir.filePath("tokens.json");
    for (const char* expiresAt : {"1e300", "-1e300", "1e19", "9.3e18"}) {
        SCOPED_TRACE(expiresAt);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(R"({"access_token":"a","expires_at":)") + expiresAt + "}");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const OAuthTokens t = TokenFile(path).load();
        EXPECT_EQ(t.accessToken, "a");
        ASSERT_TRUE(t.expiresAt.isValid());
        EXPECT_LE(t.expiresAt, latest);
        EXPECT_GE(t.expiresAt.toSecsSinceEpoch(), 0);
    }
    // A renewal answering with an absurd lifetime: clamped too.
    Clients fx(/*expired*/ true);
    fx.service.setHandler([](const FakeRequest& r) {
        if (r.path().endsWith("/token")) return FakeResponse::json(200, R"({"access_token":"access-2","expires_in":1e308})");
        return FakeResponse::json(200, R"({"name":"lumetta.psd"})");
    });
    EXPECT_EQ(fx.dropboxUpload(), QString());
    const OAuthTokens renewed = TokenFile(fx.dir.filePath("dropbox.json")).load();
    EXPECT_EQ(renewed.accessToken, "access-2");
    EXPECT_GT(renewed.expiresAt, now);
    EXPECT_LE(renewed.expiresAt, latest);

    // A link to a good token file, and a FIFO, are not read (the FIFO does not block).
    const QString link = dir.filePath("link.json");
    ASSERT_TRUE(QFile::link(fx.dir.filePath("dropbox.json"), link));
    EXPECT_TRUE(TokenFile(link).load().isEmpty());
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(TokenFile(fifo).load().isEmpty());
}

// The token file is written as a new owner-only file renamed over its name: a link planted
// there is replaced, and the file it pointed to keeps its content; a folder that others can
// change (or a link in its place) gets no tokens at all.
TEST(ServiceLimits, TokensAreNeverWrittenThroughALink)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("someone-else.conf");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const QString path = dir.filePath("dropbox-tokens.json");
    ASSERT_TRUE(QFile::link(other, path));
    OAuthTokens t;
    t.accessToken = "sl.secret";
    t.refreshToken = "refresh";
    EXPECT_TRUE(TokenFile(path).save(t));
    QFile kept(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(TokenFile(path).load().accessToken, "sl.secret");

    // Folders the tokens must not go into; their modes are left as they were.
    const QString open = dir.filePath("open"), target = dir.filePath("target"), link = dir.filePath("link");
    ASSERT_TRUE(QDir().mkdir(open) && QDir().mkdir(target));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString& folder : {open, link}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(TokenFile(folder + "/dropbox-tokens.json").save(t));
        EXPECT_FALSE(QFileInfo::exists(folder + "/dropbox-tokens.json"));
    }
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// A refused reply is aborted where it is read, at once, even while the interface thread is
// busy (a long frame): the upload's reply is read on the client's transfer thread, so the
// service cannot keep pouring bytes in while the interface thread gets round to refusing
// them. The service runs on a thread of its own, as a real one is another process.
TEST(ServiceLimits, ARefusedUploadReplyIsAbortedAtOnceWhileTheInterfaceIsBusy)
{
    QThread serviceThread;
    QObject serviceSide;
    serviceSide.moveToThread(&serviceThread);
    serviceThread.start();
    FakeHttpServer* service = nullptr;
    QUrl address;
    std::atomic<bool> answering{false};
    QMetaObject::invokeMethod(&serviceSide, [&] {
        service = new FakeHttpServer;
        service->setHandler([&](const FakeRequest&) {
            answering = true;
            return FakeResponse::endless();
        });
        service->start();
        address = service->baseUrl();
    }, Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    DropboxConfig config;
    config.apiBase = config.contentBase = config.authBase = address;
    config.tokenPath = dir.filePath("dropbox.json");
    OAuthTokens t;
    t.accessToken = "access-1";
    ASSERT_TRUE(TokenFile(config.tokenPath).save(t));
    const QString file = dir.filePath("lumetta.psd");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'p'));
    }
    DropboxSession session(config);
    DropboxClient client(&session);
    QString failure;
    QObject::connect(&client, &DropboxClient::uploadFileFailed,
                     [&](const QString&, const DropboxError& e) { failure = e.text; });
    client.uploadFile("lumetta.psd", "/", QString(), file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answering.load(); }, 5000));
    // A frame that takes a second and a half.
    QThread::msleep(1500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failure.isEmpty(); }, 5000));
    EXPECT_TRUE(failure.contains("larger than")) << failure.toStdString();

    qint64 sent = 0;
    QMetaObject::invokeMethod(&serviceSide, [&] {
        sent = service->endlessBytesSent();
        delete service;
    }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    EXPECT_LT(sent, 16 << 20);
}
