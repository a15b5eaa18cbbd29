// The Dropbox client against a fake service on 127.0.0.1: the exact requests of a single
// and of a chunked upload, progress, the answers it must report, cancelling, linking with
// PKCE through the loopback redirect, unlinking, and keeping tokens out of the log.
#include "DropboxClient.h"
#include "DropboxSession.h"
#include "FakeHttpServer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <sys/stat.h>

namespace {

// Fills the buffer so that chunks sent out of order or twice would show up. i*7 repeats every 256
// bytes and i/251 shifts it: byte 0 is 0, byte 1 is 7, and byte 251 is (1757+1)&0xff = 222.
QByteArray patternBytes(int size)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// The defaults are a single-upload limit of 150 MiB (150<<20 bytes) and 8 MiB chunks. Tests pass
// 1000 and 400 so that small files already take the chunked path.
struct DropboxFixture {
    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<DropboxSession> session;
    QString file;

    explicit DropboxFixture(qint64 singleLimit = 150LL << 20, qint64 chunk = 8LL << 20, bool linked = true,
                            int stallTimeoutMs = 120000)
    {
        EXPECT_TRUE(server.start());
        DropboxConfig c;
        c.appKey = "k3tq8zr1mda6wfu";
        c.appSecret = "x7pn2cbs0hye4jr";
        c.apiBase = c.contentBase = c.authBase = server.baseUrl();
        // The "tokens" directory does not exist in a fresh temporary directory, so save has to
        // create it for the EXPECT_TRUE below to pass.
        c.tokenPath = dir.filePath("tokens/dropbox.json");
        c.singleUploadLimit = singleLimit;
        c.chunkSize = chunk;
        c.stallTimeoutMs = stallTimeoutMs;
        if (linked) {
            OAuthTokens t;
            t.accessToken = "sl.access-token-1";
            t.refreshToken = "refresh-token-1";
            // The expiry is an hour ahead, so a linked fixture never needs a refresh before its
            // requests.
            t.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
            EXPECT_TRUE(TokenFile(c.tokenPath).save(t));
        }
        session = std::make_unique<DropboxSession>(c);
    }

    // Sets file as a side effect and returns the bytes written, so tests can compare what the
    // server received.
    QByteArray writeFile(int size)
    {
        file = dir.filePath("lumetta.psd");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray bytes = patternBytes(size);
        f.write(bytes);
        return bytes;
    }
};

struct UploadOutcome {
    bool finished = false;
    bool failed = false;
    DropboxError error;
    std::vector<double> progress;
    QString storedName;
};

// Turns the client's three upload signals into fields of one UploadOutcome. The stored name is the
// signal's third argument.
void watch(DropboxClient& client, UploadOutcome& out)
{
    QObject::connect(&client, &DropboxClient::uploadedFile, [&out](const QString&, const QString&, const QString& stored) {
        out.finished = true;
        out.storedName = stored;
    });
    QObject::connect(&client, &DropboxClient::uploadFileFailed, [&out](const QString&, const DropboxError& e) {
        out.failed = true;
        out.error = e;
    });
    QObject::connect(&client, &DropboxClient::uploadProgress,
                     [&out](double f, const QString&, const QString&) { out.progress.push_back(f); });
}


} // namespace

// The exact bytes and headers of a one-request upload and of an upload session.
TEST(DropboxClient, SendsTheExactRequestsOfSingleAndChunkedUploads)
{
    // endpoints and bodySizes give, per request in order, the path and the exact body length
    // expected.
    struct Case {
        const char* name;
        int size;
        std::vector<QByteArray> endpoints;
        std::vector<int> bodySizes;
    };
    // With a 1000-byte limit, 1000 bytes still go in one request. 1100 bytes become start 400,
    // append 400 and finish 300. 1200 bytes end with a full 400-byte finish rather than an empty
    // one.
    const std::vector<Case> cases = {
        {"single", 1000, {"/2/files/upload"}, {1000}},
        {"chunked", 1100, {"/2/files/upload_session/start", "/2/files/upload_session/append_v2", "/2/files/upload_session/finish"}, {400, 400, 300}},
        {"two chunks", 1200, {"/2/files/upload_session/start", "/2/files/upload_session/append_v2", "/2/files/upload_session/finish"}, {400, 400, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // singleLimit 1000 and chunk 400 make the case sizes above land on either side of the
        // limit.
        DropboxFixture fx(/*singleLimit*/ 1000, /*chunk*/ 400);
        fx.server.setHandler([](const FakeRequest& r) {
            // The session id returned by start must come back in every later cursor.
            if (r.path() == "/2/files/upload_session/start") return FakeResponse::json(200, R"({"session_id":"sess-42"})");
            if (r.path() == "/2/files/upload_session/append_v2") return FakeResponse::json(200, "null");
            return FakeResponse::json(200, R"({"name":"lumetta.psd","size":1})");
        });
        const QByteArray bytes = fx.writeFile(c.size);
        DropboxClient client(fx.session.get());
        UploadOutcome out;
        watch(client, out);
        client.uploadFile("lumetta.psd", "/", QString(), fx.file);
        // A whole upload counts as one request, even when it takes three HTTP calls.
        EXPECT_EQ(client.requestCount(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.finished || out.failed; }, 5000));
        EXPECT_TRUE(out.finished) << out.error.text.toStdString();
        EXPECT_EQ(client.requestCount(), 0);

        const auto& reqs = fx.server.requests();
        ASSERT_EQ(reqs.size(), c.endpoints.size());
        QByteArray received;
        for (size_t i = 0; i < reqs.size(); ++i) {
            const FakeRequest& r = reqs[i];
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.path(), c.endpoints[i]);
            EXPECT_EQ(r.header("Authorization"), "Bearer sl.access-token-1");
            EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
            EXPECT_EQ(r.header("Content-Length").toInt(), c.bodySizes[i]);
            EXPECT_EQ(r.body.size(), c.bodySizes[i]);
            received += r.body;
        }
        EXPECT_EQ(received, bytes);   // every byte, in order, once

        // Never over an earlier export: the service numbers a name that is taken.
        const QByteArray commit = R"({"autorename":true,"mode":"add","mute":false,"path":"/lumetta.psd"})";
        // Header values stay ASCII: other characters are escaped as JSON allows.
        EXPECT_EQ(DropboxClient::apiArg(QJsonObject{{"path", QString::fromUtf8("/Lumetta \xc3\xa9\xf0\x9f\x98\x80.psd")}}),
                  R"({"path":"/Lumetta \u00e9\ud83d\ude00.psd"})");
        if (reqs.size() == 1) {
            EXPECT_EQ(reqs[0].header("Dropbox-API-Arg"), commit);
        } else {
            EXPECT_EQ(reqs[0].header("Dropbox-API-Arg"), R"({"close":false})");
            // The cursor offset is the number of bytes already sent: 400 after start, and 800 at
            // finish after one append.
            EXPECT_EQ(reqs[1].header("Dropbox-API-Arg"), R"({"close":false,"cursor":{"offset":400,"session_id":"sess-42"}})");
            EXPECT_EQ(reqs[2].header("Dropbox-API-Arg"),
                      R"({"commit":)" + commit + R"(,"cursor":{"offset":800,"session_id":"sess-42"}})");
        }
        // Progress only rises, and ends at 1.
        ASSERT_FALSE(out.progress.empty());
        // The comparison is strict, so a repeated progress value fails as well.
        for (size_t i = 1; i < out.progress.size(); ++i) EXPECT_GT(out.progress[i], out.progress[i - 1]);
        EXPECT_DOUBLE_EQ(out.progress.back(), 1.0);
    }
}

// What comes back is reported with its status and a readable text; a failed chunk ends the
// session before it is committed.
TEST(DropboxClient, ReportsFailuresWithStatusAndText)
{
    struct Case {
        const char* name;
        int size;
        // The counter in the handler counts every request, retries included. Requests before
        // failAt are answered normally.
        int failAt;                 // index of the first request that fails (and every one after)
        FakeResponse response;
        int code;
        const char* text;
        const char* failedPath;     // the only endpoint asked again after the failure
    };
    // The 401 case expects only /2/files/upload from failAt on, so no token refresh may follow a
    // rejected upload. "append fails" lets start succeed and fails the append, so finish is never
    // sent.
    const std::vector<Case> cases = {
        {"401 expired", 500, 0, FakeResponse::json(401, R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})"), 401, "expired_access_token", "/2/files/upload"},
        {"409 conflict", 500, 0, FakeResponse::json(409, R"({"error_summary":"path/insufficient_space/..","error":{}})"), 409, "path/insufficient_space", "/2/files/upload"},
        {"500 text", 500, 0, FakeResponse::text(500, "Internal trouble, try later"), 500, "Internal trouble", "/2/files/upload"},
        {"dropped", 500, 0, FakeResponse::drop(), 0, "Could not reach Dropbox", "/2/files/upload"},
        {"append fails", 1100, 1, FakeResponse::text(500, "append broke"), 500, "append broke", "/2/files/upload_session/append_v2"},
        {"start dropped", 1100, 0, FakeResponse::drop(), 0, "Could not reach Dropbox", "/2/files/upload_session/start"},
        {"no answer", 500, 0, FakeResponse::hold(), 0, "stopped answering", "/2/files/upload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 300 ms stall timeout lets the "no answer" case fail quickly instead of waiting two
        // minutes.
        DropboxFixture fx(1000, 400, true, /*stallTimeoutMs*/ 300);
        int index = 0;
        fx.server.setHandler([&](const FakeRequest& r) {
            // Post-increment means the request with index failAt is the first one to get the
            // failing answer.
            if (index++ >= c.failAt) return c.response;
            if (r.path().endsWith("/start")) return FakeResponse::json(200, R"({"session_id":"s"})");
            return FakeResponse::json(200, "null");
        });
        fx.writeFile(c.size);
        DropboxClient client(fx.session.get());
        UploadOutcome out;
        watch(client, out);
        client.uploadFile("lumetta.psd", "/", QString(), fx.file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.finished || out.failed; }, 5000));
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.error.code, c.code);
        EXPECT_TRUE(out.error.text.contains(c.text)) << out.error.text.toStdString();
        // 50 ms lets any stray follow-up request reach the server before the request list is
        // checked.
        QTest::qWait(50);
        // The network layer may retry a dropped request once; nothing follows a failure.
        const auto& reqs = fx.server.requests();
        for (size_t i = size_t(c.failAt); i < reqs.size(); ++i) EXPECT_EQ(reqs[i].path(), c.failedPath);
        EXPECT_EQ(client.requestCount(), 0);
    }
}

// Cancelling by path sends nothing more, reports nothing, and leaves no committed file.
TEST(DropboxClient, CancelSendsNothingMoreAndReportsNothing)
{
    // 500 bytes goes in a single request; 1100 bytes takes a session whose start is answered and
    // whose append is held.
    for (int size : {500, 1100}) {
        SCOPED_TRACE(size);
        DropboxFixture fx(1000, 400);
        fx.server.setHandler([](const FakeRequest& r) {
            if (r.path().endsWith("/start")) return FakeResponse::json(200, R"({"session_id":"s"})");
            return FakeResponse::hold();   // the upload or the append never answers
        });
        fx.writeFile(size);
        DropboxClient client(fx.session.get());
        UploadOutcome out;
        watch(client, out);
        client.uploadFile("lumetta.psd", "/", QString(), fx.file);
        // The chunked case holds at its second request, the append, so two requests reach the
        // server; the single case holds at its first.
        const size_t held = size > 1000 ? 2 : 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return fx.server.requests().size() == held; }, 5000));
        EXPECT_EQ(client.requestCount(), 1);
        // The upload is named by its remote path, which is the folder "/" followed by the file
        // name.
        client.cancelFileUpload("/lumetta.psd");
        // The count drops without any turn of the event loop, so cancelling forgets the request at
        // once.
        EXPECT_EQ(client.requestCount(), 0);
        QTest::qWait(150);
        EXPECT_FALSE(out.failed);
        EXPECT_FALSE(out.finished);
        EXPECT_EQ(fx.server.requests().size(), held);
        // No finish means no session was committed, so no file exists at the service.
        for (const auto& r : fx.server.requests()) EXPECT_FALSE(r.path().endsWith("/finish"));
    }
}

// Linking: the authorisation address carries an S256 challenge of the verifier that the
// token request later sends; a matching redirect links and keeps the tokens owner-only.
TEST(DropboxSession, LinksWithPkceThroughTheLoopbackRedirect)
{
    // linked false means no token file is written, and the session starts unlinked.
    DropboxFixture fx(150LL << 20, 8LL << 20, /*linked*/ false);
    QByteArray tokenBody;
    fx.server.setHandler([&](const FakeRequest& r) {
        if (r.path() == "/oauth2/token") {
            tokenBody = r.body;
            return FakeResponse::json(200, R"({"access_token":"sl.fresh-access","token_type":"bearer","expires_in":14400,"refresh_token":"fresh-refresh","account_id":"dbid:1"})");
        }
        return FakeResponse::text(404, "no");
    });
    QUrl authorize;
    fx.session->oauth()->setBrowserOpener([&](const QUrl& url) { authorize = url; return true; });
    QSignalSpy linked(fx.session.get(), &DropboxSession::linkedChanged);
    fx.session->link();
    // authorize is read right after link() returns, so the opener is called synchronously inside
    // link().
    ASSERT_TRUE(authorize.isValid());
    EXPECT_EQ(authorize.path(), "/oauth2/authorize");
    const QUrlQuery q(authorize);
    EXPECT_EQ(q.queryItemValue("response_type"), "code");
    EXPECT_EQ(q.queryItemValue("client_id"), "k3tq8zr1mda6wfu");
    EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(q.queryItemValue("token_access_type"), "offline");
    const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    // The redirect must be the loopback listener's own address, otherwise the browser's return
    // would never reach the session.
    EXPECT_EQ(redirect, fx.session->oauth()->redirectUrl());

    // The browser comes back to the listener.
    QNetworkAccessManager browser;
    QUrl back = redirect;
    back.setQuery("code=the-code&state=" + QUrl::toPercentEncoding(q.queryItemValue("state", QUrl::FullyDecoded)));
    std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(back)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.session->isLinked(); }, 5000));
    // Exactly one linkedChanged signal for one completed link.
    EXPECT_EQ(linked.count(), 1);

    const QUrlQuery form(QString::fromUtf8(tokenBody));
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    EXPECT_EQ(form.queryItemValue("code"), "the-code");
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    // A verifier shorter than 43 characters would be too short for PKCE.
    EXPECT_GE(verifier.size(), 43);
    EXPECT_EQ(LoopbackOAuth::codeChallenge(verifier), q.queryItemValue("code_challenge"));
    // RFC 7636 appendix B's example.
    // Worked out independently (SHA-256, base64url without padding).
    EXPECT_EQ(LoopbackOAuth::codeChallenge("dBjftJeZ4CVP-mJ92K9ayO5ypdc3pLp1ehZbh1pfOK4"),
              QString("ou8ocqzPBXCJ81zXnQ7Fb5FkAXhYB4DygRGqz3ebJt0"));

    const QString tokenPath = fx.session->config().tokenPath;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenPath).constData(), &st), 0);
    // Only the owner's read and write bits may be set on the saved token file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const OAuthTokens kept = TokenFile(tokenPath).load();
    EXPECT_EQ(kept.accessToken, "sl.fresh-access");
    EXPECT_EQ(kept.refreshToken, "fresh-refresh");
    // A token file others can read is not trusted.
    ASSERT_EQ(::chmod(QFile::encodeName(tokenPath).constData(), 0644), 0);
    EXPECT_TRUE(TokenFile(tokenPath).load().isEmpty());
    page.reset();
}

// The browser's page says the account is linked only once the code has become tokens: a
// code the service turns down gets a page that says nothing was linked, and why.
TEST(DropboxSession, TheBrowserIsToldLinkedOnlyOnceTheCodeBecameTokens)
{
    const struct {
        const char* name;
        FakeResponse answer;
        const char* page;
        bool linked;
    } cases[] = {
        {"tokens", FakeResponse::json(200, R"({"access_token":"sl.a","expires_in":14400})"),
         "Lumetta is linked. You can close this page.", true},
        {"the code turned down",
         FakeResponse::json(400, R"({"error":"invalid_grant","error_description":"code has expired"})"),
         "Nothing was linked. You can close this page.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropboxFixture fx(150LL << 20, 8LL << 20, /*linked*/ false);
        fx.server.setHandler([&](const FakeRequest& r) {
            // The service takes a moment: the page must wait for its answer.
            if (r.path() == "/oauth2/token") return c.answer.inPieces(2, 300);
            return FakeResponse::text(404, "no");
        });
        QUrl authorize;
        fx.session->oauth()->setBrowserOpener([&](const QUrl& url) { authorize = url; return true; });
        QSignalSpy exchanging(fx.session.get(), &DropboxSession::linkExchanging);
        QSignalSpy failed(fx.session.get(), &DropboxSession::linkFailed);
        fx.session->link();
        const QUrlQuery q(authorize);
        QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        back.setQuery("code=the-code&state=" + QUrl::toPercentEncoding(q.queryItemValue("state", QUrl::FullyDecoded)));
        QNetworkAccessManager browser;
        std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(back)));
        bool linkedWhenShown = false;
        // The link state is sampled at the moment the page finishes. That shows the tokens were in
        // place before the browser was answered, not after.
        QObject::connect(page.get(), &QNetworkReply::finished, [&] { linkedWhenShown = fx.session->isLinked(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->isFinished(); }, 5000));
        const QByteArray html = page->readAll();
        EXPECT_TRUE(html.contains(c.page)) << html.toStdString();
        EXPECT_EQ(linkedWhenShown, c.linked);
        // Each case starts exactly one code exchange, whether the service accepts it or not.
        EXPECT_EQ(exchanging.count(), 1);
        if (!c.linked) {
            EXPECT_FALSE(html.contains("is linked")) << html.toStdString();
            EXPECT_TRUE(html.contains("code has expired")) << html.toStdString();
            ASSERT_EQ(failed.count(), 1);
            // The reason given with linkFailed carries the service's error_description.
            EXPECT_TRUE(failed[0][0].toString().contains("code has expired")) << failed[0][0].toString().toStdString();
        }
    }
}

// A callback with an error or without a code, and a code the service turns down, end the
// link and say so; an address that is not the callback (another port, another state) is
// refused and leaves the link pending.
TEST(DropboxSession, RefusesRepliesThatDoNotMatchThePendingLink)
{
    // WrongState and WrongPort are not this link's callback. The other three are, and each must
    // end the link with a failure.
    enum How { WrongState, ErrorReply, WrongPort, NoCode, TokenRefused };
    for (How how : {WrongState, ErrorReply, WrongPort, NoCode, TokenRefused}) {
        SCOPED_TRACE(int(how));
        DropboxFixture fx(150LL << 20, 8LL << 20, false);
        // Every request is refused, so only a code that is actually exchanged produces a server
        // request.
        fx.server.setHandler([](const FakeRequest&) { return FakeResponse::json(400, R"({"error":"invalid_grant"})"); });
        QUrl authorize;
        fx.session->oauth()->setBrowserOpener([&](const QUrl& url) { authorize = url; return true; });
        QSignalSpy failed(fx.session.get(), &DropboxSession::linkFailed);
        fx.session->link();
        const QUrlQuery q(authorize);
        const QString state = q.queryItemValue("state", QUrl::FullyDecoded);
        QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        switch (how) {
        case WrongState: back.setQuery("code=c&state=not-" + state); break;
        case ErrorReply: back.setQuery("error=access_denied&error_description=The%20user%20said%20no&state=" + state); break;
        case NoCode: back.setQuery("state=" + state); break;
        case TokenRefused: back.setQuery("code=c&state=" + state); break;
        case WrongPort:
            // Port 1 or 2 is picked so it always differs from the listener's port.
            back.setPort(back.port() == 1 ? 2 : 1);
            back.setQuery("code=c&state=" + state);
            break;
        }
        const bool ours = how != WrongPort && how != WrongState;
        // handleOpenURL returns whether the address was taken as the pending link's callback.
        EXPECT_EQ(fx.session->handleOpenURL(back), ours);
        if (ours) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() > 0; }, 5000));
            // A handled callback ends the pending link even when it fails. A refused one, below,
            // leaves it waiting.
            EXPECT_FALSE(fx.session->oauth()->isPending());
        } else {
            QTest::qWait(50);
            EXPECT_EQ(failed.count(), 0);
            EXPECT_TRUE(fx.session->oauth()->isPending());
        }
        QTest::qWait(50);
        EXPECT_FALSE(fx.session->isLinked());
        EXPECT_FALSE(QFile::exists(fx.session->config().tokenPath));
        // Only TokenRefused sends a request. An error reply or a missing code ends the link
        // without calling the service.
        EXPECT_EQ(fx.server.requests().size(), how == TokenRefused ? 1u : 0u);
    }
}

// Unlinking revokes the token at the service and forgets it at once; an expired token is
// refreshed before an upload.
TEST(DropboxSession, UnlinkRevokesAndExpiredTokensAreRefreshed)
{
    {
        DropboxFixture fx;
        fx.server.setHandler([](const FakeRequest&) { return FakeResponse::json(200, "null"); });
        EXPECT_TRUE(fx.session->isLinked());
        // Unlinking forgets locally at once: isLinked and the token file are checked before any
        // event runs. The revoke request goes out afterwards with the old access token.
        fx.session->unlinkAll();
        EXPECT_FALSE(fx.session->isLinked());
        EXPECT_FALSE(QFile::exists(fx.session->config().tokenPath));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fx.server.requests().size() == 1; }, 5000));
        EXPECT_EQ(fx.server.requests()[0].path(), "/2/auth/token/revoke");
        EXPECT_EQ(fx.server.requests()[0].header("Authorization"), "Bearer sl.access-token-1");
    }
    {
        DropboxFixture fx(150LL << 20, 8LL << 20, false);
        OAuthTokens old;
        old.accessToken = "sl.stale";
        old.refreshToken = "refresh-7";
        old.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        ASSERT_TRUE(TokenFile(fx.session->config().tokenPath).save(old));
        DropboxConfig c = fx.session->config();
        // The session is rebuilt after the expired tokens are saved, so the new one starts from
        // that file.
        fx.session = std::make_unique<DropboxSession>(c);
        fx.server.setHandler([](const FakeRequest& r) {
            if (r.path() == "/oauth2/token") return FakeResponse::json(200, R"({"access_token":"sl.renewed","expires_in":14400})");
            return FakeResponse::json(200, "{}");
        });
        fx.writeFile(10);
        DropboxClient client(fx.session.get());
        UploadOutcome out;
        watch(client, out);
        client.uploadFile("lumetta.psd", "/", QString(), fx.file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.finished || out.failed; }, 5000));
        // Exactly two requests, the refresh and then the single upload: the stale token is never
        // used.
        ASSERT_EQ(fx.server.requests().size(), 2u);
        const QUrlQuery form(QString::fromUtf8(fx.server.requests()[0].body));
        EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
        EXPECT_EQ(form.queryItemValue("refresh_token"), "refresh-7");
        EXPECT_EQ(fx.server.requests()[1].header("Authorization"), "Bearer sl.renewed");
        EXPECT_EQ(TokenFile(c.tokenPath).load().accessToken, "sl.renewed");
    }
}

// Nothing the client or the session logs holds a token, through linking, uploads and errors.
namespace {
// A global, because qInstallMessageHandler takes a plain function pointer that cannot capture.
QStringList g_log;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) { g_log << text; }
} // namespace

TEST(DropboxSession, TokensNeverReachTheLog)
{
    g_log.clear();
    // Only EXPECT macros run inside the block, so the previous handler is always restored below.
    QtMessageHandler previous = qInstallMessageHandler(capture);
    {
        DropboxFixture fx(1000, 400);
        fx.server.setHandler([](const FakeRequest& r) {
            // A failing token endpoint and a 401 on uploads push the client and session through
            // their error paths, where logging is most likely.
            if (r.path() == "/oauth2/token") return FakeResponse::json(500, R"({"error":"server_error"})");
            return FakeResponse::json(401, R"({"error_summary":"invalid_access_token/"})");
        });
        fx.writeFile(100);
        DropboxClient client(fx.session.get());
        UploadOutcome out;
        watch(client, out);
        client.uploadFile("lumetta.psd", "/", QString(), fx.file);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.failed; }, 5000));
        fx.session->unlinkAll();
        fx.session->oauth()->setBrowserOpener([](const QUrl&) { return true; });
        fx.session->link();
        // The address uses a port and state that do not match, yet its code must still stay out of
        // the log.
        fx.session->handleOpenURL(QUrl("http://127.0.0.1:1/?code=secret-code&state=x"));
        QTest::qWait(50);
    }
    qInstallMessageHandler(previous);
    // A non-empty log makes sure the checks below are not passing on nothing.
    EXPECT_FALSE(g_log.isEmpty());
    for (const QString& line : g_log) {
        EXPECT_FALSE(line.contains("sl.access-token-1")) << line.toStdString();
        EXPECT_FALSE(line.contains("refresh-token-1")) << line.toStdString();
        EXPECT_FALSE(line.contains("secret-code")) << line.toStdString();
    }
}
