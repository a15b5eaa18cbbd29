// A stand-in for a second process of the application, for the single-instance tests:
//   single_instance_probe --serve <name>             listens; prints "listening", then
//                                                    "open <source>|<url>" per forwarded launch
//   single_instance_probe --send <name> <source> <url>   forwards; exit 0 when taken, 1 when
//                                                    nobody runs, 4 when refused; prints
//                                                    "forwarded in <microseconds> us"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "--serve") {
        SingleInstance instance(args[2]);
        if (!instance.listen()) return 2;
        QObject::connect(&instance, &SingleInstance::openRequested, [](const QUrl& url, const QString& source) {
            std::printf("open %s|%s\n", qPrintable(source), url.toEncoded().constData());
            std::fflush(stdout);
        });
        std::printf("listening\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (args.size() >= 5 && args[1] == "--send") {
        SingleInstance instance(args[2]);
        QElapsedTimer clock;
        clock.start();
        const SingleInstance::Forward result = instance.forwardToRunningInstance(QUrl(args[4]), args[3]);
        std::printf("forwarded in %lld us\n", static_cast<long long>(clock.nsecsElapsed() / 1000));
        switch (result) {
        case SingleInstance::Forward::Taken: return 0;
        case SingleInstance::Forward::NoneRunning: return 1;
        case SingleInstance::Forward::Refused: return 4;
        }
        return 3;
    }
    return 3;
}
