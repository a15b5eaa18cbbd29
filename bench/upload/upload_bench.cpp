// Uploading a large layered document to a fake Dropbox on 127.0.0.1. The client streams the
// file from disk, one chunk window at a time; the peak resident memory while it runs is
// reported next to the throughput (the fake in the same process counts bytes, keeps none).
#include "DropboxClient.h"
#include "DropboxSession.h"
#include "FakeHttpServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

double residentMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void uploadBench(benchmark::State& state)
{
    const qint64 size = state.range(0) << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath("lumetta.psd");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 0);
        for (int i = 0; i < block.size(); ++i) block[i] = char((i * 31) >> 3);
        for (qint64 written = 0; written < size; written += block.size()) f.write(block);
    }
    FakeHttpServer server;
    server.setKeepBodies(false);
    server.setHandler([](const FakeRequest& r) {
        if (r.path().endsWith("/start")) return FakeResponse::json(200, R"({"session_id":"bench"})");
        return FakeResponse::json(200, R"({"name":"lumetta.psd"})");
    });
    server.start();
    DropboxConfig config;
    config.apiBase = config.contentBase = config.authBase = server.baseUrl();
    config.tokenPath = dir.filePath("tokens.json");
    OAuthTokens tokens;
    tokens.accessToken = "bench-token";
    TokenFile(config.tokenPath).save(tokens);
    DropboxSession session(config);

    double peak = 0, baseline = 0;
    for (auto _ : state) {
        DropboxClient client(&session);
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&client, &DropboxClient::uploadedFile, &loop, [&] { ok = true; loop.quit(); });
        QObject::connect(&client, &DropboxClient::uploadFileFailed, &loop, [&] { loop.quit(); });
        baseline = residentMiB("VmRSS:");
        resetPeakResident();
        client.uploadFile("lumetta.psd", "/", QString(), path);
        loop.exec();
        peak = residentMiB("VmHWM:");
        if (!ok) state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["baseline_rss_MiB"] = baseline;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["requests"] = double(server.requests().size()) / double(state.iterations());
}

} // namespace

// 300 MB goes through an upload session in 8 MiB chunks; 140 MB in one request.
BENCHMARK(uploadBench)->Arg(300)->Arg(140)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
