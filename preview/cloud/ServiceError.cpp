#include "ServiceError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>

QString serviceErrorText(const QString& service, QNetworkReply* reply, const QByteArray& body,
                         const QStringList& jsonKeys)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The clients' own cancels never get here, so a cancelled request is one that stalled.
    if (status == 0 && reply->error() == QNetworkReply::OperationCanceledError)
        return QObject::tr("%1 stopped answering; the upload was abandoned").arg(service);
    if (status == 0) return QObject::tr("Could not reach %1: %2").arg(service, reply->errorString());
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QString detail;
    for (const QString& key : jsonKeys) {
        detail = o.value(key).toString();
        if (!detail.isEmpty()) break;
    }
    if (detail.isEmpty()) detail = QString::fromUtf8(body.left(300)).simplified();
    if (detail.isEmpty()) detail = reply->errorString();
    return QObject::tr("%1 error %2: %3").arg(service).arg(status).arg(detail);
}
