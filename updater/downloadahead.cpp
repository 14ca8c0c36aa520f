// Requests ahead: with a download setting N above 0, the requests of the next N files of the
// queue are in flight while the current file is received, verified, backed up and installed,
// so that a link's round trip is not paid once per file. Everything that touches the disk
// still happens in download.cpp, one file at a time and in queue order: a reply sent ahead is
// only read once its file is current, through the same steps as a reply sent then.
//
// A reply ahead holds its body until then, so what is requested ahead is bounded by a byte
// budget on the manifest sizes; a file larger than the budget is requested when it is current
// and streamed to the disk. A reply ahead that fails is reported when its file is current, as
// if it had been sent then; a reply ahead whose body outgrows its manifest size is aborted at
// once and fails as such then.
//
// Qt 6.4's HTTP/2 can lose a request queued on a connection just as the server ends it (a
// GOAWAY that takes every stream already open, as nginx sends after keepalive_requests, while
// Qt reconnects for the requests after it): the lost request is neither put on the wire nor
// failed, and its reply would wait until the transfer time-out. Qt puts a connection's HTTP/2
// requests on the wire in the order they were made, so a request that is still not on the
// wire when one made after it with the same manager has its answer over HTTP/2 was lost, and
// is sent again at once. Where no later answer shows it (the last requests of the queue), the
// current file's request still not on the wire after a few seconds is sent again on a new
// connection, once per file. Neither is a refusal: the once-per-file resend of a refused
// request stays as it was.

#include "updaterservice.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace {
// Manifest bytes that the requests ahead may hold together.
constexpr qint64 downloadAheadBudgetBytes = 8 * 1024 * 1024;

// Dynamic properties of a download reply (watchDownloadRequest): its number in the order the
// requests were made, and whether Qt has put it on the wire (QNetworkReply::requestSent).
constexpr char requestNumberProperty[] = "zarvenorRequestNumber";
constexpr char requestOnWireProperty[] = "zarvenorRequestOnWire";
// How long the current file's request may wait to go out before it is taken for lost.
constexpr int requestOnWireWaitMs = 5000;

// The server closed its connection on this request without answering any of it: an HTTP/2
// stream above the last one it takes before going away (GOAWAY, as nginx sends after its
// keepalive_requests), a request not yet started on that connection, a refused stream, or an
// HTTP/1.1 connection closed before the first byte of the answer. The GET of a published file
// is safe to send again. Qt reports a refused stream only by its text.
bool wasRefusedUnanswered(const QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    switch (reply->error()) {
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::RemoteHostClosedError:
        return true;
    case QNetworkReply::ProtocolFailure:
        return reply->errorString() == QLatin1String("Server refused a stream");
    default:
        return false;
    }
}
} // namespace

// Fills the window: requests for the first files of the queue that have none yet, in queue
// order, while fewer than the setting are ahead and the next file fits the budget. A file
// larger than the budget, or one whose address is refused (which its turn reports), stops the
// filling until it is current.
void UpdaterService::sendRequestsAhead()
{
    while (checkRunning && requestsAhead.size() < downloadAheadLimit
        && requestsAhead.size() < downloadQueue.size()) {
        const ManifestFile &file = downloadQueue.at(requestsAhead.size());
        if (bytesRequestedAhead + file.size > downloadAheadBudgetBytes)
            return;
        QUrl address;
        if (!downloadAddress(file.path, address))
            return;
        RequestAhead ahead;
        ahead.size = file.size;
        ahead.reply = sendDownloadRequest(address, file.size, true);
        connectAheadReply(ahead.reply);
        requestsAhead.append(ahead);
        bytesRequestedAhead += file.size;
    }
}

bool UpdaterService::takeRequestAhead(qint64 &received, bool &finished)
{
    if (requestsAhead.isEmpty())
        return false;
    const RequestAhead ahead = requestsAhead.takeFirst();
    bytesRequestedAhead -= ahead.size;
    ahead.reply->disconnect(this);
    currentReply = ahead.reply;
    currentRequestResent = ahead.resent;
    received = ahead.received;
    finished = ahead.finished;
    releaseIdleDownloadManagers();
    return true;
}

// The current reply, sent ahead, has been connected to the handlers of a current reply: what it
// received before goes through them now, its end on the next pass of the event loop (never
// from here, so that a run of files that all arrived ahead does not nest one file's end in the
// previous one's).
void UpdaterService::catchUpCurrentReply(qint64 received, bool finished)
{
    QNetworkReply *reply = currentReply;
    updateDownloadProgress(received, -1);
    if (!checkRunning || currentReply != reply)
        return;
    writeDownloadedData();
    if (!finished || !checkRunning || currentReply != reply)
        return;
    QTimer::singleShot(0, this, [this, reply] {
        if (currentReply == reply)
            finishDownload();
    });
}

void UpdaterService::connectAheadReply(QNetworkReply *reply)
{
    connect(reply, &QIODevice::readyRead, this, [this, reply] { handleAheadData(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this, reply](qint64 received, qint64) { handleAheadProgress(reply, received); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleAheadFinished(reply); });
    connect(reply, &QNetworkReply::metaDataChanged, this,
        [this, reply] { resendDroppedRequests(reply); });
}

void UpdaterService::watchDownloadRequest(QNetworkReply *reply)
{
    reply->setProperty(requestNumberProperty, ++downloadRequestCount);
    // The reply's own connection: it holds whichever handlers the service gives it.
    connect(reply, &QNetworkReply::requestSent, reply,
        [reply] { reply->setProperty(requestOnWireProperty, true); });
}

bool UpdaterService::lostRequest(const QNetworkReply *reply)
{
    return !reply->property(requestOnWireProperty).toBool() && !reply->isFinished()
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

void UpdaterService::resendDroppedRequests(const QNetworkReply *answered)
{
    if (!answered->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return;
    const quint64 number = answered->property(requestNumberProperty).toULongLong();
    const auto dropped = [&](const QNetworkReply *reply) {
        return reply != answered && reply->manager() == answered->manager()
            && reply->request().attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool()
            && reply->property(requestNumberProperty).toULongLong() < number && lostRequest(reply);
    };
    QList<QNetworkReply *> lost;
    for (const RequestAhead &ahead : std::as_const(requestsAhead)) {
        if (dropped(ahead.reply))
            lost.append(ahead.reply);
    }
    if (currentReply && dropped(currentReply))
        lost.append(currentReply);
    for (QNetworkReply *reply : std::as_const(lost))
        resendLostRequest(reply);
}

// The current request was lost with every request after it, or is merely slow to go out: in
// both cases nothing is lost by sending them again on a new connection. Once per file, so that
// a connection that is slow to open is not opened anew again and again.
void UpdaterService::watchCurrentRequestOnWire()
{
    QTimer::singleShot(requestOnWireWaitMs, currentReply, [this, reply = currentReply] {
        if (!checkRunning || reply != currentReply || !lostRequest(reply))
            return;
        currentRequestWaitedLong = true;
        QNetworkAccessManager *old = reply->manager();
        retireDownloadManager(old);
        QList<QNetworkReply *> lost {reply};
        for (const RequestAhead &ahead : std::as_const(requestsAhead)) {
            if (ahead.reply->manager() == old && lostRequest(ahead.reply))
                lost.append(ahead.reply);
        }
        for (QNetworkReply *lostReply : std::as_const(lost))
            resendLostRequest(lostReply);
    });
}

// A request that Qt lost was never refused: it is sent again without using up the file's one
// resend of a refused request.
void UpdaterService::resendLostRequest(QNetworkReply *reply)
{
    if (reply == currentReply) {
        resendCurrentReply(false);
        return;
    }
    for (qsizetype i = 0; i < requestsAhead.size(); ++i) {
        if (requestsAhead.at(i).reply == reply) {
            resendAhead(i, false);
            return;
        }
    }
}

// The body of an answer other than 200 is never the file: dropped as it arrives, so that an
// error page cannot fill the memory while it waits for its turn.
void UpdaterService::handleAheadData(QNetworkReply *reply)
{
    if (!carriesFileBody(reply))
        reply->skip(reply->bytesAvailable());
}

void UpdaterService::handleAheadProgress(QNetworkReply *reply, qint64 bytesReceived)
{
    const auto ahead = std::find_if(requestsAhead.begin(), requestsAhead.end(),
        [reply](const RequestAhead &r) { return r.reply == reply; });
    if (ahead == requestsAhead.end())
        return;
    ahead->received = std::max<qint64>(bytesReceived, 0);
    // Its turn reports it with the count received (updateDownloadProgress); the rest of such a
    // body is not waited for.
    if (ahead->received > ahead->size && carriesFileBody(reply))
        reply->abort();
}

void UpdaterService::handleAheadFinished(QNetworkReply *reply)
{
    const qsizetype index = std::find_if(requestsAhead.cbegin(), requestsAhead.cend(),
                                [reply](const RequestAhead &r) { return r.reply == reply; })
        - requestsAhead.cbegin();
    if (index == requestsAhead.size())
        return;
    if (requestsAhead.at(index).resent || !wasRefusedUnanswered(reply)) {
        requestsAhead[index].finished = true;
        return;
    }
    leaveConnection(reply);
    resendAhead(index, true);
}

bool UpdaterService::resendRefusedCurrentReply()
{
    if (downloadAheadLimit <= 0 || currentRequestResent || !wasRefusedUnanswered(currentReply))
        return false;
    leaveConnection(currentReply);
    resendCurrentReply(true);
    return true;
}

// `refused` was refused unanswered by a connection that is going away, which refuses every new
// request until it has closed: the first refusal from the manager in use moves every later
// request to a new manager, whose first request opens a new connection. Qt 6.4 besides neither
// sends nor fails a request that was still waiting on that connection when it went away, so
// every request of the old manager without any answer yet goes to the new one as well (the one
// time its file's request is sent again).
void UpdaterService::leaveConnection(QNetworkReply *refused)
{
    QNetworkAccessManager *old = refused->manager();
    if (!retireDownloadManager(old))
        return;
    const auto unanswered = [&](QNetworkReply *reply, qint64 received) {
        return reply != refused && reply->manager() == old && received == 0 && !reply->isFinished()
            && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    };
    for (qsizetype i = 0; i < requestsAhead.size(); ++i) {
        const RequestAhead &ahead = requestsAhead.at(i);
        if (!ahead.resent && unanswered(ahead.reply, ahead.received))
            resendAhead(i, true);
    }
    if (currentReply && !currentRequestResent && unanswered(currentReply, currentReceivedBytes))
        resendCurrentReply(true);
}

bool UpdaterService::retireDownloadManager(QNetworkAccessManager *manager)
{
    if (manager != downloadManager)
        return false;
    if (downloadManager != &networkManager)
        retiredDownloadManagers.append(downloadManager);
    downloadManager = new QNetworkAccessManager(this);
    return true;
}

void UpdaterService::resendAhead(qsizetype index, bool refused)
{
    RequestAhead &ahead = requestsAhead[index];
    giveUpReply(ahead.reply);
    QUrl address;
    downloadAddress(downloadQueue.at(index).path, address);
    ahead.reply = sendDownloadRequest(address, ahead.size, true);
    ahead.received = 0;
    ahead.finished = false;
    ahead.resent = ahead.resent || refused;
    connectAheadReply(ahead.reply);
}

void UpdaterService::resendCurrentReply(bool refused)
{
    giveUpReply(currentReply);
    QUrl address;
    downloadAddress(currentFilePath, address);
    currentReply = sendDownloadRequest(
        address, currentFileSize, currentFileSize <= downloadAheadBudgetBytes);
    currentRequestResent = currentRequestResent || refused;
    currentReceivedBytes = 0;
    connectCurrentReply();
    if (!currentRequestWaitedLong)
        watchCurrentRequestOnWire();
}

// Nothing of `reply` reaches the service any more; it goes on the next pass of the event loop.
void UpdaterService::giveUpReply(QNetworkReply *reply)
{
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void UpdaterService::releaseRequestsAhead()
{
    for (const RequestAhead &ahead : std::as_const(requestsAhead))
        giveUpReply(ahead.reply);
    requestsAhead.clear();
    bytesRequestedAhead = 0;
    releaseIdleDownloadManagers();
}

// A retired manager goes once no reply of its own is held; the replies it still owns have been
// given up and go with it.
void UpdaterService::releaseIdleDownloadManagers()
{
    for (qsizetype i = retiredDownloadManagers.size() - 1; i >= 0; --i) {
        QNetworkAccessManager *manager = retiredDownloadManagers.at(i);
        const bool held = (currentReply && currentReply->manager() == manager)
            || std::any_of(requestsAhead.cbegin(), requestsAhead.cend(),
                [manager](const RequestAhead &r) { return r.reply->manager() == manager; });
        if (!held) {
            manager->deleteLater();
            retiredDownloadManagers.removeAt(i);
        }
    }
}
