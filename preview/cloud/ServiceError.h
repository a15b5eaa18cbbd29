#pragma once
// The readable reason of a failed request to a cloud service, the same for every client:
// a request the guard of kit/net ended ("<service>: <why>", naming a refused redirect),
// a request that stalled ("<service> stopped answering; the upload was abandoned"), one that
// reached no one ("Could not reach <service>: ..."), or the service's answer ("<service>
// error <status>: ...") with the first of its JSON reason fields that is present, else the
// start of the body's text, else the network layer's own words.
#include <QByteArray>
#include <QString>
#include <QStringList>

class QNetworkReply;
struct TransferOutcome;

QString serviceErrorText(const QString& service, QNetworkReply* reply, const QByteArray& body,
                         const QStringList& jsonKeys);
// The same for a request sent from the transfer thread (FileTransfers).
QString serviceErrorText(const QString& service, const TransferOutcome& outcome, const QStringList& jsonKeys);
