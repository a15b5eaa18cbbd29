// The export screen in the real window, maximised as a person first sees it, with its cloud
// clients pointed at the fake server on 127.0.0.1: the Creative Cloud sign-in is pending
// between the browser's return and the answer of its token exchange, which the server holds
// until the test lets it come. Picture: test-output/export-screen/window_creative_cloud_pending.png.
#include "DropboxSession.h"
#include "FakeHttpServer.h"
#include "HttpCreativeCloudClient.h"
#include "PreviewExportViewController.h"

#include "kit/TextView.h"
#include "qimage_png.h"
#include "window_test.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

class ExportWindow : public WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setHandler([](const FakeRequest& r) {
            if (r.path() == "/oauth/token") return FakeResponse::hold();
            if (r.path() == "/v1/account") return FakeResponse::json(200, R"({"name":"Ada Grey"})");
            return FakeResponse::text(404, "unknown");
        });
        DropboxConfig d;
        d.apiBase = d.contentBase = d.authBase = server.baseUrl();
        d.tokenPath = dir.filePath("dropbox.json");
        DropboxSession::setSharedSession(new DropboxSession(d));
        CreativeCloudConfig c;
        c.apiBase = c.authBase = server.baseUrl();
        c.tokenPath = dir.filePath("cc.json");
        creative = new HttpCreativeCloudClient(c);
        creative->oauth()->setBrowserOpener([this](const QUrl& url) {
            browserOpened << url;
            return true;
        });
        CreativeCloudClient::setSharedClient(creative);
        openWindow({}, {}, QSize());   // the whole of the screen's free area
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        CreativeCloudClient::setSharedClient(nullptr);
        DropboxSession::setSharedSession(nullptr);
    }

    // The sign-in's callback with a code, as the browser brings it back from `authorize`.
    static QUrl callbackOf(const QUrl& authorize)
    {
        const QUrlQuery q(authorize);
        QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        back.setQuery("code=c&state=" + QUrl::toPercentEncoding(q.queryItemValue("state", QUrl::FullyDecoded)));
        return back;
    }

    FakeHttpServer server;
    QTemporaryDir dir;
    HttpCreativeCloudClient* creative = nullptr;
    QList<QUrl> browserOpened;
};

} // namespace

TEST_F(ExportWindow, TheCreativeCloudSignInIsShownPendingUntilItsTokensCome)
{
    PreviewExportViewController::Sources sources;
    sources.writeDocument = [](const QString&, const QString&, std::function<void(double)>,
                               std::function<void(const QString&)> completion) { completion({}); };
    QImage photo(750, 1000, QImage::Format_RGB32);
    QPainter p(&photo);
    p.fillRect(photo.rect(), QColor(180, 140, 120));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(90, 60, 50));
    p.drawEllipse(QRect(190, 200, 370, 520));
    p.end();
    sources.previewImage = photo;
    auto* screen = new PreviewExportViewController(sources);
    navigation->pushViewController(screen, false);
    QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning() && screen->saveToCreativeCloudButton(), 3000);

    tap(screen->saveToCreativeCloudButton());
    ASSERT_EQ(browserOpened.size(), 1);
    EXPECT_TRUE(screen->saveToCreativeCloudButton()->isEnabled()) << "waiting for the browser, the screen stays ready";
    EXPECT_EQ(screen->loadingIndicator(), nullptr);
    // The browser comes back; the server holds the token exchange's answer.
    ASSERT_TRUE(creative->oauth()->acceptRedirect(callbackOf(browserOpened.back())));
    QTRY_VERIFY_WITH_TIMEOUT(server.requestsTo("/oauth/token") == 1, 5000);
    ASSERT_NE(screen->loadingIndicator(), nullptr);
    EXPECT_EQ(screen->mvTopBar()->titleLabel()->text(), "Linking Creative Cloud");
    EXPECT_FALSE(screen->saveToCreativeCloudButton()->isEnabled());
    EXPECT_TRUE(screen->saveToDropboxButton()->isEnabled());
    EXPECT_EQ(screen->lastDialog(), nullptr) << "nothing is said signed in before it is";
    QTest::qWait(300);   // a few turns of the spinner
    testing_support::saveQImagePng(gl->grabFramebuffer(), "export-screen", "window_creative_cloud_pending.png");

    server.answerHeld(FakeResponse::json(200, R"({"access_token":"cc-token","refresh_token":"r","expires_in":3600})"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->lastDialog() != nullptr, 5000);
    EXPECT_EQ(screen->lastDialog()->textView()->text(), "Linked to Creative Cloud as Ada Grey.");
    EXPECT_TRUE(creative->isSignedIn());
    EXPECT_EQ(screen->loadingIndicator(), nullptr);
    EXPECT_EQ(screen->mvTopBar()->titleLabel()->text(), "Export to Photoshop");
    EXPECT_TRUE(screen->saveToCreativeCloudButton()->isEnabled());
}
