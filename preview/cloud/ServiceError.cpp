/*
 * Turns a failed cloud request into one readable sentence, checked in this order: the guard's
 * refusal, a stall, an unreachable service, then the service's own answer. The reply form copies
 * the body the caller read into a TransferOutcome and hands it to the outcome form.
 */
#include "ServiceError.h"

#include "CloudReplies.h"
#include "FileTransfers.h"
#include "kit/net/GuardedRequest.h"

#include <QNetworkReply>
#include <QObject>

QString serviceErrorText(const QString& service, QNetworkReply* reply, const QByteArray& body,
                         const QStringList& jsonKeys)
{
    TransferOutcome outcome = TransferOutcome::of(reply);
    outcome.body = body;
    return serviceErrorText(service, outcome, jsonKeys);
}

QString serviceErrorText(const QString& service, const TransferOutcome& outcome, const QStringList& jsonKeys)
{
    const int status = outcome.status;
    if (!outcome.refusal.isEmpty()) return QObject::tr("%1: %2").arg(service, outcome.refusal);
    // The clients' own cancels never get here, so a cancelled request is one that stalled.
    if (status == 0 && outcome.error == QNetworkReply::OperationCanceledError)
        return QObject::tr("%1 stopped answering; the upload was abandoned").arg(service);
    if (status == 0) return QObject::tr("Could not reach %1: %2").arg(service, outcome.errorString);
    QString detail = cloud_replies::reasonOf(outcome.body, jsonKeys);
    // Without a JSON reason, uses the first 300 bytes of the body with whitespace collapsed.
    if (detail.isEmpty()) detail = QString::fromUtf8(outcome.body.left(300)).simplified();
    if (detail.isEmpty()) detail = outcome.errorString;
    return QObject::tr("%1 error %2: %3").arg(service).arg(status).arg(detail);
}
