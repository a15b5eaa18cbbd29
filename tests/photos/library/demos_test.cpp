// The demo pictures against a loopback HTTP server started here: the list (shuffled once,
// empty, bad JSON, bad items) and downloads (progress, one completion, superseding,
// failures).
#include "PhotoDemos.h"
#include "FakeHttpServer.h"
#include "photo_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kit/Assets.h"

#include <sys/stat.h>

namespace {

// Keeps every progress value the demos report through the delegate, in arrival order, so a test
// can check the first, the last and that they never go down.
class ProgressLog : public QObject, public PhotoDemosDelegate {
public:
    std::vector<double> values;
    void demoPhotoDownloadProgress(double progress) override { values.push_back(progress); }
};

// Builds a JSON array of n items whose thumb and full are root-relative paths, e.g. n = 2 gives
// thumbs "/t/0.jpg" and "/t/1.jpg"; the tests expect these resolved against the server's base URL.
QByteArray listOf(int n)
{
    QJsonArray array;
    for (int i = 0; i < n; ++i)
        array.append(QJsonObject{{"thumb", QString("/t/%1.jpg").arg(i)}, {"full", QString("/f/%1.jpg").arg(i)}});
    return QJsonDocument(array).toJson();
}

using photo_tests::jpegBytes;

// Each test gets its own started server, a PhotoDemos aimed at it and the progress log as its
// delegate, all set up before the test body makes any request.
struct DemoFixture : ::testing::Test {
    FakeHttpServer server;
    PhotoDemos demos;
    ProgressLog log;

    DemoFixture()
    {
        EXPECT_TRUE(server.start());
        demos.setBaseUrl(server.baseUrl());
        demos.setDelegate(&log);
    }

    // calls stays 0 when no answer came within the wait, which tells a silent failure apart from
    // one reported with ok false.
    struct ListResult {
        PhotoDemos::DemoList list;
        bool ok = false;
        int calls = 0;
    };
    // The wait's result is ignored on purpose: callers check calls and ok themselves, so a list
    // that never arrives shows up as calls == 0.
    ListResult fetchList()
    {
        ListResult result;
        demos.fetchJsonWithCompletion([&result](const PhotoDemos::DemoList& list, bool ok) {
            result.list = list;
            result.ok = ok;
            ++result.calls;
        });
        (void)QTest::qWaitFor([&] { return result.calls > 0; });   // a list that never came has no calls
        return result;
    }
    // The same from a new object at another base address.
    static ListResult listFrom(const QUrl& base)
    {
        // A new object has no kept list, so it always asks the server; it has no delegate. The
        // wait is longer than fetchList's to leave room for the redirect and the endless response.
        PhotoDemos other;
        other.setBaseUrl(base);
        ListResult result;
        other.fetchJsonWithCompletion([&result](const PhotoDemos::DemoList& list, bool ok) {
            result.list = list;
            result.ok = ok;
            ++result.calls;
        });
        (void)QTest::qWaitFor([&result] { return result.calls > 0; }, 8000);
        return result;
    }
};

// Keeps list order, so comparing two results compares their shuffles; callers sort it first when
// only the contents matter.
QStringList thumbs(const PhotoDemos::DemoList& list)
{
    QStringList out;
    for (const QVariantMap& item : list) out << item.value("thumb").toString();
    return out;
}

} // namespace

TEST_F(DemoFixture, AListIsShuffledOnceAndThenKept)
{
    server.route("/demophotos/pictures.php", FakeResponse::json(200, listOf(8)));
    const ListResult first = fetchList();
    ASSERT_TRUE(first.ok);
    ASSERT_EQ(first.list.size(), 8);
    // Both sides are sorted so the check ignores the shuffle: every picture must appear exactly
    // once, as an absolute URL such as base + "/t/3.jpg".
    QStringList sorted = thumbs(first.list);
    sorted.sort();
    QStringList expected;
    for (int i = 0; i < 8; ++i) expected << server.baseUrl().toString() + QString("/t/%1.jpg").arg(i);
    expected.sort();
    EXPECT_EQ(sorted, expected);   // absolute URLs, every picture once
    EXPECT_TRUE(first.list[0].value("full").toString().startsWith(server.baseUrl().toString() + "/f/"));

    // Later calls in the run: the same order, at once, without asking the server.
    int calls = 0;
    // No wait follows: calls is checked right after, so a kept list must be handed over before
    // fetchJsonWithCompletion returns.
    demos.fetchJsonWithCompletion([&](const PhotoDemos::DemoList& list, bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(thumbs(list), thumbs(first.list));
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    // Still one request: the second answer came from the kept list.
    EXPECT_EQ(server.requestsTo("/demophotos/pictures.php"), 1);

    // Another run shuffles afresh.
    bool differs = false;
    // One fresh object could shuffle eight items into the same order by chance, so up to six runs
    // are tried before demanding a different order.
    for (int run = 0; run < 6 && !differs; ++run) {
        PhotoDemos other;
        other.setBaseUrl(server.baseUrl());
        PhotoDemos::DemoList list;
        other.fetchJsonWithCompletion([&](const PhotoDemos::DemoList& l, bool) { list = l; });
        (void)QTest::qWaitFor([&] { return !list.isEmpty(); });
        differs = thumbs(list) != thumbs(first.list);
    }
    EXPECT_TRUE(differs);
}

TEST_F(DemoFixture, EmptyBadAndFailedLists)
{
    server.route("/demophotos/pictures.php", FakeResponse::json(200, "[]"));
    ListResult result = fetchList();
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.list.isEmpty());
    // An empty array counts as a good answer and is kept like any other list.
    EXPECT_TRUE(demos.hasSavedJsonArray());

    const struct {
        int status;
        QByteArray body;
    } failures[] = {{200, "{not json"}, {200, "{\"a\": 1}"}, {500, "[]"}, {404, ""}};
    for (const auto& f : failures) {
        // A fresh object per case, since one holding a kept list would answer from it without
        // asking the server.
        PhotoDemos fresh;
        fresh.setBaseUrl(server.baseUrl());
        server.route("/demophotos/pictures.php", FakeResponse::json(f.status, f.body));
        int calls = 0;
        bool ok = true;
        fresh.fetchJsonWithCompletion([&](const PhotoDemos::DemoList& list, bool good) {
            ok = good;
            EXPECT_TRUE(list.isEmpty());
            ++calls;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; })) << f.body.toStdString();
        EXPECT_FALSE(ok) << f.body.toStdString();
        EXPECT_FALSE(fresh.hasSavedJsonArray());
    }
}

TEST_F(DemoFixture, ItemsWithoutStringThumbAndFullAreDropped)
{
    // Only the first and last items have string thumb and full; an extra key does not drop an
    // item, a wrong type in either field does.
    const QByteArray body = R"([{"thumb": "a.jpg", "full": "b.jpg"}, {"thumb": 1, "full": "x"}, "text", 7, null,
        {"thumb": "c.jpg"}, {"full": "d.jpg", "thumb": ["e"]}, {"thumb": "http://127.0.0.1/f.jpg", "full": "g.jpg", "more": 1}])";
    server.route("/demophotos/pictures.php", FakeResponse::json(200, body));
    const ListResult result = fetchList();
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.list.size(), 2);
    QStringList sorted = thumbs(result.list);
    sorted.sort();
    // "a.jpg" resolves against the list's own address, /demophotos/pictures.php, giving base +
    // "/demophotos/a.jpg"; unlike listOf's paths it has no leading slash, so it lands in
    // /demophotos/.
    QStringList expected{server.baseUrl().toString() + "/demophotos/a.jpg", "http://127.0.0.1/f.jpg"};
    expected.sort();
    EXPECT_EQ(sorted, expected);
}

TEST_F(DemoFixture, ADownloadReportsProgressAndCompletesOnce)
{
    // Five pieces 30 ms apart, so progress is reported several times before completion.
    server.route("/f/1.jpg", FakeResponse::bytes(200, jpegBytes(300, 200)).inPieces(5, 30));
    int completions = 0;
    QImage image;
    demos.fetchImageUrl(QUrl(server.baseUrl().toString() + "/f/1.jpg"), [&](const QImage& i, const QString& error) {
        EXPECT_TRUE(error.isEmpty());
        image = i;
        ++completions;
    });
    ASSERT_FALSE(log.values.empty());
    // Checked before any waiting: the 0.0 must be reported during the call itself.
    EXPECT_EQ(log.values.front(), 0.0);   // at once, on the caller's thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions > 0; }));
    // The extra pause gives a second, wrong completion time to arrive before completions is
    // checked.
    QTest::qWait(100);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_GE(log.values.size(), 3u);
    EXPECT_DOUBLE_EQ(log.values.back(), 1.0);
    for (size_t i = 1; i < log.values.size(); ++i) EXPECT_GE(log.values[i], log.values[i - 1]);
}

TEST_F(DemoFixture, ASecondDownloadSupersedesTheFirst)
{
    // The slow picture takes about 4 × 60 ms to arrive; the wait after the fast one outlasts that.
    server.route("/f/slow.jpg", FakeResponse::bytes(200, jpegBytes(64, 64)).inPieces(4, 60));
    server.route("/f/fast.jpg", FakeResponse::bytes(200, jpegBytes(32, 48)));
    int first = 0, second = 0;
    QImage image;
    demos.fetchImageUrl(QUrl(server.baseUrl().toString() + "/f/slow.jpg"), [&](const QImage&, const QString&) { ++first; });
    demos.fetchImageUrl(QUrl(server.baseUrl().toString() + "/f/fast.jpg"), [&](const QImage& i, const QString&) {
        image = i;
        ++second;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second > 0; }));
    QTest::qWait(400);   // the first one had time to arrive
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(image.size(), QSize(32, 48));
    // A cancelled download never completes either.
    int cancelled = 0;
    // Cancelled at once; the slow response would have finished within the 400 ms that follow, so a
    // late callback would be caught.
    demos.fetchImageUrl(QUrl(server.baseUrl().toString() + "/f/slow.jpg"), [&](const QImage&, const QString&) { ++cancelled; });
    demos.cancelDownload();
    QTest::qWait(400);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(demos.isDownloading());
}

TEST_F(DemoFixture, FailedDownloadsEndTheWaitWithAReason)
{
    server.route("/f/dropped.jpg", FakeResponse::bytes(200, jpegBytes(200, 200)).inPieces(2, 20).droppedHalfway());
    // The three cases are a path with no route, a body cut after its first half, and 5000 bytes
    // that are not a picture.
    server.route("/f/garbage.jpg", FakeResponse::bytes(200, QByteArray(5000, 'x')));
    for (const char* path : {"/f/missing.jpg", "/f/dropped.jpg", "/f/garbage.jpg"}) {
        int calls = 0;
        QString reason;
        // Starts non-null so the null check proves the callback replaced it.
        QImage image(1, 1, QImage::Format_RGB32);
        demos.fetchImageUrl(QUrl(server.baseUrl().toString() + path), [&](const QImage& i, const QString& error) {
            image = i;
            reason = error;
            ++calls;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; })) << path;
        QTest::qWait(50);
        EXPECT_EQ(calls, 1) << path;
        EXPECT_TRUE(image.isNull()) << path;
        EXPECT_FALSE(reason.isEmpty()) << path;
        EXPECT_FALSE(demos.isDownloading());
    }
}

// Uses the built-in base URL rather than a fake server: the bundled list and its first picture
// must come through the same two calls.
TEST(DemoCatalogue, TheBundledCatalogueWorksThroughTheSameRequests)
{
    PhotoDemos demos;
    demos.setBaseUrl(PhotoDemos::defaultBaseUrl());
    PhotoDemos::DemoList list;
    bool ok = false;
    int calls = 0;
    demos.fetchJsonWithCompletion([&](const PhotoDemos::DemoList& l, bool good) {
        list = l;
        ok = good;
        ++calls;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }));
    ASSERT_TRUE(ok);
    ASSERT_GE(list.size(), 4);
    bool startPicture = false;
    for (const QVariantMap& item : list) startPicture |= item.value("full").toString().endsWith("assets/start_picture.jpg");
    EXPECT_TRUE(startPicture);
    QImage image;
    demos.fetchImageUrl(QUrl(list[0].value("full").toString()), [&](const QImage& i, const QString&) { image = i; });
    // Only success ends this wait; a failed download makes it time out and the assertion fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image.isNull(); }));
    EXPECT_GE(image.width(), 256);
}

// Only http(s) addresses are fetched, and the bundled catalogue's own files: a list from the
// service that names local files or other schemes loses those items, a list or picture at
// such an address is refused with a reason, and a FIFO never blocks the interface.
TEST_F(DemoFixture, OnlyHttpAndTheBundledCatalogueAreFetched)
{
    // The bundled picture as a file URL: allowed when fetched directly, yet the list below must
    // still drop items naming it.
    const QString bundled = QUrl::fromLocalFile(kit::Assets::path("assets/start_picture.jpg")).toString();
    const QByteArray body = QJsonDocument(QJsonArray{
        QJsonObject{{"thumb", "/t/ok.jpg"}, {"full", "/f/ok.jpg"}},
        QJsonObject{{"thumb", "https://127.0.0.1:9/t.jpg"}, {"full", "http://127.0.0.1:9/f.jpg"}},
        QJsonObject{{"thumb", "/t/1.jpg"}, {"full", "file:///etc/passwd"}},
        QJsonObject{{"thumb", bundled}, {"full", bundled}},
        QJsonObject{{"thumb", "/t/2.jpg"}, {"full", "ftp://127.0.0.1/f.jpg"}},
        QJsonObject{{"thumb", "data:image/png;base64,AAAA"}, {"full", "/f/3.jpg"}},
    }).toJson();
    server.route("/demophotos/pictures.php", FakeResponse::json(200, body));
    const ListResult result = fetchList();
    ASSERT_TRUE(result.ok);
    QStringList sorted = thumbs(result.list);
    sorted.sort();
    // One non-http field drops the whole item, so only the relative item and the all-http(s) one
    // survive; the https one on port 9 is kept although nothing listens there.
    QStringList expected{"https://127.0.0.1:9/t.jpg", server.baseUrl().toString() + "/t/ok.jpg"};
    expected.sort();
    EXPECT_EQ(sorted, expected);

    QTemporaryDir dir;
    const QString fifo = dir.filePath("pictures.fifo");
    // Opening a FIFO for reading blocks until a writer appears and none ever does, so the 5000 ms
    // wait shows the refusal came without trying to read it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QUrl& url : {QUrl::fromLocalFile(fifo), QUrl("file:///etc/hostname"), QUrl("ftp://127.0.0.1/f.jpg")}) {
        SCOPED_TRACE(url.toString().toStdString());
        int calls = 0;
        QString reason;
        demos.fetchImageUrl(url, [&](const QImage& image, const QString& error) {
            EXPECT_TRUE(image.isNull());
            reason = error;
            ++calls;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
        EXPECT_FALSE(reason.isEmpty());
    }
    // A list at a local address outside the bundle is not read either.
    EXPECT_FALSE(listFrom(QUrl::fromLocalFile(dir.path())).ok);
}

// The list follows no redirect to another site and is at most 1 MiB, checked as it streams;
// a picture has its own, larger limit.
TEST_F(DemoFixture, TheListKeepsToItsSiteAndItsSize)
{
    // A second server stands for another site; a redirect to it must not be followed, which the
    // empty request log at the end checks.
    FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.route("/demophotos/pictures.php", FakeResponse::json(200, listOf(3)));
    const struct {
        const char* name;
        FakeResponse response;
    } cases[] = {
        {"redirect away", FakeResponse::redirect(302, elsewhere.baseUrl().toEncoded() + "/demophotos/pictures.php")},
        {"2 MiB", FakeResponse::json(200, "[" + QByteArray(2 << 20, ' ') + "]")},
        {"endless", FakeResponse::endless()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/demophotos/pictures.php", c.response);
        const ListResult result = listFrom(server.baseUrl());
        EXPECT_EQ(result.calls, 1);
        EXPECT_FALSE(result.ok);
        // 16 << 20 bytes: far less than that sent shows the endless body was cut off as it
        // streamed rather than read to the end.
        EXPECT_LT(server.endlessBytesSent(), 16 << 20);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // A redirect within the service is followed.
    server.route("/demophotos/pictures.php", FakeResponse::redirect(301, server.baseUrl().toEncoded() + "/list.json"));
    server.route("/list.json", FakeResponse::json(200, listOf(2)));
    // The fixture's own object has kept no list yet in this test, so this fetch reaches the server
    // and follows the same-site redirect to /list.json.
    EXPECT_EQ(fetchList().list.size(), 2);
    // A 3 MB picture is within a picture's limit.
    server.route("/f/big.png", FakeResponse::bytes(200, QByteArray(3 << 20, 'x')));
    QString reason;
    int done = 0;
    demos.fetchImageUrl(QUrl(server.baseUrl().toString() + "/f/big.png"), [&](const QImage&, const QString& error) {
        reason = error;
        ++done;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done > 0; }, 5000));
    // The decode error, not a size refusal, shows all 3 MiB arrived and reached decoding.
    EXPECT_EQ(reason, kit::localized("The downloaded picture could not be opened."));   // it arrived whole
}
