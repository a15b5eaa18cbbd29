// Start-up and hand-over: the launch steps in their order, the routing of a URL by its
// source at launch and while running, the limits on pictures opened by URL, and one
// instance per user between two processes.
#include "AppDelegate.h"
#include "AppIdentity.h"
#include "CrashNotice.h"
#include "CrashReporter.h"
#include "KSDialog.h"
#include "KSPasteboard.h"
#include "KSRateThisApp.h"
#include "LaunchOptions.h"
#include "NamedPasteboard.h"
#include "SingleInstance.h"
#include "SocialSdk.h"
#include "fake_cloud_accounts.h"
#include "PhotoSideLimit.h"
#include "kit/FileNames.h"
#include "kit/ImageCache.h"
#include "kit/ReducedImage.h"
#include "kit/UserDefaults.h"
#include "MVNavigationViewController.h"
#include "wait.h"
#include "kit/View.h"
#include "qimage_png.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

QImage colourImage(QColor colour, int w = 8, int h = 6)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct StartupFixture : ::testing::Test {
    QTemporaryDir store;
    LocalSocialSdk* sdk = nullptr;
    FakeCloudAccounts accounts;
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        KSPasteboard::shared().clearContents();
        AppDelegate::setCrashReportDirectory(store.filePath("crashes"));
        auto social = std::make_unique<LocalSocialSdk>();
        sdk = social.get();
        delegate = std::make_unique<AppDelegate>(std::move(social));
        delegate->setCloudAccounts(accounts);
    }
    void TearDown() override
    {
        KSPasteboard::shared().clearContents();
    }

    void settle()
    {
        QTRY_VERIFY(!delegate->isLoadingHandOverImage());
    }

    // What a hand-over case ends with: the camera's picture from the hand-over pasteboard,
    // the cyan picture the URL names, or nothing.
    enum Expect { Pasteboard, UrlData, Nothing };

    // Before a case: nothing held, and the camera's magenta picture waiting on the pasteboard.
    void putCameraPicture()
    {
        KSPasteboard::shared().clearContents();
        NamedPasteboard::findOrCreate(KSPasteboard::kPasteboardName)->setImage(colourImage(Qt::magenta));
    }

    void expectHandOver(Expect expect)
    {
        const QImage image = KSPasteboard::shared().pasteImage();
        switch (expect) {
        case Pasteboard:
            EXPECT_EQ(KSPasteboard::shared().fromApp(), "Snapfen");
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::magenta));
            break;
        case UrlData:
            EXPECT_EQ(KSPasteboard::shared().fromApp(), "another app");
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::cyan));
            break;
        case Nothing:
            EXPECT_TRUE(image.isNull());
            break;
        }
    }
};

} // namespace

TEST_F(StartupFixture, LaunchSetsUpTheServicesInOrder)
{
    QStringList dropboxSession;
    accounts.createSharedSession = [&](const QString& key, const QString& secret, const QString& root) {
        dropboxSession = {key, secret, root};
    };
    kit::UserDefaults::standard().removeObjectForKey(QString(KSRateThisApp::kBuildKeyPrefix) + KSRateThisApp::buildNumber());

    EXPECT_TRUE(delegate->didFinishLaunching(QUrl(), QString()));
    EXPECT_EQ(delegate->launchSteps(), (QStringList{"cloud accounts", "rate counters", "image cache", "crash reporter",
                                                    "launch hand-over", "social sdk"}));
    ASSERT_EQ(dropboxSession.size(), 3);
    EXPECT_EQ(dropboxSession[2], "sandbox");
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(QRegularExpression("^[a-z0-9]{15}$").match(dropboxSession[i]).hasMatch());
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey(QString(KSRateThisApp::kBuildKeyPrefix) + KSRateThisApp::buildNumber()));

    const kit::ImageCacheFormat thumbnail = kit::ImageCache::shared().format("thumbnail");
    EXPECT_EQ(thumbnail.diskCapacity, 524288);
    EXPECT_EQ(thumbnail.size, QSize(160, 160));
    EXPECT_EQ(thumbnail.scaleMode, kit::ImageCacheFormat::None);
    EXPECT_DOUBLE_EQ(thumbnail.compressionQuality, 1.0);
    EXPECT_TRUE(CrashReporter::isStarted());
    EXPECT_TRUE(QFileInfo(store.filePath("crashes")).isDir());
    EXPECT_EQ(sdk->events(), QStringList{"launch"});

    delegate->didBecomeActive();
    EXPECT_EQ(sdk->events(), (QStringList{"launch", "activate"}));
}

TEST_F(StartupFixture, HandOverFollowsTheSourceAtLaunchAndWhileRunning)
{
    const QString file = store.filePath("photo.png");
    ASSERT_TRUE(colourImage(Qt::cyan).save(file));
    const QUrl url = QUrl::fromLocalFile(file);
    struct Case {
        const char* name;
        bool atLaunch;
        QString source;
        Expect expect;
    };
    const Case cases[] = {
        {"launch from the camera", true, AppDelegate::kCameraAppIdentifier, Pasteboard},
        {"launch from another app", true, "org.example.files", UrlData},
        {"launch with no source", true, QString(), UrlData},
        {"open from the camera", false, AppDelegate::kCameraAppIdentifier, Pasteboard},
        {"open from another app", false, "org.example.files", UrlData},
        {"open with no source", false, QString(), Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putCameraPicture();
        if (c.atLaunch) delegate->didFinishLaunching(url, c.source);
        else EXPECT_FALSE(delegate->openUrl(url, c.source));   // neither Dropbox nor the SDK takes it
        settle();
        expectHandOver(c.expect);
    }
}

TEST_F(StartupFixture, TheHandOverSchemeReadsThePasteboardAndALaterStartIsALaunch)
{
    const QString file = store.filePath("photo.png");
    ASSERT_TRUE(colourImage(Qt::cyan).save(file));
    const struct {
        const char* name;
        QUrl url;
        QString source;
        Expect expect;
    } cases[] = {
        // The desktop opens our scheme with itself as the source: the camera's image waits.
        {"our scheme from the desktop", QUrl("lumetta-edit://"), "desktop", Pasteboard},
        {"our scheme with no source", QUrl("lumetta-edit://"), QString(), Pasteboard},
        // A later start with a path, with or without a source, opens the path.
        {"a path with no source", QUrl::fromLocalFile(file), QString(), UrlData},
        {"a path from the desktop", QUrl::fromLocalFile(file), "desktop", UrlData},
        // A start with nothing to open reads no pasteboard.
        {"nothing", QUrl(), QString(), Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putCameraPicture();
        delegate->handOverLaunch(c.url, c.source);
        settle();
        expectHandOver(c.expect);
        EXPECT_TRUE(delegate->openFailure().isEmpty()) << delegate->openFailure().toStdString();
    }
}

TEST_F(StartupFixture, WebPAndTiffPhotosOpenAsTheDesktopEntryClaims)
{
    for (const char* format : {"webp", "tiff"}) {
        SCOPED_TRACE(format);
        const QString file = store.filePath(QString("photo.") + format);
        ASSERT_TRUE(colourImage(QColor(200, 120, 40), 40, 30).save(file, format, 100)) << "no writer for this format";
        KSPasteboard::shared().clearContents();
        delegate->handOverLaunch(QUrl::fromLocalFile(file), QString());
        settle();
        EXPECT_TRUE(delegate->openFailure().isEmpty()) << delegate->openFailure().toStdString();
        const QImage image = KSPasteboard::shared().pasteImage();
        ASSERT_EQ(image.size(), QSize(40, 30));
        const QColor centre = image.pixelColor(20, 15);
        EXPECT_NEAR(centre.red(), 200, 3);
        EXPECT_NEAR(centre.green(), 120, 3);
        EXPECT_NEAR(centre.blue(), 40, 3);
    }
}

TEST_F(StartupFixture, AnOpenFailureForAVeryLongPathFitsTheWindow)
{
    const QString name = "/portrait-that-is-not-there.jpg";
    const QString path = "/" + QString(5000 - name.size() - 1, 'd') + name;
    delegate->handOverLaunch(QUrl::fromLocalFile(path), QString());
    settle();
    const QString text = delegate->openFailure();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(name)) << "the file's own name is kept";
    EXPECT_TRUE(text.contains(QChar(0x2026)));
    EXPECT_LT(text.size(), AppDelegate::kMaxShownNameLength + 120);
    KSDialog dialog;
    dialog.showWithText(text, [] {}, KSDialog::Callback(), nullptr);
    // The smallest window is 480 high.
    EXPECT_LT(dialog.frame().height(), 400);
}

TEST_F(StartupFixture, OpenUrlGoesToDropboxThenToTheSdk)
{
    bool linked = false;
    accounts.handleOpenUrl = [&](const QUrl& url) { return url.scheme() == "db-k3tq8zr1mda6wfu"; };
    accounts.isLinked = [&] { return linked; };
    linked = true;
    EXPECT_TRUE(delegate->openUrl(QUrl("db-k3tq8zr1mda6wfu://1/connect?state=x"), "com.getdropbox.Dropbox"));
    settle();
    EXPECT_TRUE(KSPasteboard::shared().pasteImage().isNull());   // looked for, found nothing
    EXPECT_FALSE(delegate->openUrl(QUrl("fb123://authorize"), QString()));
    EXPECT_EQ(sdk->events().last(), "open fb123://authorize");
}

TEST_F(StartupFixture, PicturesByUrlAreLocalBoundedAndTheLastOneWins)
{
    // Not a picture, another machine's address, a missing file, a file over 100 MB, and a
    // header promising a picture far too large to decode.
    QFile text(store.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    QFile huge(store.filePath("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(AppDelegate::kMaxHandOverFileBytes + 1));
    huge.close();
    // A real small PNG whose header (with a correct checksum) claims 50000 x 50000.
    QByteArray bomb;
    {
        QBuffer buffer(&bomb);
        buffer.open(QIODevice::WriteOnly);
        colourImage(Qt::red).save(&buffer, "PNG");
    }
    const QByteArray size = QByteArray::fromHex("0000c3500000c350");
    bomb.replace(16, 8, size);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bomb.constData() + 12), 17);
    for (int i = 0; i < 4; ++i) bomb[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    QFile bombFile(store.filePath("bomb.png"));
    ASSERT_TRUE(bombFile.open(QIODevice::WriteOnly));
    bombFile.write(bomb);
    bombFile.close();
    ASSERT_EQ(QImageReader(store.filePath("bomb.png")).size(), QSize(50000, 50000));
    const QUrl ignored[] = {
        QUrl::fromLocalFile(store.filePath("notes.txt")), QUrl("http://127.0.0.1:9/photo.jpg"),
        QUrl::fromLocalFile(store.filePath("missing.png")), QUrl::fromLocalFile(store.filePath("huge.png")),
        QUrl::fromLocalFile(store.filePath("bomb.png"))};
    for (const QUrl& url : ignored) {
        SCOPED_TRACE(url.toString().toStdString());
        KSPasteboard::shared().clearContents();
        delegate->openUrl(url, "org.example.files");
        settle();
        EXPECT_TRUE(KSPasteboard::shared().pasteImage().isNull());
    }

    // A wide picture is shrunk to fit the largest side, and knows its file's size.
    const QString wide = store.filePath("wide.png");
    ASSERT_TRUE(colourImage(Qt::green, 20000, 30).save(wide));
    delegate->openUrl(QUrl::fromLocalFile(wide), "org.example.files");
    settle();
    EXPECT_EQ(KSPasteboard::shared().pasteImage().size(), QSize(20000, 30).scaled(photoside::max(), photoside::max(), Qt::KeepAspectRatio));
    EXPECT_EQ(kit::sourceSizeOf(KSPasteboard::shared().pasteImage()), QSize(20000, 30));

    // Two pictures in a row: the second replaces the first, whichever decodes first.
    const QString first = store.filePath("first.png"), second = store.filePath("second.png");
    ASSERT_TRUE(colourImage(Qt::red, 3000, 3000).save(first));
    ASSERT_TRUE(colourImage(Qt::blue).save(second));
    delegate->openUrl(QUrl::fromLocalFile(first), "org.example.files");
    delegate->openUrl(QUrl::fromLocalFile(second), "org.example.files");
    settle();
    EXPECT_EQ(KSPasteboard::shared().pasteImage().pixelColor(0, 0), QColor(Qt::blue));
}

TEST(LaunchOptions, PathsUrlsAndTheSourceApplication)
{
    const LaunchOptions relative = LaunchOptions::parse({"--source-app=com.example.cam", "pics/a.jpg"}, "/home/u");
    EXPECT_EQ(relative.url, QUrl::fromLocalFile("/home/u/pics/a.jpg"));
    EXPECT_EQ(relative.sourceApplication, "com.example.cam");
    const LaunchOptions scheme = LaunchOptions::parse({"lumetta-edit://", "--source-app=com.kombinat.snapfen"}, "/");
    EXPECT_EQ(scheme.url.scheme(), "lumetta-edit");
    EXPECT_EQ(scheme.sourceApplication, "com.kombinat.snapfen");
    const LaunchOptions none = LaunchOptions::parse({}, "/");
    EXPECT_TRUE(none.url.isEmpty());
    EXPECT_TRUE(none.sourceApplication.isEmpty());
    const LaunchOptions separate = LaunchOptions::parse({"--source-app", "org.example.files", "/a.jpg"}, "/");
    EXPECT_EQ(separate.sourceApplication, "org.example.files");
    EXPECT_EQ(separate.url, QUrl::fromLocalFile("/a.jpg"));
}

TEST(AppIdentity, TheWindowCarriesTheDesktopEntrysIdAndTheIcon)
{
    setApplicationIdentity(QCoreApplication::applicationDirPath());
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.lumetta.Lumetta");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Lumetta");
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage small = icon.pixmap(32, 32).toImage();
    ASSERT_EQ(small.size(), QSize(32, 32));
    // Drawn, not blank: the corner is clear and the middle is not.
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(small.pixel(16, 16)), 200);
}

TEST(LaunchOptions, HelpVersionAndMistakesAreAnsweredWithoutRunning)
{
    using Action = LaunchOptions::Action;
    const struct {
        QStringList arguments;
        Action action;
    } cases[] = {
        {{"--help"}, Action::ShowHelp},
        {{"-h"}, Action::ShowHelp},
        {{"--help-all"}, Action::ShowHelp},
        {{"a.jpg", "--help"}, Action::ShowHelp},
        {{"--version"}, Action::ShowVersion},
        {{"-v"}, Action::ShowVersion},
        {{"--bogus"}, Action::Refuse},
        {{"-x"}, Action::Refuse},
        {{"--source-app"}, Action::Refuse},   // its value is missing
        {{"a.jpg", "b.jpg"}, Action::Refuse},
        // Qt's own options are left to Qt.
        {{"-platform", "offscreen", "a.jpg"}, Action::Run},
        {{"-style=fusion", "--reverse"}, Action::Run},
        {{"a.jpg"}, Action::Run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LaunchOptions options = LaunchOptions::parse(c.arguments, "/home/u");
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.error.isEmpty(), c.action != Action::Refuse);
    }
    const LaunchOptions qt = LaunchOptions::parse({"-platform", "offscreen", "a.jpg"}, "/home/u");
    EXPECT_EQ(qt.url, QUrl::fromLocalFile("/home/u/a.jpg"));
}

TEST(SingleInstance, MessagesRoundTripAndMalformedOnesAreRefused)
{
    QUrl url;
    QString source;
    const QUrl photo = QUrl::fromLocalFile("/home/u/My Photos/ä.jpg");
    ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode(photo, "org.example.files"), &url, &source));
    EXPECT_EQ(url, photo);
    EXPECT_EQ(source, "org.example.files");
    ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode(QUrl(), QString()), &url, &source));
    EXPECT_TRUE(url.isEmpty());
    // A name that is not UTF-8 arrives with its bytes; a web address as it was.
    const QByteArray raw = "/home/u/caf\xe9 \xff?#%.jpg";
    const QUrl latin1 = QUrl::fromLocalFile(kit::decodeFileName(raw));
    ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode(latin1, QString()), &url, &source));
    EXPECT_EQ(kit::encodeFileName(url.toLocalFile()), raw);
    const QUrl web("https://example.org/a%20b.jpg?x=1");
    ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode(web, QString()), &url, &source));
    EXPECT_EQ(url, web);

    const QByteArray bad[] = {
        "",
        "lumetta-open 1\nsrc\n",                                 // cut short
        "lumetta-open 2\nsrc\nfile:///a.jpg\n",                  // unknown version
        "lumetta-open 1\nsrc\nfile:///a.jpg\nextra\n",           // a line too many
        "lumetta-open 1\nsrc;rm -rf\nfile:///a.jpg\n",           // unsafe source
        "lumetta-open 1\nsrc\nfile:///a\x01.jpg\n",              // control character
        "lumetta-open 1\n\xff\xfe\nfile:///a.jpg\n",             // not UTF-8
        "lumetta-open 1\nsrc\nfile:///" + QByteArray(5000, 'a') + "\n",   // too long
    };
    for (const QByteArray& message : bad) {
        SCOPED_TRACE(message.left(60).toStdString());
        EXPECT_FALSE(SingleInstance::decode(message, &url, &source));
    }
}

TEST(SingleInstance, ASecondProcessForwardsItsLaunchToTheFirst)
{
    const QString probe = QCoreApplication::applicationDirPath() + "/single_instance_probe";
    const QString name = SingleInstance::defaultServerName();
    ASSERT_FALSE(name.isEmpty());

    QProcess first;
    first.start(probe, {"--serve", name});
    ASSERT_TRUE(first.waitForReadyRead(5000));
    ASSERT_EQ(first.readLine().trimmed(), "listening");

    // The socket and its folder are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(name).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // Junk and an overlong message are dropped; the server keeps serving.
    for (const QByteArray& junk : {QByteArray("hello\nworld\nagain\n"), QByteArray(10000, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(junk);
        socket.waitForBytesWritten(2000);
        socket.waitForDisconnected(3000);
        EXPECT_NE(socket.readAll(), "ok\n");
    }

    QProcess second;
    second.start(probe, {"--send", name, "org.example.files", "file:///home/u/a.jpg"});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    std::printf("%s", second.readAllStandardOutput().constData());
    QTRY_VERIFY(first.canReadLine());
    EXPECT_EQ(first.readLine().trimmed(), "open org.example.files|file:///home/u/a.jpg");

    // A launch the running copy cannot take is refused: the new start must end, and the
    // running copy's socket stays.
    QProcess refused;
    refused.start(probe, {"--send", name, "org.example.files", "file:///" + QString(5000, 'a')});
    ASSERT_TRUE(refused.waitForFinished(5000));
    EXPECT_EQ(refused.exitCode(), 4);
    SingleInstance intruder(name);
    EXPECT_FALSE(intruder.listen());
    QProcess again;
    again.start(probe, {"--send", name, "org.example.files", "file:///home/u/b.jpg"});
    ASSERT_TRUE(again.waitForFinished(5000));
    EXPECT_EQ(again.exitCode(), 0);
    QTRY_VERIFY(first.canReadLine());
    EXPECT_EQ(first.readLine().trimmed(), "open org.example.files|file:///home/u/b.jpg");

    first.kill();
    first.waitForFinished(3000);
    // Nobody listens now: the forward fails at once and the next start takes over.
    QProcess third;
    third.start(probe, {"--send", name, "", ""});
    ASSERT_TRUE(third.waitForFinished(5000));
    EXPECT_EQ(third.exitCode(), 1);
    SingleInstance takeover(name);
    EXPECT_TRUE(takeover.listen());
}

// Two starts at the same moment both find nobody listening: only the one that holds the
// instance lock listens, the other hands its launch over. Here the test holds the lock, as
// a start that has not listened yet would: a start beside it does not listen.
TEST(SingleInstance, OfTwoStartsAtOnceOnlyTheOneHoldingTheLockListens)
{
    QTemporaryDir run;
    const QString name = run.filePath("instance");
    const int lock = ::open(QFile::encodeName(name + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const QString probe = QCoreApplication::applicationDirPath() + "/single_instance_probe";
    QProcess beside;
    beside.start(probe, {"--serve", name});
    ASSERT_TRUE(beside.waitForFinished(5000)) << "a second listener runs beside the first";
    EXPECT_EQ(beside.exitCode(), 2);
    EXPECT_FALSE(QFileInfo::exists(name));

    // Once the lock is let go (the start holding it ended), the next start is the instance.
    ::close(lock);
    QProcess next;
    next.start(probe, {"--serve", name});
    ASSERT_TRUE(next.waitForReadyRead(5000));
    EXPECT_EQ(next.readLine().trimmed(), "listening");
    next.kill();
    next.waitForFinished(3000);
}

// Without XDG_RUNTIME_DIR the instance meets later starts in a folder of the user's own
// cache, never in a name under /tmp that another local user can make first. That user is
// simulated (the tests run as root in CI) by chown to an unused uid: their /tmp/lumetta-<uid>
// holds a link named "lumetta" to the victim's home, or a folder of theirs. Neither is
// used, the victim's home keeps its mode, and one instance still takes the next start.
TEST(SingleInstance, AnotherUsersFolderInTmpNeitherRedirectsNorStopsTheInstance)
{
    QTemporaryDir scratch;
    const QString tmp = scratch.filePath("tmp"), victimHome = scratch.filePath("home"),
                  cache = scratch.filePath("cache");
    const QString planted = tmp + QString("/lumetta-%1").arg(::getuid());
    ASSERT_TRUE(QDir().mkpath(planted) && QDir().mkpath(victimHome));
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(victimHome).constData(), 0755), 0);
    const bool foreign = ::getuid() == 0 && ::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0;

    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldTmp = qgetenv("TMPDIR"), oldCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a link to the victim's home" : "a folder of the other user's");
        QDir(planted + "/lumetta").removeRecursively();
        QFile::remove(planted + "/lumetta");
        if (linked) {
            ASSERT_TRUE(QFile::link(victimHome, planted + "/lumetta"));
        } else {
            if (!foreign) continue;
            ASSERT_TRUE(QDir().mkpath(planted + "/lumetta"));
            ASSERT_EQ(::chown(QFile::encodeName(planted + "/lumetta").constData(), 65534, 65534), 0);
        }
        QString why;
        const QString name = SingleInstance::defaultServerName(&why);
        ASSERT_FALSE(name.isEmpty()) << why.toStdString();
        EXPECT_FALSE(name.startsWith(tmp)) << name.toStdString();
        EXPECT_TRUE(name.startsWith(cache + "/lumetta/")) << name.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(victimHome).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_TRUE(QDir(victimHome).isEmpty());

        // One instance: the first listens, a second start is taken by it.
        QProcess first;
        first.start(QCoreApplication::applicationDirPath() + "/single_instance_probe", {"--serve", name});
        ASSERT_TRUE(first.waitForReadyRead(5000));
        ASSERT_EQ(first.readLine().trimmed(), "listening");
        QProcess second;
        second.start(QCoreApplication::applicationDirPath() + "/single_instance_probe",
                     {"--send", name, "org.example.files", "file:///home/u/a.jpg"});
        ASSERT_TRUE(second.waitForFinished(5000));
        EXPECT_EQ(second.exitCode(), 0);
        first.kill();
        first.waitForFinished(3000);
    }

    // The private folder itself turned into a link: refused with the reason, and what the
    // link points to keeps its mode.
    const QString folder = cache + "/lumetta/run";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(victimHome, folder));
    QString why;
    EXPECT_TRUE(SingleInstance::defaultServerName(&why).isEmpty());
    EXPECT_TRUE(why.contains("is a link")) << why.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victimHome).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
    qputenv("XDG_CACHE_HOME", oldCache);
}

namespace {

// The built program in a home of its own (private config, data, state, cache and runtime
// folders, an empty Pictures folder), on the test command's display.
class WholeProgram : public ::testing::Test {
protected:
    struct Run {
        bool stillRunning = false;
        QByteArray out, err;
    };

    QTemporaryDir home;
    const QString lumetta = QCoreApplication::applicationDirPath() + "/lumetta";

    void SetUp() override
    {
        for (const char* dir : {"config/lumetta", "data", "state", "cache", "run", "pictures"})
            QDir().mkpath(home.filePath(dir));
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The user defaults the program starts with, as lines of its settings file.
    void writeSettings(const QString& lines)
    {
        QFile settings(home.filePath("config/lumetta/lumetta.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(("[General]\n" + lines).toUtf8());
    }

    QString photo()
    {
        const QString path = home.filePath("photo.png");
        if (!QFile::exists(path)) colourImage(QColor(230, 150, 90), 64, 48).save(path);
        return path;
    }

    // The program's environment: this home's folders, and NAME=value entries besides.
    QProcessEnvironment environment(const QStringList& extraEnvironment = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = QString::fromLatin1(name).mid(4).section('_', 0, 0).toLower();
            environment.insert(name, home.filePath(folder));
        }
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        environment.insert("LUMETTA_PICTURES_DIR", home.filePath("pictures"));
        environment.remove("LUMETTA_TEMP_DIR");
        environment.remove("QT_LOGGING_RULES");
        for (const QString& entry : extraEnvironment) environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
        return environment;
    }

    // The line the editor logs (with every category on) once its photo is on screen.
    static constexpr const char* kEditorReady = "lumetta.editor: ReadyToRock";
    static QStringList talkative()
    {
        return {"QT_LOGGING_RULES=lumetta.*=true", "QT_MESSAGE_PATTERN=%{category}: %{message}"};
    }

    // Starts the program and lets it run until it has written `until` on stderr (at most
    // 30 s; none given: at once), then for `milliseconds` more, and ends it.
    Run run(const QStringList& arguments, int milliseconds, const QStringList& extraEnvironment = {},
            const QByteArray& until = QByteArray())
    {
        QProcess program;
        program.setProcessEnvironment(environment(extraEnvironment));
        program.start(lumetta, arguments);
        Run result;
        if (!program.waitForStarted(5000)) return result;
        if (!until.isEmpty()) {
            QTest::qWaitFor([&] {
                result.err += program.readAllStandardError();
                return result.err.contains(until) || program.state() != QProcess::Running;
            }, 30000);
        }
        program.waitForFinished(milliseconds);
        result.stillRunning = program.state() == QProcess::Running;
        program.terminate();
        if (!program.waitForFinished(5000)) program.kill();
        program.waitForFinished(2000);
        result.out = program.readAllStandardOutput();
        result.err += program.readAllStandardError();
        return result;
    }
};

} // namespace

TEST_F(WholeProgram, StartsWithAPhotoWhileTheRatePromptIsDue)
{
    // The rate prompt is shown on the browser as the editor is pushed over it for the photo
    // named at start, and removed again during that push. Saves are counted by this very
    // build, so that the start does not reset them.
    QProcess version;
    version.start(lumetta, {"--version"});
    ASSERT_TRUE(version.waitForFinished(10000));
    const QString build = QString::fromUtf8(version.readAllStandardOutput()).trimmed().section(' ', 1);
    ASSERT_FALSE(build.isEmpty());
    writeSettings(QString("KSRateThisAppSavesKey=3\nmvNavigationPhotosInit=true\n%1%2=true\n")
                      .arg(KSRateThisApp::kBuildKeyPrefix, build));
    // The crash came in painting a few seconds after the push.
    const Run result = run({photo()}, 4000, talkative(), kEditorReady);
    EXPECT_TRUE(result.stillRunning) << result.err.right(3000).toStdString();
    EXPECT_TRUE(result.err.contains(kEditorReady));
}

// The program never changes its working directory: started elsewhere than its bundle with
// a relative photo path, it opens that photo in the editor (the engine reading its shaders
// and tables from the bundle) and is still where it was started.
TEST_F(WholeProgram, KeepsTheWorkingDirectoryItWasStartedIn)
{
    writeSettings("mvNavigationPhotosInit=true\n");
    const QString elsewhere = home.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::copy(photo(), elsewhere + "/relative.png"));
    QProcess program;
    program.setProcessEnvironment(environment(talkative()));
    program.setWorkingDirectory(elsewhere);
    program.start(lumetta, {"relative.png"});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray err;
    QTest::qWaitFor([&] {
        err += program.readAllStandardError();
        return err.contains(kEditorReady) || program.state() != QProcess::Running;
    }, 30000);
    EXPECT_TRUE(err.contains(kEditorReady)) << err.right(3000).toStdString();
    const QString cwd = QFileInfo(QString("/proc/%1/cwd").arg(program.processId())).symLinkTarget();
    EXPECT_EQ(cwd, QFileInfo(elsewhere).canonicalFilePath()) << "the working directory after start and the engine's first use";
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(2000);
}

// A link at the settings file's name, to a file elsewhere: the first start's change to the
// settings goes into a private file of the program's own at that name, and what the link
// pointed to is left as it was.
TEST_F(WholeProgram, ALinkAtTheSettingsFileIsReplacedNeverFollowed)
{
    const QString target = home.filePath("elsewhere.conf");
    const QByteArray before = "[General]\nmvHideDemoPhotos=true\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const QString settings = home.filePath("config/lumetta/lumetta.conf");
    ASSERT_TRUE(QFile::link(target, settings));
    // The first start opens the editor and notes that it has started once; a quit stores it.
    const Run result = run({}, 500, talkative(), kEditorReady);
    ASSERT_TRUE(result.err.contains(kEditorReady)) << result.err.right(3000).toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(settings).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QSettings stored(settings, QSettings::IniFormat);
    EXPECT_TRUE(stored.value(MVNavigationViewController::kPhotosInitKey).toBool());
    EXPECT_FALSE(stored.contains("mvHideDemoPhotos"));   // nothing was read through the link
}

TEST_F(WholeProgram, ANormalRunPrintsNothingOnStdoutAndEachSubsystemLogsInItsCategory)
{
    writeSettings("mvNavigationPhotosInit=true\n");
    const Run quiet = run({photo()}, 4000);
    ASSERT_TRUE(quiet.stillRunning) << quiet.err.toStdString();
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.left(2000).toStdString();

    // With the categories turned on, the engine's and the editor's lines are there, each
    // in its own category.
    const Run verbose = run({photo()}, 500, talkative(), kEditorReady);
    ASSERT_TRUE(verbose.stillRunning) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.out.isEmpty()) << verbose.out.left(2000).toStdString();
    EXPECT_TRUE(verbose.err.contains(kEditorReady)) << verbose.err.left(3000).toStdString();
    EXPECT_TRUE(verbose.err.contains("lumetta.engine: Compiling new blitter: ")) << verbose.err.left(3000).toStdString();
    EXPECT_TRUE(verbose.err.contains("lumetta.sharing: KSPasteboard : Received paste image!"));
    EXPECT_FALSE(quiet.err.contains("Compiling new blitter"));
}

TEST_F(WholeProgram, TheWebEngineIsNotMappedWithTheEditorOpen)
{
    // The web engine comes with the settings' first web page only: not at start, not with a
    // photo in the editor.
    writeSettings("mvNavigationPhotosInit=true\n");
    QProcess program;
    program.setProcessEnvironment(environment(talkative()));
    program.start(lumetta, {photo()});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray log;
    const bool ready = QTest::qWaitFor([&] {
        log += program.readAllStandardError();
        return log.contains(kEditorReady) || program.state() != QProcess::Running;
    }, 30000);
    QFile maps(QString("/proc/%1/maps").arg(program.processId()));
    const bool read = maps.open(QIODevice::ReadOnly);
    const QByteArray mapped = maps.readAll();
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(2000);
    ASSERT_TRUE(ready && log.contains(kEditorReady)) << log.right(3000).toStdString();
    ASSERT_TRUE(read);
    EXPECT_TRUE(mapped.contains("libQt6Widgets")) << "the map was read";
    EXPECT_FALSE(mapped.contains("libQt6WebEngine"));
    EXPECT_FALSE(mapped.contains("liblumetta_webpage"));
}

TEST_F(WholeProgram, ALaterStartOpensItsPhotoInTheRunningCopyAndEnds)
{
    writeSettings("mvNavigationPhotosInit=true\n");
    QProcess first;
    first.setProcessEnvironment(environment(talkative()));
    first.start(lumetta, QStringList());
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray log;
    // The browser is up once the photo library has been read.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        log += first.readAllStandardError();
        return log.contains("lumetta.photos");
    }, 30000)) << log.toStdString();

    // Without a source, as a file manager starts it.
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(lumetta, {photo()});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The running copy takes the photo and opens the editor with it.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        log += first.readAllStandardError();
        return log.contains("KSPasteboard : Received paste image!") && log.contains(kEditorReady);
    }, 30000)) << log.right(3000).toStdString();
    first.terminate();
    if (!first.waitForFinished(5000)) first.kill();
    first.waitForFinished(2000);
}

// A photo whose name is not UTF-8, named on the command line (given by a shell, as bytes):
// the first start opens it in the editor, and a later start hands it to the running copy,
// which opens it again.
TEST_F(WholeProgram, APhotoWhoseNameIsNotUtf8OpensFromTheCommandLineAndByHandOver)
{
    writeSettings("mvNavigationPhotosInit=true\n");
    const QByteArray raw = QFile::encodeName(home.path()) + "/caf\xe9 \xff.png";
    ASSERT_EQ(::rename(QFile::encodeName(photo()).constData(), raw.constData()), 0);
    // QProcess passes its arguments through Qt's own (lossy) conversion: the shell builds
    // the name from its bytes.
    const QStringList byShell = {"-c", "exec \"$0\" \"$1/$(printf 'caf\\351 \\377.png')\"", lumetta, home.path()};

    QProcess first;
    first.setProcessEnvironment(environment(talkative()));
    first.start("/bin/sh", byShell);
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray log;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        log += first.readAllStandardError();
        return log.contains(kEditorReady) || first.state() != QProcess::Running;
    }, 30000)) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains("could not be opened")) << log.right(3000).toStdString();

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start("/bin/sh", byShell);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        log += first.readAllStandardError();
        return log.count("KSPasteboard : Received paste image!") >= 2;
    }, 30000)) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains("could not be opened")) << log.right(3000).toStdString();
    first.terminate();
    if (!first.waitForFinished(5000)) first.kill();
    first.waitForFinished(2000);
    ::unlink(raw.constData());   // Qt's own removal cannot name it
}

TEST(ImageCache, KeepsPicturesAsTheyComeWithinItsCapacity)
{
    QTemporaryDir dir;
    kit::ImageCache cache;
    cache.setDirectory(dir.path());
    cache.registerFormat({"small", 1.0, 40000, kit::ImageCacheFormat::None, QSize(160, 160)});
    EXPECT_FALSE(cache.setImage("unknown", "a", colourImage(Qt::red)));
    QImage noisy(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (y * 53) & 255));
    ASSERT_TRUE(cache.setImage("small", "https://example.org/1.jpg", noisy));
    EXPECT_EQ(cache.image("small", "https://example.org/1.jpg"), noisy.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(cache.image("small", "https://example.org/1.jpg").size(), QSize(120, 90));   // never scaled
    for (int i = 2; i < 12; ++i) {
        ASSERT_TRUE(cache.setImage("small", QString::number(i), noisy));
        QTest::qWait(5);
    }
    EXPECT_LE(cache.diskUsage("small"), 40000);
    EXPECT_FALSE(cache.image("small", "11").isNull());   // the newest stays
}

// What writes cut short by a kill left (a photo being saved into the album, a document being
// written, a copy into the cloud folder) is gone once the program has started; a person's
// files beside them stay.
TEST_F(WholeProgram, AStartRemovesWhatKilledWritesLeft)
{
    const QString album = home.filePath("pictures/Lumetta");
    const QString documents = home.filePath("data/lumetta/Documents");
    const QString cloud = home.filePath("Cloud/Documents");
    const QStringList leftovers = {album + "/.lumetta-saving-Ab12Cd.jpg", album + "/.saving-x9Y8z7.jpg",
                                   documents + "/lumetta.psd.partial", cloud + "/~$lumetta-Qw12Er.tmp",
                                   cloud + "/lumetta.psd.1a2b3c4d.partial"};
    const QStringList persons = {album + "/portrait-lumetta.jpg", documents + "/notes.txt", cloud + "/report.partial"};
    for (const QString& path : leftovers + persons) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100000, 'x'));
    }
    writeSettings(QString("mvNavigationPhotosInit=true\ncloudDriveFolder=%1\n").arg(home.filePath("Cloud")));
    const Run result = run({}, 4000);
    EXPECT_TRUE(result.stillRunning) << result.err.right(2000).toStdString();
    for (const QString& path : leftovers) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : persons) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// The start after a crash says so over the first screen and offers the report; either
// answer sets the reports aside, so the start after that says nothing.
TEST_F(StartupFixture, AStartAfterACrashSaysSoAndOffersTheReport)
{
    const QString crashes = store.filePath("crashes");
    ASSERT_TRUE(QDir().mkpath(crashes));
    const QStringList reports = {crashes + "/crash-100-11.txt", crashes + "/crash-200-22.txt"};
    for (const QString& report : reports) {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Lumetta crash report\nsignal 11\n");
    }
    delegate->didFinishLaunching(QUrl(), QString());
    EXPECT_EQ(delegate->crashReports(), reports);

    QGraphicsScene scene;
    auto* screen = new kit::View;
    screen->setSize(QSizeF(375, 667));
    scene.addItem(screen);
    QUrl opened;
    KSDialog* notice = CrashNotice::showIfReports(delegate->crashReports(), screen, [&](const QUrl& url) { opened = url; });
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->textView()->text(),
              "Lumetta quit unexpectedly the last time it ran. A report of what happened was kept on this computer.");
    EXPECT_EQ(notice->actionText(), "Show report");
    EXPECT_EQ(notice->dismissText(), "Close");
    QTest::qWait(500);   // grown to its size
    testing_support::saveQImagePng(testing_support::renderScene(scene, QRectF(0, 0, 375, 667)), "shell",
                                   "crash_notice.png");

    // "Show report" opens the newest, set aside with the others.
    notice->onAction();
    EXPECT_EQ(opened, QUrl::fromLocalFile(CrashNotice::seenPath(reports.last())));
    EXPECT_TRUE(QFileInfo::exists(CrashNotice::seenPath(reports.last())));
    EXPECT_TRUE(CrashReporter::pendingReports(QFile::encodeName(crashes).toStdString()).empty());

    // The next start: nothing to say.
    AppDelegate next(std::make_unique<LocalSocialSdk>());
    next.setCloudAccounts(accounts);
    next.didFinishLaunching(QUrl(), QString());
    EXPECT_TRUE(next.crashReports().isEmpty());
    EXPECT_EQ(CrashNotice::showIfReports(next.crashReports(), screen), nullptr);
    delete screen;
}
