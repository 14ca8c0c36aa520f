/*
 * Words a failed reply by testing for cancellation first, then the HTTP status, then falling back
 * to Qt's error.
 */
#include "transferfailure.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

QString transferFailureText(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return QStringLiteral("o servidor não respondeu a tempo.");

    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer the attribute is invalid, and toInt() would report a misleading
    // status 0.
    if (status.isValid() && status.toInt() != 200)
        return QStringLiteral("o servidor respondeu com HTTP %1.").arg(status.toInt());

    return reply.errorString();
}
