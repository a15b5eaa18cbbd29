/*
 * Looks for the web module's file in each given folder in turn, loads the first one found with
 * QPluginLoader and keeps it only if its root object is a WebPageMaker. shared() runs this search
 * once over the default folders and keeps the result, failure included. engineMapped reads the
 * process's memory map to tell whether the engine library is loaded.
 */
#include "WebPageModule.h"

#include "WebPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>

namespace webpagemodule {

QString fileName()
{
    return QStringLiteral("liblumetta_webpage.so");
}

QStringList defaultFolders()
{
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QDir::cleanPath(program + "/../lib/lumetta/modules")};
}

// Each folder that lacks the file, fails to load or yields another root type adds a line to the
// reasons; the first maker found returns at once, so later folders are not tried.
Loaded load(const QStringList& folders)
{
    Loaded loaded;
    QStringList reasons;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName());
        if (!QFileInfo(path).isFile()) {
            reasons << path + ": not there";
            continue;
        }
        QPluginLoader loader(path);
        QObject* root = loader.instance();
        if (auto* maker = qobject_cast<WebPageMaker*>(root)) {
            loaded.maker = maker;
            return loaded;
        }
        reasons << path + ": " + (root ? QStringLiteral("not a web page module") : loader.errorString());
    }
    loaded.error = reasons.join('\n');
    return loaded;
}

const Loaded& shared()
{
    // The static runs the search on the first call only, so a failure is kept too and is not
    // retried.
    static const Loaded loaded = load(defaultFolders());
    return loaded;
}

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // A map file that cannot be opened counts as not mapped.
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libQt6WebEngine");
}

} // namespace webpagemodule
