// The Creative Cloud client against a fake on 127.0.0.1 that answers our contract: the
// exact requests of listing the root and uploading, progress, failures, cancelling, and
// the PKCE sign-in.
#include "FakeHttpServer.h"
#include "HttpCreativeCloudClient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {
// Builds one case's world: a started fake server, a client whose API and auth bases both point at
// it, and a 3000-byte file to upload. With signedIn true, the token file holding "cc-token" is
// written before the client is constructed.
struct CcFixture {
    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<HttpCreativeCloudClient> client;
    QString file;
    QByteArray bytes;

    explicit CcFixture(bool signedIn = true)
    {
        EXPECT_TRUE(server.start());
        CreativeCloudConfig c;
        c.apiBase = c.authBase = server.baseUrl();
        c.tokenPath = dir.filePath("cc.json");
        // 300 ms keeps the "no answer" case short: a held reply must be given up on well inside
        // the 5000 ms waits.
        c.stallTimeoutMs = 300;
        if (signedIn) {
            OAuthTokens t;
            t.accessToken = "cc-token";
            EXPECT_TRUE(TokenFile(c.tokenPath).save(t));
        }
        client = std::make_unique<HttpCreativeCloudClient>(c);
        // This id and secret are what the sign-in test later finds in the authorize address and in
        // the token form.
        client->setClientId("3e0f6a27c5b94d18e7a2f0b6c1d49e85", "5c2e81f0-7a4d-4b93-9e06-1f8bd27c4a56", false);
        file = dir.filePath("lumetta.psd");
        // 3000 bytes is what the PUT's Content-Length is compared with. The same array is compared
        // with the received body.
        bytes = QByteArray(3000, 'p');
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Records every callback of one upload. done() turns true on the first of completed, cancelled or
// failed, and that is what the waits poll.
struct Outcome {
    std::vector<double> progress;
    bool completed = false, cancelled = false, failed = false;
    CreativeCloudError error;
    CreativeCloudUploadCallbacks callbacks()
    {
        // The lambdas capture this, so the Outcome must stay alive for as long as the upload may
        // call back. Their order follows the aggregate: progress, completion, cancellation,
        // failure.
        return {[this](double f) { progress.push_back(f); }, [this] { completed = true; }, [this] { cancelled = true; },
                [this](const CreativeCloudError& e) {
                    failed = true;
                    error = e;
                }};
    }
    bool done() const { return completed || cancelled || failed; }
};
} // namespace

// Each case answers the PUT differently while the GET always lists an empty root. The test then
// checks the exact GET and PUT, which callback ended the upload, and whether the sign-in survived.
TEST(CreativeCloudClient, ListsTheRootAndUploadsOrReports)
{
    // code and text describe the reported error and apply only when completes is false; code 0
    // marks a failure that carried no HTTP status.
    struct Case {
        const char* name;
        FakeResponse uploadAnswer;
        bool completes;
        int code;
        const char* text;
    };
    // Both "dropped" and "no answer" report code 0. Only the 401 case is expected to end the
    // sign-in, as the check after the callbacks shows.
    const std::vector<Case> cases = {
        {"created", FakeResponse::json(201, R"({"href":"/files/lumetta.psd","size":3000})"), true, 0, ""},
        {"conflict", FakeResponse::json(409, R"({"message":"A file of that name exists"})"), false, 409, "A file of that name exists"},
        {"server error", FakeResponse::text(500, "storage is down"), false, 500, "storage is down"},
        {"dropped", FakeResponse::drop(), false, 0, "Could not reach Creative Cloud"},
        {"signed out", FakeResponse::json(401, R"({"message":"token expired"})"), false, 401, "token expired"},
        {"no answer", FakeResponse::hold(), false, 0, "stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CcFixture fx;
        // The handler reads c by reference, which holds because the fixture and its server are
        // destroyed at the end of the same iteration.
        fx.server.setHandler([&](const FakeRequest& r) {
            if (r.method == "GET") return FakeResponse::json(200, R"({"href":"/files/","name":"files","children":[]})");
            return c.uploadAnswer;
        });
        CreativeCloudFolder root;
        bool listed = false;
        // The 0 and 1 passed here appear in the listing request as order=0&direction=1.
        fx.client->rootFolder(0, 1, [&](const CreativeCloudFolder& f, const CreativeCloudError&) {
            root = f;
            listed = true;
        });
        // Listing is asynchronous, so the root is only usable once the callback has set listed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed; }, 5000));
        EXPECT_EQ(root.href, "/files/");
        Outcome out;
        // The collision argument 1 shows up as collision=1, and the target is "/v1" plus the root
        // href plus the name.
        CreativeCloudUpload* upload = fx.client->createFile("lumetta.psd", root, fx.file, "image/photoshop", 1, out.callbacks());
        ASSERT_NE(upload, nullptr);
        // One upload counts as one running upload from creation until any of its callbacks ends
        // it.
        EXPECT_EQ(fx.client->runningUploads(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done(); }, 5000));
        EXPECT_EQ(fx.client->runningUploads(), 0);

        const auto& reqs = fx.server.requests();
        // The first two requests are fixed as GET then PUT. Any further request may only be a
        // repeated PUT, as the loop below checks.
        ASSERT_GE(reqs.size(), 2u);   // a dropped upload may be retried once by the network layer
        for (size_t i = 2; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].method, "PUT");
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].target, "/v1/files/?order=0&direction=1");
        EXPECT_EQ(reqs[0].header("Authorization"), "Bearer cc-token");
        EXPECT_EQ(reqs[1].method, "PUT");
        EXPECT_EQ(reqs[1].target, "/v1/files/lumetta.psd?collision=1");
        EXPECT_EQ(reqs[1].header("Authorization"), "Bearer cc-token");
        EXPECT_EQ(reqs[1].header("Content-Type"), "image/photoshop");
        EXPECT_EQ(reqs[1].header("Content-Length"), "3000");
        EXPECT_EQ(reqs[1].body, fx.bytes);

        EXPECT_EQ(out.completed, c.completes);
        EXPECT_FALSE(out.cancelled);
        if (c.completes) {
            ASSERT_FALSE(out.progress.empty());
            EXPECT_DOUBLE_EQ(out.progress.back(), 1.0);
        } else {
            EXPECT_TRUE(out.failed);
            EXPECT_EQ(out.error.code, c.code);
            EXPECT_TRUE(out.error.text.contains(c.text)) << out.error.text.toStdString();
        }
        // Only a 401 is expected to forget the token. Conflicts, server errors, drops and stalls
        // leave the client signed in.
        EXPECT_EQ(fx.client->isSignedIn(), c.code != 401);   // a refused sign-in is forgotten
    }
}

// The server holds every request, so the upload stays open until it is cancelled.
TEST(CreativeCloudClient, CancelStopsTheUploadAndReportsOnlyTheCancellation)
{
    CcFixture fx;
    fx.server.setHandler([](const FakeRequest&) { return FakeResponse::hold(); });
    Outcome out;
    CreativeCloudUpload* upload =
        fx.client->createFile("lumetta.psd", {"/files/", "files"}, fx.file, "image/photoshop", 1, out.callbacks());
    // Cancelling only after the PUT has reached the server makes sure a live request is what gets
    // stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.server.requests().size() == 1; }, 5000));
    fx.client->cancelCreationRequest(upload);
    // This is checked with no turn of the event loop, so the cancelled callback must run inside
    // cancelCreationRequest itself.
    EXPECT_TRUE(out.cancelled);
    // Letting 100 ms of events run gives any late failure or completion a chance to arrive, so
    // their absence means something.
    QTest::qWait(100);
    EXPECT_FALSE(out.failed);
    EXPECT_FALSE(out.completed);
    EXPECT_EQ(fx.client->runningUploads(), 0);
    EXPECT_EQ(fx.server.requests().size(), 1u);
}

// The browser opener is replaced to capture the authorize address. The test then plays the browser
// by requesting the redirect address with a code and the echoed state.
TEST(CreativeCloudClient, SignsInWithPkceInTheBrowser)
{
    CcFixture fx(false);
    EXPECT_FALSE(fx.client->isSignedIn());
    QByteArray tokenBody;
    fx.server.setHandler([&](const FakeRequest& r) {
        // Requests to /v1/account get the account. Every other request is taken as the token
        // exchange, and its body is kept for the PKCE checks.
        if (r.path() == "/v1/account") return FakeResponse::json(200, R"({"name":"Ada Grey","email":"ada@example.org"})");
        tokenBody = r.body;
        return FakeResponse::json(200, R"({"access_token":"cc-new","refresh_token":"cc-r","expires_in":3600})");
    });
    QUrl authorize;
    fx.client->oauth()->setBrowserOpener([&](const QUrl& url) { authorize = url; return true; });
    bool ok = false;
    // authorize is read as soon as signIn returns, so the opener has to be called synchronously
    // inside signIn. nullptr means no failure callback is given.
    fx.client->signIn([&] { ok = true; }, nullptr);
    const QUrlQuery q(authorize);
    EXPECT_EQ(authorize.path(), "/oauth/authorize");
    EXPECT_EQ(q.queryItemValue("client_id"), "3e0f6a27c5b94d18e7a2f0b6c1d49e85");
    EXPECT_EQ(q.queryItemValue("signup"), "0");
    QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // The state is taken fully decoded and then percent-encoded again, so it reaches the listener
    // exactly as it was issued.
    back.setQuery("code=cc-code&state=" + QUrl::toPercentEncoding(q.queryItemValue("state", QUrl::FullyDecoded)));
    QNetworkAccessManager browser;
    // The reply is kept alive until the test ends so the request is not aborted while the client
    // exchanges the code.
    std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(back)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok; }, 5000));
    EXPECT_TRUE(fx.client->isSignedIn());
    const QUrlQuery form(QString::fromUtf8(tokenBody));
    // The PKCE link: the verifier sent with the token request must hash to the challenge placed in
    // the authorize address earlier.
    EXPECT_EQ(LoopbackOAuth::codeChallenge(form.queryItemValue("code_verifier", QUrl::FullyDecoded)),
              q.queryItemValue("code_challenge"));
    EXPECT_EQ(form.queryItemValue("client_secret"), "5c2e81f0-7a4d-4b93-9e06-1f8bd27c4a56");
    // Signed in as someone the person can recognise.
    EXPECT_EQ(fx.client->accountName(), "Ada Grey");
    // The last request, the account lookup, must carry the newly issued token, so it is made after
    // the exchange.
    EXPECT_EQ(fx.server.requests().back().header("Authorization"), "Bearer cc-new");
}

// No apiBase or authBase is set here, so sign-in must fail with a "not available" reason before
// any browser is opened.
TEST(CreativeCloudClient, WithoutAServiceAddressSignInSaysSo)
{
    QTemporaryDir dir;
    CreativeCloudConfig c;
    c.tokenPath = dir.filePath("cc.json");
    HttpCreativeCloudClient client(c);
    client.setClientId("3e0f6a27c5b94d18e7a2f0b6c1d49e85", "5c2e81f0-7a4d-4b93-9e06-1f8bd27c4a56", false);
    bool opened = false;
    client.oauth()->setBrowserOpener([&](const QUrl&) { opened = true; return true; });
    QString reason;
    client.signIn([] {}, [&](const CreativeCloudError& e) { reason = e.text; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reason.isEmpty(); }, 2000));
    EXPECT_TRUE(reason.contains("not available"));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(client.isSignedIn());
}

// An expired access token is renewed with the refresh token before the root is listed, and
// the upload goes out with the renewed one. A refresh token the service turns down ends the
// sign-in; a renewal that cannot reach the service keeps it for the next try.
TEST(CreativeCloudClient, RenewsAnExpiredSignInBeforeUploading)
{
    struct Case {
        const char* name;
        FakeResponse tokenAnswer;
        bool completes;
        int code;
        bool signedInAfter;
    };
    const std::vector<Case> cases = {
        {"renewed", FakeResponse::json(200, R"({"access_token":"cc-renewed","expires_in":3600})"), true, 0, true},
        {"refused", FakeResponse::json(400, R"({"error":"invalid_grant"})"), false, 401, false},
        {"unreachable", FakeResponse::drop(), false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is made signed out so it writes no token. The test saves its own expired
        // token and then replaces the client so that the new one starts from that file.
        CcFixture fx(false);
        OAuthTokens old;
        old.accessToken = "cc-stale";
        old.refreshToken = "cc-refresh-7";
        // An expiry 10 seconds in the past makes the saved access token count as expired.
        old.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        const QString tokenPath = fx.dir.filePath("cc.json");
        ASSERT_TRUE(TokenFile(tokenPath).save(old));
        CreativeCloudConfig config;
        config.apiBase = config.authBase = fx.server.baseUrl();
        config.tokenPath = tokenPath;
        fx.client = std::make_unique<HttpCreativeCloudClient>(config);
        fx.client->setClientId("3e0f6a27c5b94d18e7a2f0b6c1d49e85", "5c2e81f0-7a4d-4b93-9e06-1f8bd27c4a56", false);
        fx.server.setHandler([&](const FakeRequest& r) {
            if (r.path() == "/oauth/token") return c.tokenAnswer;
            if (r.method == "GET") return FakeResponse::json(200, R"({"href":"/files/","name":"files","children":[]})");
            return FakeResponse::json(201, R"({"href":"/files/lumetta.psd","size":3000})");
        });

        CreativeCloudFolder root;
        CreativeCloudError rootError;
        bool listed = false;
        // The listing and the upload are both started before any renewal has answered. The refresh
        // count below checks that they share one renewal.
        fx.client->rootFolder(0, 1, [&](const CreativeCloudFolder& f, const CreativeCloudError& e) {
            root = f;
            rootError = e;
            listed = true;
        });
        Outcome out;
        fx.client->createFile("lumetta.psd", {"/files/", "files"}, fx.file, "image/photoshop", 1, out.callbacks());
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed && out.done(); }, 5000));

        const auto& reqs = fx.server.requests();
        ASSERT_GE(reqs.size(), 1u);
        // The refresh must be the very first request. Nothing may go out with "cc-stale" before
        // it.
        EXPECT_EQ(reqs[0].path(), "/oauth/token");
        const QUrlQuery form(QString::fromUtf8(reqs[0].body));
        EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
        EXPECT_EQ(form.queryItemValue("refresh_token"), "cc-refresh-7");
        EXPECT_EQ(form.queryItemValue("client_id"), "3e0f6a27c5b94d18e7a2f0b6c1d49e85");
        size_t refreshes = 0;
        for (const auto& r : reqs) refreshes += r.path() == "/oauth/token";
        EXPECT_LE(refreshes, 2u);   // both callers wait for one renewal (a dropped one may be retried)
        EXPECT_EQ(out.completed, c.completes);
        EXPECT_EQ(fx.client->isSignedIn(), c.signedInAfter);
        if (c.completes) {
            // With a successful renewal there are exactly three requests: token, GET, then PUT.
            ASSERT_EQ(reqs.size(), 3u);
            EXPECT_EQ(root.href, "/files/");
            EXPECT_EQ(reqs[1].header("Authorization"), "Bearer cc-renewed");
            EXPECT_EQ(reqs[2].method, "PUT");
            EXPECT_EQ(reqs[2].header("Authorization"), "Bearer cc-renewed");
            EXPECT_EQ(reqs[2].body, fx.bytes);
            const OAuthTokens kept = TokenFile(tokenPath).load();
            EXPECT_EQ(kept.accessToken, "cc-renewed");
            // The renewal answer carries no refresh_token, so the stored refresh token
            // "cc-refresh-7" has to be kept.
            EXPECT_EQ(kept.refreshToken, "cc-refresh-7");
            EXPECT_GT(kept.expiresAt, QDateTime::currentDateTimeUtc());
        } else {
            for (const auto& r : reqs) EXPECT_EQ(r.path(), "/oauth/token");   // nothing sent with the stale token
            EXPECT_TRUE(out.failed);
            EXPECT_EQ(out.error.code, c.code);
            // Both waiting callers get the same error: 401 when the refresh token is refused, 0
            // when the service cannot be reached.
            EXPECT_EQ(rootError.code, c.code);
            // A refused refresh token is erased from the file; an unreachable service leaves it
            // for the next try.
            EXPECT_EQ(TokenFile(tokenPath).load().refreshToken, c.signedInAfter ? "cc-refresh-7" : "");
        }
    }
}
