#include "ServiceError.h"

#include "CloudReplies.h"
#include "kit/net/GuardedRequest.h"

#include <QNetworkReply>
#include <QObject>

QString serviceErrorText(const QString& service, QNetworkReply* reply, const QByteArray& body,
                         const QStringList& jsonKeys)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString refused = kit::net::refusal(reply);
    if (!refused.isEmpty()) return QObject::tr("%1: %2").arg(service, refused);
    // The clients' own cancels never get here, so a cancelled request is one that stalled.
    if (status == 0 && reply->error() == QNetworkReply::OperationCanceledError)
        return QObject::tr("%1 stopped answering; the upload was abandoned").arg(service);
    if (status == 0) return QObject::tr("Could not reach %1: %2").arg(service, reply->errorString());
    QString detail = cloud_replies::reasonOf(body, jsonKeys);
    if (detail.isEmpty()) detail = QString::fromUtf8(body.left(300)).simplified();
    if (detail.isEmpty()) detail = reply->errorString();
    return QObject::tr("%1 error %2: %3").arg(service).arg(status).arg(detail);
}
