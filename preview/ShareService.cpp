/*
 * Opens files and checks URL schemes through the freedesktop conventions. openFile asks xdg-mime
 * for the file type's default application. When that is another program, QDesktopServices opens
 * the file. When it is this program, or there is none, the code reads every data folder's
 * mimeinfo.cache for the type, loads the listed desktop entries, lets the person choose when there
 * are several, and starts the chosen Exec itself. canOpenScheme only checks that xdg-mime names a
 * handler.
 */
#include "ShareService.h"

#include "AppPaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

namespace {

struct DesktopApplication {
    QString id;     // "viewer.desktop"
    QString name;
    QString exec;
};

bool isOurs(const QString& desktopId)
{
    // Two ids count as this program: the one built from the application id and "lumetta.desktop".
    return desktopId == QString::fromLatin1(apppaths::kApplicationId) + ".desktop" || desktopId == "lumetta.desktop";
}

// The desktop's default application for a type ("viewer.desktop"), or empty.
QString defaultApplication(const QString& type)
{
    QProcess query;
    query.start("xdg-mime", {"query", "default", type});
    // Waits at most 3 seconds. A timeout, a crash or a non-zero exit all give an empty answer,
    // which callers treat as no default.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

// The [Desktop Entry] group's Name and Exec; an entry that hides itself gives an empty Exec.
DesktopApplication readEntry(const QString& id, const QString& file)
{
    DesktopApplication app{id, QString(), QString()};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return app;
    QTextStream in(&f);
    bool inEntry = false;
    bool hidden = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Each group header switches tracking on or off, so keys from other groups, and lines
        // before the first header, are skipped.
        if (line.startsWith('[')) inEntry = line == "[Desktop Entry]";
        else if (!inEntry) continue;
        else if (line.startsWith("Name=")) app.name = line.mid(5);
        else if (line.startsWith("Exec=")) app.exec = line.mid(5);
        else if (line == "NoDisplay=true" || line == "Hidden=true") hidden = true;
    }
    // An entry marked NoDisplay or Hidden loses its Exec, which drops it from applicationsFor.
    if (hidden) app.exec.clear();
    return app;
}

// The desktop's application folders, the user's first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
QStringList applicationFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or unset XDG_DATA_HOME falls back to ~/.local/share, because only absolute paths
    // count.
    if (!home.startsWith('/')) home = QDir::homePath() + "/.local/share";
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty()) system = "/usr/local/share:/usr/share";
    QStringList folders{home + "/applications"};
    for (const QString& dir : system.split(':', Qt::SkipEmptyParts)) folders << dir + "/applications";
    return folders;
}

QString locateEntry(const QStringList& folders, const QString& id)
{
    for (const QString& dir : folders) {
        const QString file = QDir(dir).filePath(id);
        if (QFile::exists(file)) return file;
    }
    return {};
}

// Every application the desktop lists for a type, ours left out, in the order of the data
// folders (the user's first), each once.
QList<DesktopApplication> applicationsFor(const QString& type)
{
    QList<DesktopApplication> found;
    QStringList seen;
    const QStringList folders = applicationFolders();
    for (const QString& dir : folders) {
        QFile cache(QDir(dir).filePath("mimeinfo.cache"));
        if (!cache.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        QTextStream in(&cache);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            // A line such as "image/png=a.desktop;b.desktop;" yields the ids a.desktop and
            // b.desktop.
            if (!line.startsWith(type + '=')) continue;
            for (const QString& id : line.mid(type.size() + 1).split(';', Qt::SkipEmptyParts)) {
                // An id is read once, even when a later folder's cache lists it again.
                if (isOurs(id) || seen.contains(id)) continue;
                seen << id;
                // The entry file is looked up across all folders, user's first. When it is
                // missing, the empty path fails to open, Exec stays empty and the id is dropped.
                const DesktopApplication app = readEntry(id, locateEntry(folders, id));
                if (!app.exec.isEmpty()) found << app;
            }
        }
    }
    return found;
}

// Starts an entry's Exec with the file: field codes for files and URLs become the path,
// the others go; the value's escapes and quoting are undone as desktop entries define.
bool launch(const DesktopApplication& app, const QString& path)
{
    QString exec = app.exec;
    // A doubled backslash in the file becomes a single one before the value is split into
    // arguments.
    exec.replace("\\\\", "\\");
    QStringList arguments = QProcess::splitCommand(exec);
    QStringList expanded;
    for (QString argument : arguments) {
        // For example, "viewer --new %F" with /tmp/a.png starts viewer with the arguments --new
        // and /tmp/a.png.
        if (argument == "%f" || argument == "%F" || argument == "%u" || argument == "%U") {
            expanded << path;
            continue;
        }
        if (argument == "%i" || argument == "%c" || argument == "%k") continue;
        argument.replace("%%", "%");
        expanded << argument;
    }
    // An Exec made only of dropped field codes leaves no program to start.
    if (expanded.isEmpty()) return false;
    const QString program = expanded.takeFirst();
    return QProcess::startDetached(program, expanded);
}

int askInADialog(const QStringList& names)
{
    bool chosen = false;
    const QString name = QInputDialog::getItem(nullptr, QStringLiteral("Open in"), QStringLiteral("Open the photo in:"),
                                               names, 0, false, &chosen);
    // Cancelling gives -1.
    return chosen ? int(names.indexOf(name)) : -1;
}

} // namespace

bool DesktopShareService::openFile(const QString& path)
{
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    const QString preferred = defaultApplication(type);
    // A default that is another application gets the file directly, without a chooser.
    if (!preferred.isEmpty() && !isOurs(preferred)) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));

    const QList<DesktopApplication> others = applicationsFor(type);
    if (others.isEmpty()) return false;
    int index = 0;
    if (others.size() > 1) {
        QStringList names;
        for (const DesktopApplication& app : others) names << (app.name.isEmpty() ? app.id : app.name);
        // A chooser set through setChooser replaces the dialog. With a single application nobody
        // is asked.
        index = chooser_ ? chooser_(names) : askInADialog(names);
    }
    // -1 or any index outside the list opens nothing and answers false.
    return index >= 0 && index < others.size() && launch(others[index], path);
}

bool DesktopShareService::canOpenScheme(const QString& scheme)
{
    // Only plain scheme names reach the command line.
    if (!QRegularExpression("^[a-z][a-z0-9+.-]*$").match(scheme).hasMatch()) return false;
    // The name passed the pattern above, so it can form an xdg-mime argument.
    return !defaultApplication("x-scheme-handler/" + scheme).isEmpty();
}

DesktopShareService& DesktopShareService::shared()
{
    // Created on the first call and kept until the program ends.
    static DesktopShareService service;
    return service;
}
