// A 28 MB layered document uploaded to a fake Dropbox on 127.0.0.1, by the client and by
// curl, in one run: what a person waits for is the wall time of the upload, and curl's
// time to the same server over the same connection is the peer's. Goal: within 1.5x.
#include "DropboxClient.h"
#include "DropboxSession.h"
#include "FakeHttpServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

constexpr qint64 kDocumentBytes = 28LL << 20;

struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath("lumetta.psd");
    // The server answers on a thread of its own, as a real one is a process of its own: a
    // busy interface thread here must not slow it.
    QThread serverThread;
    QObject* serverSide = new QObject;   // lives on serverThread
    FakeHttpServer* server = nullptr;
    QUrl address;
    DropboxConfig config;

    ~Fixture()
    {
        QMetaObject::invokeMethod(serverSide, [this] { delete server; delete serverSide; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }

    Fixture()
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 0);
        for (int i = 0; i < block.size(); ++i) block[i] = char((i * 31) >> 3);
        for (qint64 written = 0; written < kDocumentBytes; written += block.size()) f.write(block);
        f.close();
        serverSide->moveToThread(&serverThread);
        serverThread.start();
        QMetaObject::invokeMethod(serverSide, [this] {
            server = new FakeHttpServer;
            server->setKeepBodies(false);
            server->setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"name":"lumetta.psd"})"); });
            server->start();
            address = server->baseUrl();
        }, Qt::BlockingQueuedConnection);
        config.apiBase = config.contentBase = config.authBase = address;
        config.tokenPath = dir.filePath("tokens.json");
        OAuthTokens tokens;
        tokens.accessToken = "bench-token";
        TokenFile(config.tokenPath).save(tokens);
    }

    // Seconds for the client's upload; negative when it failed.
    double client(DropboxSession& session)
    {
        DropboxClient client(&session);
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&client, &DropboxClient::uploadedFile, &loop, [&] { ok = true; loop.quit(); });
        QObject::connect(&client, &DropboxClient::uploadFileFailed, &loop, [&] { loop.quit(); });
        QElapsedTimer clock;
        clock.start();
        client.uploadFile("lumetta.psd", "/", QString(), path);
        loop.exec();
        return ok ? clock.nsecsElapsed() / 1e9 : -1;
    }

    // Seconds for curl's upload of the same file to the same address, streamed from disk.
    double curl()
    {
        QProcess curl;
        QEventLoop loop;
        QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        curl.start("curl", {"-sS", "-o", "/dev/null", "-X", "POST", "-T", path, "-H", "Expect:", "-H",
                            "Authorization: Bearer bench-token", "-H", R"(Dropbox-API-Arg: {"path":"/lumetta.psd"})",
                            "-H", "Content-Type: application/octet-stream",
                            address.toString() + "/2/files/upload"});
        loop.exec();
        return curl.exitCode() == 0 ? clock.nsecsElapsed() / 1e9 : -1;
    }
};

void uploadBesideCurl(benchmark::State& state)
{
    Fixture fx;
    // One session, as the program keeps: its connection to the service stays open from one
    // request to the next (the account's name, a token renewal, an earlier upload).
    DropboxSession session(fx.config);
    // The interface thread is not idle while a person waits: the export screen draws its
    // progress every frame (on a software renderer, most of a 60 Hz frame's time).
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [] {
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 12'000'000) {
        }
    });
    if (state.range(0)) frames.start(16);
    double clientTotal = 0, curlTotal = 0;
    for (auto _ : state) {
        const double c = fx.client(session), p = fx.curl();
        if (c < 0 || p < 0) {
            state.SkipWithError(c < 0 ? "the client's upload failed" : "curl's upload failed");
            break;
        }
        state.SetIterationTime(c);
        clientTotal += c;
        curlTotal += p;
    }
    const double n = double(state.iterations());
    state.SetBytesProcessed(state.iterations() * kDocumentBytes);
    state.counters["client_s"] = clientTotal / n;
    state.counters["curl_s"] = curlTotal / n;
    state.counters["client_over_curl"] = curlTotal > 0 ? clientTotal / curlTotal : 0;
}

} // namespace

// The iteration time is the client's; curl's runs beside it in every iteration. Argument:
// the interface thread idle (0) or drawing frames (1).
BENCHMARK(uploadBesideCurl)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
