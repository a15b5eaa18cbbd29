#pragma once
// Opening the maker's applications by URL scheme on the desktop: an application is
// "installed" when the desktop has a handler registered for its scheme.

#include <QString>
#include <QUrl>

namespace scheme_handlers {

// "snapfen://" -> whether x-scheme-handler/snapfen has a default application.
bool canOpen(const QString& schemeUrl);
bool open(const QUrl& url);

} // namespace scheme_handlers
