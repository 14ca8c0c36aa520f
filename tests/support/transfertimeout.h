#pragma once

#include <QList>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

// Runs Qt's own handler of a request's transfer time-out on every reply of `manager` that has
// not finished, now instead of after the request's time-out (60 s for the updater API, 300 s
// for a download): Qt's timer calls the same handler once no data has moved for that long, so
// the reply ends as a timed-out one does. The product's time-outs stay as they are; only the
// wait is left out. True when there was a reply to expire.
inline bool expireTransferTimeouts(QNetworkAccessManager &manager)
{
    bool expired = false;
    const QList<QNetworkReply *> replies = manager.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            expired = QMetaObject::invokeMethod(reply, "_q_transferTimedOut", Qt::QueuedConnection)
                || expired;
    }
    return expired;
}
