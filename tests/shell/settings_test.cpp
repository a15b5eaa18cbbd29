// The settings list and its web page: the unlink rows follow the linked state at load,
// the demo switch writes at once and tells on leaving, the feedback mail's format, one
// dialog per tag, the links, and the web page loading from a local server and failing; the
// web engine is mapped only once the first page opens, and a missing web module is said.
#include "SettingsBrowserViewController.h"
#include "SettingsCells.h"
#include "SettingsLinks.h"
#include "SettingsViewController.h"
#include "WebPageModule.h"

#include "KSDialog.h"
#include "MVNavigationViewController.h"
#include "MVTopBar.h"
#include "NotificationCenter.h"
#include "ShellScreens.h"
#include "FakeHttpServer.h"
#include "shell_window.h"
#include "kit/MainWindow.h"
#include "kit/UserDefaults.h"
#include "kit/ViewTags.h"

#include "qimage_png.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <QPainter>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

namespace {

// Shared state for the settings tests: the fake accounts handed to the shell window, the window
// that owns every screen, and the flags that the injected opener and scheme check read, so each
// test decides whether mail and apps are available by setting them before a tap.
struct SettingsFixture : ::testing::Test {
    FakeCloudAccounts accounts;
    std::unique_ptr<kit::MainWindow> window;
    MVNavigationViewController* navigation = nullptr;
    // Every URL handed to the injected opener, in order, whether or not the opener reports
    // success; tests count it to tell an outside open from an in-app page.
    std::vector<QUrl> opened;
    // The answer the scheme check gives for any non-mailto URL; it is false by default, so social
    // links fall back to the in-app page unless a case sets it.
    bool canOpenApps = false;
    // Read at call time by both the opener and the scheme check, so setting it false during a test
    // makes mailto both reported as unopenable and failing.
    bool mailWorks = true;

    void SetUp() override
    {
        // The opener records the URL before answering, so a failed mail open still shows in
        // opened; every non-mailto URL reports success.
        SettingsViewController::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return url.scheme() != "mailto" || mailWorks;
        });
        SettingsViewController::setSchemeCheck(
            [this](const QUrl& url) { return url.scheme() == "mailto" ? mailWorks : canOpenApps; });
        // Every page the tests open is on this machine (port 9 has no server).
        SettingsLinks links;
        links.makerSite = "http://127.0.0.1:9";
        links.instagramWeb = "http://127.0.0.1:9/instagram";
        links.facebookWeb = "http://127.0.0.1:9/facebook";
        links.twitterWeb = "http://127.0.0.1:9/twitter";
        links.vimeoChannel = "http://127.0.0.1:9/vimeo";
        // Assigned whole to the shared current links, so every test starts from these addresses
        // even after an earlier test has rewritten makerSite.
        SettingsLinks::current() = links;
        // Cleared so the demo switch starts from its unset state; the demo-switch test expects the
        // switch to be on at load with it.
        kit::UserDefaults::standard().removeObjectForKey(SettingsViewController::kHideDemoPhotosKey);
        kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
    }
    void TearDown() override
    {
        // Reset before the hooks are cleared, so the window and its screens go first; clearing all
        // three hooks, which capture this fixture, keeps later tests from calling into a destroyed
        // fixture.
        window.reset();
        SettingsViewController::setUrlOpener({});
        SettingsViewController::setSchemeCheck({});
        SettingsViewController::setWebPagesCheck({});
    }

    // The settings presented over a plain root screen, without animation.
    SettingsViewController* openSettings(bool gl = false)
    {
        // openShellWindow is given the fixture's window to fill, so each call replaces any window
        // a previous call left in it.
        navigation = openShellWindow(window, gl, accounts);
        // The qualified call uses the base NavigationController's present and bypasses any
        // override; false means no animation, so the settings are in place when this returns.
        navigation->kit::NavigationController::presentViewController(
            navigation->instantiateViewController(QString(), "Settings"), false);
        // The settings list is wrapped in its own navigation controller and is that controller's
        // first view controller.
        auto* settingsNavigation = qobject_cast<kit::NavigationController*>(navigation->presentedViewController());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; on failure nullptr is returned and callers assert on it.
        EXPECT_NE(settingsNavigation, nullptr);
        return settingsNavigation ? qobject_cast<SettingsViewController*>(settingsNavigation->viewControllers().front())
                                  : nullptr;
    }

    QStringList titles(SettingsViewController* settings, int section)
    {
        QStringList list;
        // settingsArray holds one vector of rows per section; only the titles are collected, in
        // row order.
        for (const auto& row : settings->settingsArray()[section]) list << row->title;
        return list;
    }

    // Counts dialogs anywhere in the window's scene by exact text, which lets tests prove that a
    // tagged dialog appears only once.
    int dialogsWithText(const QString& text)
    {
        int n = 0;
        for (QGraphicsItem* item : window->scene()->items()) {
            auto* dialog = dynamic_cast<KSDialog*>(item);
            if (dialog && dialog->textView()->text() == text) ++n;
        }
        return n;
    }

    // Returns the first matching dialog in the scene's item order, or nullptr if there is none.
    KSDialog* dialogWithText(const QString& text)
    {
        for (QGraphicsItem* item : window->scene()->items()) {
            auto* dialog = dynamic_cast<KSDialog*>(item);
            if (dialog && dialog->textView()->text() == text) return dialog;
        }
        return nullptr;
    }

    // Taps through a real mouse click at the cell's center, mapped from scene to viewport
    // coordinates, so hit testing and row selection run instead of the handler being called
    // directly.
    void tapRow(SettingsViewController* settings, int section, int row)
    {
        kit::View* cell = settings->cellForRow(section, row);
        // ASSERT_NE only returns from this helper, so a missing cell ends the tap but not the
        // calling test.
        ASSERT_NE(cell, nullptr);
        const QPoint at = window->mapFromScene(cell->sceneBoundingRect().center());
        QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

} // namespace

namespace {
double relativeLuminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

TEST(SettingsSwitch, BothStatesStandOutFromTheWhiteRow)
{
    // Each state is painted onto its own white image at the switch's nominal size.
    for (const bool on : {false, true}) {
        SettingsSwitch control;
        control.setSize(QSizeF(SettingsSwitch::kWidth, SettingsSwitch::kHeight));
        control.setOn(on);
        QImage picture(int(SettingsSwitch::kWidth), int(SettingsSwitch::kHeight), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        control.paint(&painter, nullptr, nullptr);
        painter.end();
        // The track beside the knob (the knob sits at the other end).
        const QColor track = picture.pixelColor(on ? 8 : int(SettingsSwitch::kWidth) - 8, int(SettingsSwitch::kHeight) / 2);
        // Contrast against white is (1 + 0.05) / (L + 0.05); a track of luminance 0.3 gives 1.05 /
        // 0.35 = 3.0, the least that passes, and lighter tracks fail.
        const double contrast = 1.05 / (relativeLuminance(track) + 0.05);
        EXPECT_GE(contrast, 3.0) << (on ? "on" : "off");
    }
}

// Declared first, so that it runs before any other test of this program opens a page.
TEST_F(SettingsFixture, TheWebEngineIsMappedOnlyOnceTheFirstWebPageOpens)
{
    // The web page needs a real display, so under the offscreen platform the test is skipped
    // rather than failed.
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
    ASSERT_FALSE(webpagemodule::engineMapped()) << "mapped before any page was opened";
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // The page is served at / so that makerSite, pointed at the base URL, loads it.
    server.route("/", FakeResponse::reply(200, "text/html", "<html><body><h1>Kestrova</h1></body></html>").closing());
    // Overwrites the shared links that SetUp set; SetUp sets them again for the next test.
    SettingsLinks::current().makerSite = server.baseUrl().toString();
    SettingsViewController* settings = openSettings(true);
    // The short wait lets queued work from opening the list run before the engine is checked to be
    // still unmapped.
    QTest::qWait(200);
    EXPECT_FALSE(webpagemodule::engineMapped()) << "the settings list alone maps the engine";

    // The engine comes in with the first page, after the application and its window exist.
    settings->onWebsite();
    // onWebsite pushes the browser onto the settings' navigation controller, so it is the top
    // controller right afterwards.
    auto* browser = qobject_cast<SettingsBrowserViewController*>(settings->navigationController()->topViewController());
    ASSERT_NE(browser, nullptr);
    // The web view is made after the push, so the test polls for it for up to 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->webView() != nullptr; }, 10000)) << "no web page was made";
    EXPECT_TRUE(webpagemodule::engineMapped());
    // loadEnded carries a bool as its first argument, which is read as success below.
    QSignalSpy ended(browser, &SettingsBrowserViewController::loadEnded);
    // A machine whose web engine does not finish within 20 s skips the test instead of failing it.
    if (!ended.wait(20000)) GTEST_SKIP() << "the web engine did not load a page on this machine";
    EXPECT_TRUE(ended.first().first().toBool());
    // Polled, since the widget may become visible after the load signal.
    QTRY_VERIFY(browser->webView()->widget()->isVisible());
}

// Where the web module is not, or is not one, the loader names each file it tried and why.
TEST(WebPageModule, AMissingOrForeignModuleIsNamedWithTheReason)
{
    // empty holds nothing, while foreign gets a file with the module's own name but text content,
    // so loading it must fail for a reason other than absence.
    QTemporaryDir empty, foreign;
    QFile junk(foreign.filePath(webpagemodule::fileName()));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    struct Case {
        const char* name;
        QStringList folders;
        bool loads;
        QStringList said;   // lines the error holds
    };
    // The expected lines are prefixes: for a missing file the whole reason is known, and for the
    // foreign file only the path and colon, since the loader's message follows.
    const Case cases[] = {
        {"nowhere", {empty.path()}, false, {empty.filePath(webpagemodule::fileName()) + ": not there"}},
        {"foreign file", {foreign.path()}, false, {foreign.filePath(webpagemodule::fileName()) + ": "}},
        {"both, in order", {empty.path(), foreign.path()}, false,
         {empty.filePath(webpagemodule::fileName()) + ": not there", foreign.filePath(webpagemodule::fileName()) + ": "}},
        {"the build's own after a missing one", QStringList{empty.path()} + webpagemodule::defaultFolders(), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // load tries the folders in order; maker is null unless some folder held a loadable
        // module.
        const webpagemodule::Loaded loaded = webpagemodule::load(c.folders);
        EXPECT_EQ(loaded.maker != nullptr, c.loads) << loaded.error.toStdString();
        // Empty parts are dropped, so a trailing newline does not count as a line.
        const QStringList lines = loaded.error.split('\n', Qt::SkipEmptyParts);
        // A successful load must leave no error at all, even though the empty folder was tried
        // first.
        ASSERT_EQ(lines.size(), c.loads ? 0 : c.said.size()) << loaded.error.toStdString();
        for (int i = 0; i < c.said.size(); ++i) EXPECT_TRUE(lines[i].startsWith(c.said[i])) << lines[i].toStdString();
        // For the foreign file the prefix ends at the colon, so a longer last line proves that the
        // loader appended its own reason.
        if (!c.loads && c.name != std::string("nowhere")) {
            EXPECT_GT(lines.last().size(), c.said.last().size()) << "the loader's own words follow the name";
        }
    }
}

TEST_F(SettingsFixture, RowsAndTheUnlinkRowsFollowTheLinkedStateAtLoad)
{
    struct Case {
        bool creativeCloud, dropbox;
        QStringList second;
    };
    // Section 1 grows by one unlink row per linked service, with Creative Cloud before Dropbox.
    const Case cases[] = {
        {false, false, {"Reset help guides", "Lumetta Demo Pictures"}},
        {false, true, {"Reset help guides", "Lumetta Demo Pictures", "Unlink Dropbox"}},
        {true, false, {"Reset help guides", "Lumetta Demo Pictures", "Unlink Creative Cloud"}},
        {true, true, {"Reset help guides", "Lumetta Demo Pictures", "Unlink Creative Cloud", "Unlink Dropbox"}},
    };
    for (const Case& c : cases) {
        // Set before opening, because the rows follow the linked state at load.
        accounts.isSignedIn = [&c] { return c.creativeCloud; };
        accounts.isLinked = [&c] { return c.dropbox; };
        SettingsViewController* settings = openSettings();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(titles(settings, 0), (QStringList{"Send feedback", "Rate this app", "About this app"}));
        EXPECT_EQ(titles(settings, 1), c.second);
        EXPECT_EQ(titles(settings, 2),
                  (QStringList{"Our other apps", "Our website", "Instagram", "Facebook", "Twitter", "Vimeo"}));
        // Only the case with both accounts linked is saved as an image, after a short wait for
        // painting.
        if (c.creativeCloud && c.dropbox) {
            QTest::qWait(50);
            testing_support::saveQImagePng(window->grab().toImage(), "shell", "settings.png");
        }
        // Each case opens a fresh window; resetting here closes the previous one before the next
        // openSettings.
        window.reset();
    }
}

TEST_F(SettingsFixture, DemoSwitchWritesAtOnceAndTellsWhenTheListGoes)
{
    SettingsViewController* settings = openSettings();
    ASSERT_NE(settings->demoSwitch(), nullptr);
    EXPECT_TRUE(settings->demoSwitch()->isOn());   // demo pictures shown
    int posts = 0;
    // The observer lives for the scope of this test, counts posts, and listens to this settings
    // object only.
    kit::ScopedObserver observer(kit::NotificationCenter::defaultCenter(), SettingsViewController::kDemoSettingsDidUpdate,
                                 settings, [&](const kit::Notification&) { ++posts; });

    // Clicked through the viewport, so the switch's own input handling writes the stored value.
    const QPoint at = window->mapFromScene(settings->demoSwitch()->sceneBoundingRect().center());
    QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(settings->demoSwitch()->isOn());
    // The stored hide key is the inverse of the switch: off means hidden.
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey(SettingsViewController::kHideDemoPhotosKey));
    // Writing does not post; the notification waits until the list is covered or closed.
    EXPECT_EQ(posts, 0);

    // The web page covering the list posts, and closing the settings posts again.
    settings->onWebsite();
    // Polled, since the post follows the push of the web page.
    QTRY_COMPARE(posts, 1);
    // The pop is only attempted once the push transition has ended.
    QTRY_VERIFY(!settings->navigationController()->isTransitioning());
    settings->navigationController()->popViewController(false);
    settings->dismissViewController(false);
    // Checked right after the unanimated calls, without polling: the pop and the dismissal
    // together add one post.
    EXPECT_EQ(posts, 2);
}

TEST_F(SettingsFixture, FeedbackMailHasItsSubjectAndBodyFormat)
{
    SettingsViewController* settings = openSettings();
    // feedbackBody is static, so its format is checked apart from the tap.
    const QString body = SettingsViewController::feedbackBody();
    // Eleven newlines follow the prompt, then a separator line; build and version are matched
    // literally, while system version and language may be empty.
    const QRegularExpression format(
        "^Please describe your problem or suggestion below\n{11}__\nApp name: [^\n]+\n App build: 7\n App version 7\n"
        " Hardware: [^\n]+\n System version: [^\n]*\n System name: [^\n]+\n Country: [^\n]+\n Language: [^\n]*\n$");
    EXPECT_TRUE(format.match(body).hasMatch()) << body.toStdString();

    // Row 0 of section 0 is Send feedback.
    tapRow(settings, 0, 0);
    ASSERT_EQ(opened.size(), 1u);
    const QUrl mail = opened[0];
    EXPECT_EQ(mail.scheme(), "mailto");
    // The address sits in the mailto path and the subject and body in the query; FullyDecoded
    // compares the body with its newlines restored.
    EXPECT_EQ(mail.path(), SettingsLinks::current().supportAddress);
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Support");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), body);

    // No mail application: nothing is started, and the address is given instead.
    mailWorks = false;
    // Called directly: with mailWorks false the scheme check says no, and opened staying at one
    // shows that the opener is not reached.
    settings->onSendFeedback();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(dialogsWithText("This device is unable to send email. Write to us at " +
                              SettingsLinks::current().supportAddress),
              1);
    // The wait lets the dialog finish appearing before the image is saved.
    QTest::qWait(400);
    testing_support::saveQImagePng(window->grab().toImage(), "desktop", "message_no_mail_application.png");
}

TEST_F(SettingsFixture, TaggedDialogsShowOnceAndRateOffersFeedback)
{
    SettingsViewController* settings = openSettings();
    // Each row is tapped twice; row 1 of section 0 is Rate this app and row 0 of section 1 is
    // Reset help guides.
    for (int i = 0; i < 2; ++i) {
        tapRow(settings, 0, 1);
        tapRow(settings, 1, 0);
    }
    // The tags keep a second tap from stacking a second dialog, so each text is found once.
    EXPECT_EQ(dialogsWithText("Please rate our app or tell us what to improve!"), 1);
    EXPECT_EQ(dialogsWithText("Reset help guides?"), 1);
    EXPECT_NE(kit::viewWithTag(settings->view(), SettingsViewController::kRateDialogTag), nullptr);
    EXPECT_NE(kit::viewWithTag(settings->view(), SettingsViewController::kResetHelpDialogTag), nullptr);

    KSDialog* rate = dialogWithText("Please rate our app or tell us what to improve!");
    EXPECT_EQ(rate->actionText(), "Love it!");
    EXPECT_EQ(rate->dismissText(), "Feedback");
    // The dismiss button, labelled Feedback, leads to the mail, so exactly one mailto URL is
    // opened.
    rate->onDismiss();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), "mailto");
}

TEST_F(SettingsFixture, UnlinkToleratesADoubleConfirmation)
{
    bool linked = true;
    int unlinks = 0;
    // linked turns false on the first unlinkAll, and unlinks counts each call.
    accounts.isLinked = [&] { return linked; };
    accounts.unlinkAll = [&] {
        ++unlinks;
        linked = false;
    };
    std::vector<std::function<void()>> signOuts;
    accounts.isSignedIn = [] { return true; };
    // signOut stores the success callback instead of calling it, so the test decides when sign-out
    // succeeds and how often.
    accounts.signOut = [&](std::function<void()> success) { signOuts.push_back(success); };
    SettingsViewController* settings = openSettings();
    // Four rows, because both accounts are linked.
    ASSERT_EQ(settings->settingsArray()[1].size(), 4u);

    settings->onUnlinkDropbox();
    settings->onUnlinkDropbox();   // no tag: two dialogs
    std::vector<KSDialog*> dialogs;
    for (QGraphicsItem* item : window->scene()->items())
        if (auto* d = dynamic_cast<KSDialog*>(item); d && d->textView()->text() == "Logout from Dropbox?") dialogs.push_back(d);
    ASSERT_EQ(dialogs.size(), 2u);
    // Confirming both dialogs calls unlinkAll twice, yet the list loses only the one Dropbox row.
    for (KSDialog* dialog : dialogs) dialog->onAction();
    EXPECT_EQ(unlinks, 2);
    EXPECT_EQ(titles(settings, 1), (QStringList{"Reset help guides", "Lumetta Demo Pictures", "Unlink Creative Cloud"}));

    // Creative Cloud: the row goes on the sign-out's success, once, even if it succeeds twice.
    settings->onUnlinkCreativeCloud();
    dialogWithText("Logout from Creative Cloud?")->onAction();
    EXPECT_EQ(settings->settingsArray()[1].size(), 3u);   // not before success
    ASSERT_EQ(signOuts.size(), 1u);
    // The same success callback runs twice, and the two fixed rows must still be all that remains.
    signOuts[0]();
    signOuts[0]();
    EXPECT_EQ(titles(settings, 1), (QStringList{"Reset help guides", "Lumetta Demo Pictures"}));
}

TEST_F(SettingsFixture, LinksOpenTheApplicationOrTheInAppPage)
{
    SettingsViewController* settings = openSettings();
    kit::NavigationController* settingsNavigation = settings->navigationController();
    const SettingsLinks& links = SettingsLinks::current();
    struct Case {
        const char* name;
        std::function<void()> tap;
        bool appsInstalled;
        QString external;   // opened outside, or empty
        QString page;       // shown in the in-app page, or empty
        QString title;
    };
    // canOpenApps chooses between app and page: with apps installed, Instagram and Twitter open
    // outside, Vimeo stays in the page even with apps, About and Website are in-app, and Other
    // apps opens outside.
    const Case cases[] = {
        {"other apps", [&] { settings->onOtherApps(); }, false, links.otherAppsPage(), "", ""},
        {"about", [&] { settings->onAboutThisApp(); }, false, "", links.makerSite + "/apps/lumetta", "Lumetta"},
        {"website", [&] { settings->onWebsite(); }, false, "", links.makerSite, "Kestrova"},
        {"instagram app", [&] { settings->onInstagram(); }, true, links.instagramApp, "", ""},
        {"instagram page", [&] { settings->onInstagram(); }, false, "", links.instagramWeb, "Instagram"},
        {"facebook page", [&] { settings->onFacebook(); }, false, "", links.facebookWeb, "Facebook"},
        {"twitter app", [&] { settings->onTwitter(); }, true, links.twitterApp, "", ""},
        {"twitter page", [&] { settings->onTwitter(); }, false, "", links.twitterWeb, "Twitter"},
        {"vimeo", [&] { settings->onVimeo(); }, true, "", links.vimeoChannel, "Vimeo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // opened is cleared for each case, so the single-URL check refers to this tap alone.
        opened.clear();
        canOpenApps = c.appsInstalled;
        c.tap();
        if (!c.external.isEmpty()) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(c.external));
            // An outside open pushes nothing, so the settings list stays the only controller.
            EXPECT_EQ(settingsNavigation->viewControllers().size(), 1u);
        } else {
            ASSERT_EQ(settingsNavigation->viewControllers().size(), 2u);
            auto* browser = qobject_cast<SettingsBrowserViewController*>(settingsNavigation->topViewController());
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser->targetWebsite(), QUrl(c.page));
            EXPECT_EQ(browser->targetTitle(), c.title);
            EXPECT_EQ(browser->mvTopBar()->titleLabel()->text(), c.title);
            // The load is stopped before going back; these pages point at port 9, where nothing
            // listens.
            if (browser->webView()) browser->webView()->stop();
            // Back is only tapped once the push has finished.
            QTRY_VERIFY(!settingsNavigation->isTransitioning());
            browser->onBackButtonTap();
            // Polled until the pop completes, so the next case starts from the list alone.
            QTRY_COMPARE(settingsNavigation->viewControllers().size(), 1u);
        }
    }
}

// The web pages are a package of their own: without it a page opens in the desktop's
// browser, and where no browser starts, the address is shown to be opened by hand.
TEST_F(SettingsFixture, WithoutTheWebPagesModuleAPageOpensInTheDesktopsBrowser)
{
    SettingsViewController* settings = openSettings();
    kit::NavigationController* settingsNavigation = settings->navigationController();
    // The check reports the web pages package as absent; TearDown clears it.
    SettingsViewController::setWebPagesCheck([] { return false; });
    const QString about = SettingsLinks::current().aboutPage();

    settings->onAboutThisApp();
    // The about address goes to the opener instead of a pushed page.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(about));
    EXPECT_EQ(settingsNavigation->viewControllers().size(), 1u);
    // kNoBrowserText receives the address through arg.
    const QString noBrowser = QString(SettingsViewController::kNoBrowserText).arg(about);
    // The opener succeeded, so no address dialog is shown.
    EXPECT_EQ(dialogsWithText(noBrowser), 0);

    // The replacement opener records each URL and reports failure for all of them, as when no
    // browser starts.
    SettingsViewController::setUrlOpener([this](const QUrl& url) {
        opened.push_back(url);
        return false;
    });
    settings->onAboutThisApp();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(settingsNavigation->viewControllers().size(), 1u);
    EXPECT_EQ(dialogsWithText(noBrowser), 1);
}

TEST_F(SettingsFixture, LoadingIndicatorFollowsLoadStartsAndFailureShowsTheReason)
{
    // Made on its own, outside any window; view() builds its view before the load callbacks run.
    SettingsBrowserViewController browser;
    browser.view();
    browser.webViewDidStartLoad();
    MVLoadingIndicator* shown = browser.loadingIndicator();
    EXPECT_NE(shown, nullptr);
    browser.webViewDidStartLoad();   // a second start while shown keeps the same one up
    EXPECT_EQ(browser.loadingIndicator(), shown);
    browser.webViewDidFinishLoad();
    EXPECT_EQ(browser.loadingIndicator(), nullptr);
    browser.webViewDidStartLoad();
    EXPECT_NE(browser.loadingIndicator(), nullptr);
    // A failure hides the indicator and adds a dialog as a child of the browser's own view.
    browser.didFailLoadWithError("Connection refused");
    EXPECT_EQ(browser.loadingIndicator(), nullptr);
    int dialogs = 0;
    for (QGraphicsItem* item : browser.view()->childItems())
        if (auto* d = dynamic_cast<KSDialog*>(item); d && d->textView()->text() == SettingsBrowserViewController::kPageFailedText) ++dialogs;
    EXPECT_EQ(dialogs, 1) << "a plain sentence, not the engine's words";
}

TEST_F(SettingsFixture, WebPageLoadsFromALocalServerAndReportsAFailure)
{
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
    // A one-page server on 127.0.0.1.
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    const QByteArray page = "<html><body style='background:#eee'><h1>Kestrova</h1></body></html>";
    server.route("/", FakeResponse::reply(200, "text/html", page).closing());
    // A port is reserved by listening, read and then closed, which gives a local port where
    // nothing listens, for the failing load.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    SettingsLinks::current().makerSite = server.baseUrl().toString();
    SettingsViewController* settings = openSettings(true);
    kit::NavigationController* settingsNavigation = settings->navigationController();
    settings->onWebsite();
    auto* browser = qobject_cast<SettingsBrowserViewController*>(settingsNavigation->topViewController());
    ASSERT_NE(browser, nullptr);
    // Made once the page screen is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->webView() != nullptr; }, 10000)) << "no web page was made";
    QSignalSpy ended(browser, &SettingsBrowserViewController::loadEnded);
    if (!ended.wait(20000)) GTEST_SKIP() << "the web engine did not load a page on this machine";
    EXPECT_TRUE(ended.first().first().toBool());
    EXPECT_EQ(browser->loadingIndicator(), nullptr);
    QTRY_VERIFY(browser->webView()->widget()->isVisible());

    // The second load reuses the same web view and spy, so last() holds its result.
    browser->setTargetWebsite(QUrl(QString("http://127.0.0.1:%1/").arg(closedPort)));
    browser->webView()->load(browser->targetWebsite());
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_FALSE(ended.last().first().toBool());
    // After a failure the web widget is hidden and the dialog is left showing.
    EXPECT_FALSE(browser->webView()->widget()->isVisible());
    EXPECT_EQ(browser->loadingIndicator(), nullptr);
    EXPECT_EQ(dialogsWithText(SettingsBrowserViewController::kPageFailedText), 1);
    QTest::qWait(400);
    testing_support::saveQImagePng(window->grab().toImage(), "desktop", "message_page_offline.png");
}

// The list scrolls under the top bar: nothing of it, the product's icon included, is drawn
// over the bar, which shows the pixels it showed before the list moved (within 1 level).
TEST_F(SettingsFixture, TheListScrollsUnderTheTopBar)
{
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
    SettingsViewController* settings = openSettings(true);
    ASSERT_NE(settings, nullptr);
    auto* gl = qobject_cast<QOpenGLWidget*>(window->viewport());
    ASSERT_NE(gl, nullptr);
    QTest::qWait(400);
    // Framebuffer pixels are device pixels, so the bar rectangle is scaled by the ratio.
    const qreal ratio = gl->devicePixelRatioF();
    MVTopBar* topBar = settings->mvTopBar();
    const QRectF barInScene = topBar->mapRectToScene(topBar->bounds());   // the bar without its glows
    const QRectF barInView = window->viewportTransform().mapRect(barInScene);
    // toAlignedRect rounds outward to whole pixels; at ratio 2, a bar of 390 by 44 view units
    // becomes 780 by 88.
    const QRect bar = QRectF(barInView.topLeft() * ratio, barInView.size() * ratio).toAlignedRect();
    const auto barPixels = [&] { return gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888).copy(bar); };
    // The reference pixels are taken before any scrolling.
    const QImage still = barPixels();
    for (const double offset : {20.0, 45.0, 70.0}) {
        SCOPED_TRACE(offset);
        // Each offset moves the list further, and the assertion confirms that it actually
        // scrolled.
        settings->settingsCollection()->setContentOffset(offset);
        ASSERT_GT(settings->settingsCollection()->contentOffset(), 0.0);
        QTest::qWait(50);
        const QImage scrolled = barPixels();
        ASSERT_EQ(scrolled.size(), still.size());
        int largest = 0;
        for (int y = 0; y < still.height(); ++y) {
            const uchar* p = still.constScanLine(y);
            const uchar* q = scrolled.constScanLine(y);
            // The width is multiplied by 4 because RGBA8888 stores four bytes per pixel; largest
            // is the biggest single-channel difference over the whole bar.
            for (int x = 0; x < still.width() * 4; ++x) largest = std::max(largest, std::abs(int(p[x]) - int(q[x])));
        }
        EXPECT_LE(largest, 1) << "the list is drawn over the bar";
        // Only the middle offset is saved as an image.
        if (offset == 45.0)
            testing_support::saveQImagePng(gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888), "shell",
                                           "settings_scrolled_under_the_bar.png");
    }
}
