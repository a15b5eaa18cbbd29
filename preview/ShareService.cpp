#include "ShareService.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

bool DesktopShareService::openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopShareService::canOpenScheme(const QString& scheme)
{
    // Only plain scheme names reach the command line.
    if (!QRegularExpression("^[a-z][a-z0-9+.-]*$").match(scheme).hasMatch()) return false;
    QProcess query;
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/" + scheme});
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    return !QString::fromUtf8(query.readAllStandardOutput()).trimmed().isEmpty();
}

DesktopShareService& DesktopShareService::shared()
{
    static DesktopShareService service;
    return service;
}
