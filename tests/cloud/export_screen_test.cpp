// The export screen in a scene, with its clients pointed at fakes on 127.0.0.1 and a stand-in
// document writer: the naming rule between destinations, linking and unlinking, the back
// button's dialogs during uploads, the cloud folder, "exportComplete", the progress that
// follows the writer's reports, and pictures of the screen in test-output/export-screen.
#include "FakeHttpServer.h"
#include "HttpCreativeCloudClient.h"
#include "MirovaPSDExport.h"
#include "PreviewExportViewController.h"
#include "QuitDuringExport.h"
#include "kit/FileProblem.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/UserDefaults.h"
#include "qimage_png.h"
#include "CloudDriveFolder.h"
#include "CloudFolderChooser.h"
#include "DropboxSession.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <thread>

namespace {

const QRegularExpression kDatedName(R"(^Lumetta \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.psd$)");

// Writes a small document on a worker thread, reporting progress as the real writer does.
struct StandInWriter {
    std::atomic<int> calls{0};
    std::atomic<bool> fail{false};
    std::atomic<bool> hold{false};
    std::atomic<int> failError{0};   // what a failed write tells (a full disk...), 0: nothing
    int size = 4000;

    PreviewExportViewController::DocumentWriter function()
    {
        return [this](const QString&, const QString& path, std::function<void(double)> progress,
                      std::function<void(const QString&)> completion) {
            ++calls;
            kit::dispatchBackground(kit::QueuePriority::High, [this, path, progress, completion] {
                progress(0.0);
                progress(5.0 / 13);
                while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (fail) {
                    MirovaPSDExport::noteWriteError(failError);
                    progress(1.0);
                    return completion({});
                }
                QFile f(path);
                if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(size, 'd'));
                f.close();
                progress(1.0);
                completion(path);
            });
        };
    }
};

class ExportScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::Screen::set(QSizeF(375, 667), 2);
        ASSERT_TRUE(server.start());
        PreviewExportViewController::setDocumentsDirectory(dir.filePath("Documents"));
        kit::UserDefaults::standard().removeObjectForKey(CloudDriveFolder::kDefaultsKey);
        kit::UserDefaults::standard().removeObjectForKey(CloudFolderChooser::kLastFolderKey);
        qunsetenv(CloudDriveFolder::kEnvironmentVariable);
        // The folder chooser answers with a folder that is not there.
        CloudFolderChooser::setDialog([this](const QString&, const QString&, const QStringList&) { return dir.filePath("Gone"); });

        DropboxConfig d;
        d.appKey = "k3tq8zr1mda6wfu";
        d.appSecret = "x7pn2cbs0hye4jr";
        d.apiBase = d.contentBase = d.authBase = server.baseUrl();
        d.tokenPath = dir.filePath("dropbox.json");
        linkDropbox(d.tokenPath);
        DropboxSession::setSharedSession(new DropboxSession(d));
        DropboxSession::sharedSession()->oauth()->setBrowserOpener([this](const QUrl& url) { browserOpened << url; return true; });

        CreativeCloudConfig c;
        c.apiBase = c.authBase = server.baseUrl();
        c.tokenPath = dir.filePath("cc.json");
        OAuthTokens t;
        t.accessToken = "cc-token";
        TokenFile(c.tokenPath).save(t);
        auto* creative = new HttpCreativeCloudClient(c);
        creative->oauth()->setBrowserOpener([this](const QUrl& url) { browserOpened << url; return true; });
        CreativeCloudClient::setSharedClient(creative);

        server.setHandler([this](const FakeRequest& r) { return answer(r); });
        completeObserver = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), "exportComplete", nullptr,
                                               [this](const kit::Notification& n) {
                                                   completions.push_back({n.object, n.text("exportTarget")});
                                                   completionNames.push_back(n.text("exportName"));
                                                   completionFolders.push_back(n.text("exportFolder"));
                                               });

        navigation = new kit::NavigationController;
        scene.addItem(navigation->view());
        navigation->view()->setSize(QSizeF(375, 667));
        navigation->pushViewController(new kit::ViewController, false);   // the photo browser's place
        navigation->pushViewController(new kit::ViewController, false);   // the preview's place
    }

    void TearDown() override
    {
        completeObserver.reset();
        delete navigation;
        QCoreApplication::processEvents();
        DropboxSession::setSharedSession(nullptr);
        CreativeCloudClient::setSharedClient(nullptr);
        kit::UserDefaults::standard().removeObjectForKey(CloudDriveFolder::kDefaultsKey);
        CloudFolderChooser::setDialog({});
    }

    static void linkDropbox(const QString& tokenPath)
    {
        OAuthTokens t;
        t.accessToken = "sl.token";
        TokenFile(tokenPath).save(t);
    }

    // Dropbox and Creative Cloud answers, as each test sets them.
    FakeResponse answer(const FakeRequest& r)
    {
        if (r.path().startsWith("/2/files/upload")) return dropboxAnswer;
        if (r.path() == "/2/auth/token/revoke") return FakeResponse::json(200, "null");
        if (r.path() == "/oauth2/token") return tokenAnswer;
        if (r.path() == "/2/users/get_current_account") return FakeResponse::json(200, R"({"name":{"display_name":"Jane Roe"}})");
        if (r.path() == "/oauth/token") return FakeResponse::json(200, R"({"access_token":"cc-linked","expires_in":3600})");
        if (r.path() == "/v1/account") return FakeResponse::json(200, R"({"name":"Ada Grey"})");
        if (r.method == "GET" && r.path() == "/v1/files/") return FakeResponse::json(200, R"({"href":"/files/","name":"files"})");
        if (r.method == "PUT") return creativeAnswer;
        return FakeResponse::text(404, "unknown");
    }

    PreviewExportViewController* openScreen(bool withWriter = true)
    {
        PreviewExportViewController::Sources sources;
        if (withWriter) sources.writeDocument = writer.function();
        sources.saveFlatImage = [this](std::function<void(const QString&)> done) {
            ++flatSaves;
            done("file:///album/flat.jpg");
        };
        QImage photo(200, 300, QImage::Format_RGB32);
        QPainter p(&photo);
        p.fillRect(photo.rect(), QColor(180, 140, 120));
        p.setBrush(QColor(90, 60, 50));
        p.drawEllipse(QRect(50, 60, 100, 140));
        p.end();
        sources.previewImage = photo;
        auto* screen = new PreviewExportViewController(sources);
        navigation->pushViewController(screen, false);
        return screen;
    }

    // The sign-in's callback with a code, as the browser brings it back from `authorize`.
    static QUrl callbackOf(const QUrl& authorize)
    {
        const QUrlQuery q(authorize);
        QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        back.setQuery("code=c&state=" + QUrl::toPercentEncoding(q.queryItemValue("state", QUrl::FullyDecoded)));
        return back;
    }

    bool ready(PreviewExportViewController* s) { return !s->isExporting() && s->saveToDropboxButton()->isEnabled(); }

    bool waitReady(PreviewExportViewController* s)
    {
        return QTest::qWaitFor([&] { return ready(s) && s->progressIndicator() == nullptr; }, 5000);
    }

    std::vector<FakeRequest> uploads() const
    {
        std::vector<FakeRequest> out;
        for (const auto& r : server.requests())
            if (r.path().startsWith("/2/files/upload") || r.method == "PUT") out.push_back(r);
        return out;
    }

    QImage render() { return testing_support::renderScene(scene, QRectF(0, 0, 375, 667)); }

    void save(const QImage& image, const QString& name)
    {
        testing_support::saveQImagePng(image, "export-screen", name.toStdString() + ".png");
    }

    QTemporaryDir dir;
    FakeHttpServer server;
    StandInWriter writer;
    QGraphicsScene scene;
    kit::NavigationController* navigation = nullptr;
    FakeResponse dropboxAnswer = FakeResponse::json(200, R"({"name":"x"})");
    FakeResponse tokenAnswer = FakeResponse::json(200, R"({"access_token":"sl.linked","expires_in":14400})");
    FakeResponse creativeAnswer = FakeResponse::json(201, R"({"href":"/files/x"})");
    QList<QUrl> browserOpened;
    std::vector<std::pair<const void*, std::string>> completions;
    std::vector<std::string> completionNames;
    std::vector<std::string> completionFolders;
    kit::ScopedObserver completeObserver;
    int flatSaves = 0;
};

} // namespace

// After a failed delivery the next destination reuses the document, renamed as it needs.
TEST_F(ExportScreen, TheDocumentIsWrittenOnceAndRenamedBetweenDestinations)
{
    enum Dest { Cloud = 0, Dropbox = 1, Creative = 2 };
    struct Case {
        const char* name;
        Dest first, second;
        bool lumettaPsdTaken;        // a "lumetta.psd" already lies in Documents
        bool secondIsDated;
    };
    const std::vector<Case> cases = {
        {"dropbox then cloud folder", Dropbox, Cloud, false, true},
        {"creative cloud then cloud folder", Creative, Cloud, false, true},
        {"cloud folder then dropbox", Cloud, Dropbox, false, false},
        {"cloud folder then creative cloud", Cloud, Creative, false, false},
        {"dropbox then creative cloud", Dropbox, Creative, false, false},
        {"creative cloud then dropbox", Creative, Dropbox, false, false},
        {"cloud folder then dropbox, name taken", Cloud, Dropbox, true, true},
    };
    dropboxAnswer = FakeResponse::json(500, R"({"error_summary":"too_many_write_operations/"})");
    creativeAnswer = FakeResponse::json(503, R"({"message":"maintenance"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath("Documents")).removeRecursively();
        QDir().mkpath(dir.filePath("Documents"));
        if (c.lumettaPsdTaken) {
            QFile f(dir.filePath("Documents/lumetta.psd"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an older export");
        }
        writer.calls = 0;
        PreviewExportViewController* s = openScreen();
        kit::Button* buttons[] = {s->saveToCloudButton(), s->saveToDropboxButton(), s->saveToCreativeCloudButton()};

        emit buttons[c.first]->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s->savedPSDPath().isEmpty() && ready(s); }, 5000));
        EXPECT_EQ(s->savedPSDFilename().contains(kDatedName), c.first == Cloud) << s->savedPSDFilename().toStdString();
        ASSERT_NE(s->lastDialog(), nullptr);   // the failure was shown
        s->lastDialog()->onAction();

        emit buttons[c.second]->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready(s) && s->lastDialog(); }, 5000));
        ASSERT_TRUE(waitReady(s));
        EXPECT_EQ(writer.calls, 1);   // written once per screen
        EXPECT_EQ(s->savedPSDFilename().contains(kDatedName), c.secondIsDated) << s->savedPSDFilename().toStdString();
        if (!c.secondIsDated) {
            EXPECT_EQ(s->savedPSDFilename(), "lumetta.psd");
        }
        EXPECT_TRUE(QFile::exists(s->savedPSDPath()));
        if (c.lumettaPsdTaken) {
            QFile older(dir.filePath("Documents/lumetta.psd"));
            ASSERT_TRUE(older.open(QIODevice::ReadOnly));
            EXPECT_EQ(older.readAll(), "an older export");   // never replaced
            // ...and the document went up under its dated name.
            ASSERT_FALSE(uploads().empty());
            EXPECT_TRUE(uploads().back().header("Dropbox-API-Arg").contains(("/" + s->savedPSDFilename()).toUtf8()));
        }
        s->lastDialog()->onAction();
        QPointer<PreviewExportViewController> gone(s);
        navigation->popViewController(false);
        // The screen is gone (and with it its undelivered document) before the next case.
        QTRY_VERIFY_WITH_TIMEOUT(!gone, 3000);
    }
}

// Deliveries that succeed pop to the root screen and post "exportComplete" with the screen
// as the object and the destination's name.
TEST_F(ExportScreen, SuccessPopsToTheRootAndPostsExportComplete)
{
    const QString cloud = dir.filePath("Cloud");
    QDir().mkpath(cloud);
    kit::UserDefaults::standard().setObject(CloudDriveFolder::kDefaultsKey, cloud);
    struct Case {
        int destination;
        const char* target;
    };
    // The cloud folder's delivery is named for the folder.
    for (const Case& c : {Case{0, "Cloud"}, Case{1, "Dropbox"}, Case{2, "Creative Cloud"}}) {
        SCOPED_TRACE(c.target);
        completions.clear();
        navigation->pushViewController(new kit::ViewController, false);
        PreviewExportViewController* s = openScreen();
        const void* screen = s;
        kit::Button* buttons[] = {s->saveToCloudButton(), s->saveToDropboxButton(), s->saveToCreativeCloudButton()};
        emit buttons[c.destination]->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.empty(); }, 5000));
        EXPECT_EQ(completions[0].first, screen);
        EXPECT_EQ(completions[0].second, c.target);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(flatSaves > 0, true);
    }
    // The cloud folder now holds a dated document in its Documents folder.
    const QStringList moved = QDir(cloud + "/Documents").entryList(QDir::Files);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(moved[0].contains(kDatedName)) << moved[0].toStdString();
}

// Failures return the screen to ready with their text; a second tap while busy is refused.
TEST_F(ExportScreen, FailuresAreShownAndNothingElseIsSent)
{
    struct Case {
        const char* name;
        int destination;
        bool writeFails;
        QString text;
    };
    const std::vector<Case> cases = {
        {"write failed", 1, true, "PSD write failed.\nYour edit is kept."},
        {"cloud folder gone", 0, false,
         "The cloud folder " + dir.filePath("Gone") + " could not be used: " + kit::writeProblem(dir.filePath("Gone"), ENOENT) +
             ".\nYour edit is kept."},
        {"dropbox conflict", 1, false, "Dropbox error 409: path/conflict/"},
        {"creative cloud down", 2, false, "Creative Cloud error 500: storage is down"},
    };
    dropboxAnswer = FakeResponse::json(409, R"({"error_summary":"path/conflict/"})");
    creativeAnswer = FakeResponse::text(500, "storage is down");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = uploads().size();
        writer.calls = 0;
        writer.fail = c.writeFails;
        writer.hold = true;
        PreviewExportViewController* s = openScreen();
        kit::Button* buttons[] = {s->saveToCloudButton(), s->saveToDropboxButton(), s->saveToCreativeCloudButton()};
        emit buttons[c.destination]->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.calls == 1; }, 5000));
        // Busy: another destination is refused while the document is written.
        emit buttons[(c.destination + 1) % 3]->touchUpInside();
        s->startExportWithType(c.destination);
        EXPECT_FALSE(s->mvTopBar()->leftButton()->isVisible());
        writer.hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready(s) && s->lastDialog(); }, 5000));
        EXPECT_EQ(writer.calls, 1);
        EXPECT_EQ(s->lastDialog()->textView()->text(), c.text);
        EXPECT_EQ(s->mvTopBar()->titleLabel()->text(), "Export to Photoshop");
        EXPECT_TRUE(s->mvTopBar()->leftButton()->isVisible());
        if (c.writeFails || c.destination == 0) {
            EXPECT_EQ(uploads().size(), before);   // nothing uploaded
        }
        EXPECT_FALSE(s->hasBackgroundTask());
        s->lastDialog()->onAction();
        navigation->popViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.filePath("Documents")).entryList({"*.psd"}, QDir::Files).isEmpty(), 3000);
    }
    writer.fail = false;
}

// Unlinked Dropbox and signed-out Creative Cloud: a tap starts linking, writes nothing and
// leaves the button enabled. A 401 unlinks, so that the next tap links again. With no
// editor, a tap only disables its button.
TEST_F(ExportScreen, LinkingUnlinkingAndNoEditor)
{
    PreviewExportViewController* s = openScreen();
    DropboxSession::sharedSession()->unlinkAll();
    CreativeCloudClient::sharedClient()->signOut();
    QTest::qWait(20);
    emit s->saveToDropboxButton()->touchUpInside();
    emit s->saveToCreativeCloudButton()->touchUpInside();
    EXPECT_EQ(browserOpened.size(), 2);
    EXPECT_TRUE(browserOpened[0].path().endsWith("/oauth2/authorize"));
    EXPECT_TRUE(browserOpened[1].path().endsWith("/oauth/authorize"));
    EXPECT_TRUE(s->saveToDropboxButton()->isEnabled());
    EXPECT_TRUE(s->saveToCreativeCloudButton()->isEnabled());
    QTest::qWait(50);
    EXPECT_EQ(writer.calls, 0);
    EXPECT_FALSE(s->isExporting());

    // Linked again; the service answers 401.
    linkDropbox(DropboxSession::sharedSession()->config().tokenPath);
    DropboxConfig d = DropboxSession::sharedSession()->config();
    DropboxSession::setSharedSession(new DropboxSession(d));
    DropboxSession::sharedSession()->oauth()->setBrowserOpener([this](const QUrl& url) { browserOpened << url; return true; });
    dropboxAnswer = FakeResponse::json(401, R"({"error_summary":"invalid_access_token/"})");
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(s) && s->lastDialog(); }, 5000));
    EXPECT_TRUE(s->lastDialog()->textView()->text().contains("401"));
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    s->lastDialog()->onAction();
    emit s->saveToDropboxButton()->touchUpInside();
    EXPECT_EQ(browserOpened.size(), 3);
    EXPECT_EQ(writer.calls, 1);

    PreviewExportViewController* bare = openScreen(false);
    emit bare->saveToCloudButton()->touchUpInside();
    QTest::qWait(400);
    EXPECT_FALSE(bare->saveToCloudButton()->isEnabled());
    EXPECT_FALSE(bare->isExporting());
}

// Back during an upload asks first; "Cancel" keeps it running, "Ok" stops it with no failure
// shown and nothing more sent; afterwards back leaves without asking. Leaving the screen
// mid-upload stops the transfer quietly.
TEST_F(ExportScreen, BackDuringAnUploadAsksAndCancelsCleanly)
{
    dropboxAnswer = FakeResponse::hold();
    creativeAnswer = FakeResponse::hold();
    struct Case {
        int destination;
        const char* question;
    };
    for (const Case& c : {Case{1, "Stop uploading to Dropbox?"}, Case{2, "Stop uploading to Creative Cloud?"}}) {
        SCOPED_TRACE(c.question);
        navigation->pushViewController(new kit::ViewController, false);
        PreviewExportViewController* s = openScreen();
        kit::Button* buttons[] = {s->saveToCloudButton(), s->saveToDropboxButton(), s->saveToCreativeCloudButton()};
        const size_t before = uploads().size();
        emit buttons[c.destination]->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return uploads().size() == before + 1; }, 5000));
        EXPECT_TRUE(s->hasBackgroundTask());
        kit::Button* back = s->mvTopBar()->leftButton();

        emit back->touchUpInside();
        ASSERT_NE(s->lastDialog(), nullptr);
        EXPECT_EQ(s->lastDialog()->textView()->text(), c.question);
        EXPECT_FALSE(back->isEnabled());
        s->lastDialog()->onDismiss();
        EXPECT_TRUE(back->isEnabled());
        EXPECT_TRUE(s->restClient()->requestCount() == 1 || s->pendingCreativeCloudUpload());

        emit back->touchUpInside();
        KSDialog* question = s->lastDialog();
        question->onAction();
        EXPECT_TRUE(back->isEnabled());
        EXPECT_EQ(s->lastDialog(), question);   // no failure dialog after a cancel
        EXPECT_FALSE(s->isExporting());
        EXPECT_EQ(s->restClient()->requestCount(), 0);
        EXPECT_EQ(s->pendingCreativeCloudUpload(), nullptr);
        EXPECT_FALSE(s->hasBackgroundTask());
        QTest::qWait(100);
        EXPECT_EQ(uploads().size(), before + 1);   // nothing more was sent

        // Back now leaves at once: to the root, as the flat photo is in the album.
        const size_t depth = navigation->viewControllers().size();
        emit back->touchUpInside();
        EXPECT_EQ(s->lastDialog(), question);
        EXPECT_LT(navigation->viewControllers().size(), depth);
        QTest::qWait(400);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
    }

    // Leaving mid-upload: the screen goes, the upload stops, nothing calls back into it.
    navigation->pushViewController(new kit::ViewController, false);
    PreviewExportViewController* s = openScreen();
    const size_t before = uploads().size();
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads().size() == before + 1; }, 5000));
    navigation->popToRootViewController(false);
    QCoreApplication::processEvents();
    QTest::qWait(100);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(uploads().size(), before + 1);
}

// The progress indicator follows the writer's reports from its thread, then the upload; the
// pictures show the screen idle, creating the document, uploading, and the browser's
// confirmation.
TEST_F(ExportScreen, ProgressFollowsTheExportAndPictures)
{
    PreviewExportViewController* s = openScreen();
    QTest::qWait(900);   // the layer graphic slides in
    ASSERT_NE(s->exportGraphic(), nullptr);
    EXPECT_EQ(s->exportGraphic()->size().height(), 450);
    EXPECT_EQ(s->exportGraphic()->contentSize().height(), 810 + (s->exportGraphic()->y() - (667 - 450)));
    save(render(), "export_idle");

    writer.hold = true;
    dropboxAnswer = FakeResponse::hold();
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->progressIndicator() && s->progressIndicator()->progress() > 0.3; }, 5000));
    EXPECT_NEAR(s->progressIndicator()->progress(), 5.0 / 13, 1e-9);
    EXPECT_EQ(s->mvTopBar()->titleLabel()->text(), "Creating PSD");
    QTest::qWait(400);
    save(render(), "export_creating_psd");

    // A larger document, so that the upload shows part-way progress while the service waits.
    writer.size = 4 << 20;
    writer.hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->mvTopBar()->titleLabel()->text() == "Uploading" && s->restClient()->requestCount() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads().size() == 1; }, 5000));   // the service holds its answer
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return s->progressIndicator() && s->progressIndicator()->progress() > 0.5 && s->progressIndicator()->progress() < 1;
    }, 5000));
    save(render(), "export_uploading");

    // What the photo browser shows on "exportComplete".
    s->restClient()->cancelFileUpload("/lumetta.psd");
    navigation->popToRootViewController(false);
    QCoreApplication::processEvents();
    auto* confirmation = new KSDialog;
    confirmation->showWithText(QString("PSD uploaded to %1").arg("Dropbox"), [] {}, nullptr, navigation->viewControllers()[0]->view());
    QTest::qWait(400);
    save(render(), "browser_psd_uploaded");
}

// The cloud folder is asked for once, through the folder chooser, which opens on the sync
// folders found in the home folder; the button then bears the folder's name.
TEST_F(ExportScreen, TheCloudFolderIsAskedForOnceAndNamesTheButton)
{
    const QString home = dir.filePath("home");
    for (const char* folder : {"Dropbox", "Nextcloud", "pCloudDrive", "Music"}) QDir().mkpath(home + "/" + folder);
    QFile notAFolder(home + "/OneDrive");
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    EXPECT_EQ(CloudFolderChooser::suggestedFolders(home),
              (QStringList{home + "/Dropbox", home + "/Nextcloud", home + "/pCloudDrive"}));

    int asked = 0;
    QString answer;   // the person cancels first
    QString openedIn;
    CloudFolderChooser::setDialog([&](const QString& title, const QString& start, const QStringList&) {
        ++asked;
        EXPECT_EQ(title, "Choose your cloud folder");
        openedIn = start;
        return answer;
    });
    PreviewExportViewController* s = openScreen();
    EXPECT_EQ(s->saveToCloudButton()->title(), "Save to cloud folder");
    emit s->saveToCloudButton()->touchUpInside();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(openedIn, QDir::homePath()) << "nothing chosen yet: the chooser opens at home";
    EXPECT_TRUE(CloudDriveFolder::configuredRoot().isEmpty()) << "a cancelled choice keeps nothing";
    EXPECT_TRUE(s->saveToCloudButton()->isEnabled());
    EXPECT_EQ(writer.calls, 0) << "nothing is written without a folder";

    answer = home + "/Nextcloud";
    emit s->saveToCloudButton()->touchUpInside();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(kit::UserDefaults::standard().objectForKey(CloudDriveFolder::kDefaultsKey).toString(), answer);
    EXPECT_EQ(s->saveToCloudButton()->title(), "Save to Nextcloud");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.empty(); }, 5000));
    EXPECT_EQ(completions[0].second, "Nextcloud");
    EXPECT_EQ(QDir(answer + "/Documents").entryList(QDir::Files).size(), 1);
    // A folder of this computer: the browser says where the document was saved.
    EXPECT_EQ(completionFolders[0], (answer + "/Documents").toStdString());

    // Known from now on: never asked again.
    navigation->pushViewController(new kit::ViewController, false);
    PreviewExportViewController* again = openScreen();
    EXPECT_EQ(again->saveToCloudButton()->title(), "Save to Nextcloud");
    emit again->saveToCloudButton()->touchUpInside();
    EXPECT_EQ(asked, 2);

    // Asked again (the folder setting was cleared): the chooser opens in the folder chosen
    // last, and at home again once that folder is gone.
    EXPECT_EQ(CloudFolderChooser::startFolder(home), answer);
    kit::UserDefaults::standard().removeObjectForKey(CloudDriveFolder::kDefaultsKey);
    answer.clear();
    EXPECT_TRUE(CloudFolderChooser::folderOrAsk().isEmpty());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(openedIn, home + "/Nextcloud");
    ASSERT_TRUE(QDir(home + "/Nextcloud").removeRecursively());
    EXPECT_EQ(CloudFolderChooser::startFolder(home), home);
    kit::UserDefaults::standard().removeObjectForKey(CloudFolderChooser::kLastFolderKey);
}

// With no browser to start, linking is not silent: a dialog gives the address to open (its
// button copies it), and a reply from the browser opened by hand still links. Creative
// Cloud's sign-in says the same.
TEST_F(ExportScreen, LinkingWithoutABrowserShowsTheAddressToOpen)
{
    DropboxSession::sharedSession()->unlinkAll();
    QUrl refused;
    DropboxSession::sharedSession()->oauth()->setBrowserOpener([&](const QUrl& url) {
        refused = url;
        return false;   // no browser could be started
    });
    PreviewExportViewController* s = openScreen();
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_TRUE(refused.isValid());
    ASSERT_NE(s->lastDialog(), nullptr) << "linking without a browser says so";
    const QString address = refused.toString(QUrl::FullyEncoded);
    EXPECT_EQ(s->lastDialog()->textView()->text(),
              "No web browser could be opened to link Dropbox. Open this address in a browser:\n\n" + address);
    EXPECT_EQ(s->lastDialog()->actionText(), "Copy address");
    QTest::qWait(400);
    save(render(), "export_link_without_browser");
    s->lastDialog()->onAction();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    EXPECT_TRUE(DropboxSession::sharedSession()->handleOpenURL(callbackOf(refused)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return DropboxSession::sharedSession()->isLinked(); }, 5000));

    CreativeCloudClient::sharedClient()->signOut();
    static_cast<HttpCreativeCloudClient*>(CreativeCloudClient::sharedClient())->oauth()->setBrowserOpener([&](const QUrl& url) {
        refused = url;
        return false;
    });
    QTest::qWait(400);
    emit s->saveToCreativeCloudButton()->touchUpInside();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return s->lastDialog() && s->lastDialog()->textView()->text().contains("Creative Cloud");
    }, 5000));
    EXPECT_EQ(s->lastDialog()->textView()->text(),
              "No web browser could be opened to sign in to Creative Cloud. Open this address in a browser:\n\n" +
                  refused.toString(QUrl::FullyEncoded));
}

// Linking names the account that was linked, so that a wrong one is noticed; Dropbox never
// replaces an earlier export, and "exportComplete" carries the name the service gave it.
TEST_F(ExportScreen, DropboxNamesTheLinkedAccountAndTheNameTheExportGot)
{
    DropboxSession::sharedSession()->unlinkAll();
    PreviewExportViewController* s = openScreen();
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_FALSE(browserOpened.isEmpty());
    EXPECT_TRUE(DropboxSession::sharedSession()->handleOpenURL(callbackOf(browserOpened.back())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->lastDialog() != nullptr; }, 5000));
    EXPECT_EQ(s->lastDialog()->textView()->text(), "Linked to Dropbox as Jane Roe.");
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());
    s->lastDialog()->onAction();

    dropboxAnswer = FakeResponse::json(200, R"({"name":"lumetta (1).psd","path_display":"/lumetta (1).psd"})");
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.empty(); }, 5000));
    EXPECT_EQ(completions.back().second, "Dropbox");
    EXPECT_EQ(completionNames.back(), "lumetta (1).psd");
    ASSERT_FALSE(uploads().empty());
    EXPECT_TRUE(uploads().back().header("Dropbox-API-Arg").contains(R"("autorename":true)"));

    // Creative Cloud names its account the same way once signed in.
    auto* creative = static_cast<HttpCreativeCloudClient*>(CreativeCloudClient::sharedClient());
    creative->signOut();
    PreviewExportViewController* again = openScreen();
    emit again->saveToCreativeCloudButton()->touchUpInside();
    ASSERT_FALSE(browserOpened.isEmpty());
    EXPECT_TRUE(creative->oauth()->acceptRedirect(callbackOf(browserOpened.back())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->lastDialog() != nullptr; }, 5000));
    EXPECT_EQ(again->lastDialog()->textView()->text(), "Linked to Creative Cloud as Ada Grey.");
    EXPECT_TRUE(creative->isSignedIn());
}

// A full or read-only disk says which folder and why, and that the edit is kept: the
// document's folder (Documents) and the cloud folder. Faults a test cannot make without a
// mount (a full disk, a read-only file system) go through the writers' one hook.
TEST_F(ExportScreen, AFailedWriteOrDeliverySaysWhyAndThatTheEditIsKept)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    const QString cloud = dir.filePath("Cloud");
    QDir().mkpath(cloud + "/Documents");
    kit::UserDefaults::standard().setObject(CloudDriveFolder::kDefaultsKey, cloud);
    struct Case {
        const char* name;
        int destination;
        int writeFault;   // the document's write
        int cloudFault;   // the cloud folder's
        QString text;
    };
    const Case cases[] = {
        {"cloud_documents_not_a_folder", 0, 0, -1,
         "The cloud folder " + cloud + " could not be used: Cloud/Documents is not a folder.\nYour edit is kept."},
        {"documents_full", 1, ENOSPC, 0, "PSD write failed: The disk holding Documents is full.\nYour edit is kept."},
        {"documents_read_only", 0, EROFS, 0, "PSD write failed: Documents is read-only.\nYour edit is kept."},
        {"cloud_read_only", 0, 0, EROFS,
         "The PSD could not be saved to the cloud folder: Cloud/Documents is read-only.\nYour edit is kept."},
        {"cloud_full", 0, 0, ENOSPC,
         "The PSD could not be saved to the cloud folder: The disk holding Cloud/Documents is full.\nYour edit is kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer.fail = c.writeFault != 0;
        writer.failError = c.writeFault;
        if (c.cloudFault > 0) kit::failWritesUnder(cloud + "/Documents", c.cloudFault);
        if (c.cloudFault < 0) {   // a file where the Documents folder should be (a real fault)
            QDir(cloud + "/Documents").removeRecursively();
            QFile file(cloud + "/Documents");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        PreviewExportViewController* s = openScreen();
        kit::Button* buttons[] = {s->saveToCloudButton(), s->saveToDropboxButton(), s->saveToCreativeCloudButton()};
        emit buttons[c.destination]->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready(s) && s->lastDialog(); }, 5000));
        EXPECT_EQ(s->lastDialog()->textView()->text(), c.text);
        QTest::qWait(400);   // the dialog has grown to its size
        save(render(), QString("failure_") + c.name);
        if (c.cloudFault < 0) {
            QFile::remove(cloud + "/Documents");
            QDir().mkpath(cloud + "/Documents");
        }
        EXPECT_TRUE(QDir(cloud + "/Documents").entryList(QDir::Files | QDir::Hidden).isEmpty());
        kit::failWritesUnder(QString(), 0);
        s->lastDialog()->onAction();
        navigation->popViewController(false);
    }
    writer.fail = false;
    writer.failError = 0;
    qputenv("HOME", savedHome);
}

// A copy into the cloud folder cut short (the program killed) is found at the next start
// and removed: this version's "~$lumetta-XXXXXX.tmp", which sync clients skip, and the
// "<name>.psd.<id>.partial" earlier versions left beside the document. A person's files,
// and a copy another running copy still writes, stay.
TEST_F(ExportScreen, ACopyIntoTheCloudFolderCutShortIsRemovedAtTheNextStart)
{
    const QString documents = dir.filePath("Cloud/Documents");
    QDir().mkpath(documents);
    const QStringList ours = {"~$lumetta-a1B2c3.tmp", "Lumetta 2026-01-02 10.11.12.psd.1a2b3c4d.partial"};
    const QStringList persons = {"notes.partial", "~$report.docx", "lumetta.psd", "lumetta.psd.partial"};
    for (const QString& name : ours + persons) {
        QFile file(QDir(documents).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'p'));
    }
    EXPECT_EQ(CloudDriveFolder::removeLeftovers(dir.filePath("Cloud")), ours.size());
    QStringList left = QDir(documents).entryList(QDir::Files | QDir::Hidden);
    QStringList expected = persons;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(CloudDriveFolder::namePattern().match("~$lumetta-Zz09aA.tmp").hasMatch());

    // Across file systems the document is copied (under that name) and arrives whole.
    const QString shm = "/dev/shm";
    if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable()) GTEST_SKIP() << "no second file system at /dev/shm";
    QTemporaryDir other(shm + "/lumetta-cloud-XXXXXX");
    ASSERT_TRUE(other.isValid());
    const QString source = dir.filePath("doc.psd");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * CloudDriveFolder::kCopyChunkBytes + 17, 'd'));
    file.close();
    QString error;
    ASSERT_TRUE(CloudDriveFolder::moveIntoFolder(source, other.filePath("doc.psd"), &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(other.filePath("doc.psd")).size(), 3 * CloudDriveFolder::kCopyChunkBytes + 17);
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.psd"});
    EXPECT_FALSE(QFile::exists(source));
}

// Closing the window while the document is written or delivered asks whether to wait for it
// or stop it: "Wait" closes once it is delivered (a failure keeps the window, its message
// up); "Stop and quit" closes at once. Without an export it closes without a question.
TEST_F(ExportScreen, ClosingDuringAnExportAsksWhetherToWaitOrStop)
{
    int closes = 0;
    QuitDuringExport question(*navigation, [&closes] { ++closes; });
    EXPECT_TRUE(question.mayClose());

    enum Answer { Wait, Stop, None };
    struct Case {
        const char* name;
        Answer answer;
        bool writeFails;
        int closes;
    };
    // Unanswered: the export ends while the question is up.
    for (const Case& c : {Case{"wait", Wait, false, 1}, Case{"wait_then_failure", Wait, true, 0},
                          Case{"stop", Stop, false, 1}, Case{"delivered_while_asking", None, false, 1},
                          Case{"failed_while_asking", None, true, 0}}) {
        SCOPED_TRACE(c.name);
        closes = 0;
        writer.calls = 0;
        writer.hold = true;
        writer.fail = c.writeFails;
        navigation->pushViewController(new kit::ViewController, false);
        QPointer<PreviewExportViewController> s = openScreen();
        emit s->saveToDropboxButton()->touchUpInside();
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.calls == 1; }, 5000));
        QuitDuringExport asking(*navigation, [&closes] { ++closes; });
        EXPECT_FALSE(asking.mayClose());
        ASSERT_NE(asking.question(), nullptr);
        EXPECT_EQ(asking.question()->textView()->text(),
                  "The export to Photoshop is not finished.\nWait for it, or stop it and quit?");
        EXPECT_EQ(asking.question()->actionText(), "Wait");
        EXPECT_EQ(asking.question()->dismissText(), "Stop and quit");
        EXPECT_FALSE(asking.mayClose()) << "asked once";
        if (std::string(c.name) == "wait") {
            QTest::qWait(400);
            save(render(), "close_during_export");
        }
        if (c.answer == Wait) asking.question()->onAction();
        if (c.answer == Stop) asking.question()->onDismiss();
        if (c.answer != Stop) {
            EXPECT_EQ(closes, 0);
            EXPECT_EQ(asking.isWaiting(), c.answer == Wait);
            writer.hold = false;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !s || !s->isExporting(); }, 5000));
            QTest::qWait(300);
        } else {
            EXPECT_TRUE(asking.mayClose());
        }
        EXPECT_EQ(closes, c.closes);
        if (std::string(c.name) == "failed_while_asking") {
            // "Wait" after the failure closes nothing: its message is next.
            ASSERT_NE(asking.question(), nullptr);
            asking.question()->onAction();
            QTest::qWait(300);
            EXPECT_EQ(closes, 0);
            ASSERT_TRUE(s && s->lastDialog());
            EXPECT_TRUE(s->lastDialog()->textView()->text().startsWith("PSD write failed"));
        }
        writer.hold = false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s || navigation->topViewController() != s || ready(s); }, 5000));
        if (s && navigation->topViewController() == s) {
            if (s->lastDialog()) s->lastDialog()->onAction();
            navigation->popViewController(false);
        }
        while (navigation->viewControllers().size() > 2) navigation->popViewController(false);
    }
    writer.fail = false;
}

// A link planted where the documents' folder should be: refused with a plain reason before
// anything is written, never followed; what it points to is left as it was.
TEST_F(ExportScreen, ALinkAtTheDocumentsFolderIsRefusedAndNothingIsWritten)
{
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    PreviewExportViewController::setDocumentsDirectory(QString());
    const QString documents = dir.filePath("data/lumetta/Documents");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/lumetta")));
    ASSERT_TRUE(QFile::link(elsewhere, documents));

    PreviewExportViewController* s = openScreen();
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(s) && s->lastDialog(); }, 5000));
    EXPECT_EQ(s->lastDialog()->textView()->text(),
              "PSD write failed: " + kit::shownFolder(documents) + " is not a private folder of yours.\nYour edit is kept.");
    EXPECT_EQ(writer.calls.load(), 0);
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(QFileInfo(elsewhere).permissions() & 0x777, QFileDevice::Permissions(0x755));
    QTest::qWait(400);   // the dialog has grown to its size
    save(render(), "failure_documents_link");

    if (savedData.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", savedData);
}

// Between the browser's return and the tokens, the link is pending and the screen says so
// (a spinner, "Linking Dropbox", the Dropbox button held); a code the service turns down is
// said plainly, and the screen is ready again with nothing linked.
TEST_F(ExportScreen, TheTokenExchangeIsShownPendingAndItsFailurePlainly)
{
    DropboxSession::sharedSession()->unlinkAll();
    tokenAnswer = FakeResponse::json(400, R"({"error":"invalid_grant","error_description":"code has expired"})")
                      .inPieces(2, 1500);
    PreviewExportViewController* s = openScreen();
    emit s->saveToDropboxButton()->touchUpInside();
    ASSERT_FALSE(browserOpened.isEmpty());
    EXPECT_TRUE(DropboxSession::sharedSession()->handleOpenURL(callbackOf(browserOpened.back())));
    QTest::qWait(300);
    EXPECT_NE(s->loadingIndicator(), nullptr);
    EXPECT_EQ(s->mvTopBar()->titleLabel()->text(), "Linking Dropbox");
    EXPECT_FALSE(s->saveToDropboxButton()->isEnabled());
    EXPECT_EQ(s->lastDialog(), nullptr) << "nothing is said linked before it is";
    save(render(), "export_link_pending");

    ASSERT_TRUE(QTest::qWaitFor([&] { return s->lastDialog() != nullptr; }, 5000));
    EXPECT_EQ(s->lastDialog()->textView()->text(), "The sign-in could not be completed (400: code has expired)");
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    EXPECT_EQ(s->loadingIndicator(), nullptr);
    EXPECT_EQ(s->mvTopBar()->titleLabel()->text(), "Export to Photoshop");
    EXPECT_TRUE(s->saveToDropboxButton()->isEnabled());
    QTest::qWait(400);
    save(render(), "export_link_failed");
}
