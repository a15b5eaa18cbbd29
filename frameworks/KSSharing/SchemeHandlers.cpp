/*
 * Decides whether an application can be opened by asking xdg-mime for the default handler of its
 * URL scheme, and opens URLs through the desktop services.
 */
#include "SchemeHandlers.h"

#include <QDesktopServices>
#include <QProcess>

namespace scheme_handlers {

bool canOpen(const QString& schemeUrl)
{
    const QString scheme = QUrl(schemeUrl).scheme();
    if (scheme.isEmpty()) return false;
    QProcess query;
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/" + scheme});
    // A query that takes over two seconds, crashes or exits nonzero counts as no handler.
    if (!query.waitForFinished(2000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace scheme_handlers
