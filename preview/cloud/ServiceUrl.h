#pragma once
// A service address: the configured base (which may carry a path prefix) followed by an
// endpoint's path and query, e.g. serviceUrl(base, "/2/files/upload").
#include <QString>
#include <QUrl>

inline QUrl serviceUrl(const QUrl& base, const QString& pathAndQuery)
{
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith('/')) text.chop(1);
    return QUrl(text + pathAndQuery, QUrl::StrictMode);
}
