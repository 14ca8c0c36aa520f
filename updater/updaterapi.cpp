// The exchange with the updater API: the "version" and "manifest" requests, the judgement of
// each reply, the version answer and the fast path. Runs on the service's thread.

#include "updaterservice.h"

#include "protocol.h"
#include "refusals.h"
#include "requests.h"
#include "transferfailure.h"
#include "versionanswer.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {
constexpr int transferTimeoutMs = 60000;
// Largest reply body that is examined (25 MiB). A reply that grows beyond it is aborted while
// it arrives, so an endless or huge reply cannot fill the memory.
constexpr qint64 maximumReplyBodySize = Protocol::maxEnvelopeSize;
} // namespace

void UpdaterService::sendUpdaterRequest(bool requestManifest)
{
    manifestRequested = requestManifest ? 1 : 0;

    QNetworkRequest request = updaterRequest(updaterApiUrl, transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    const QByteArray data
        = Protocol::updaterRequestBody(requestManifest, QCoreApplication::applicationVersion());

    QNetworkReply *reply = networkManager.post(request, data);
    updaterReplyBody.clear();
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleUpdaterReply(reply); });
    // The body is gathered as it arrives, into one array sized by Content-Length where the
    // server gives it: the network's pieces are released at once instead of all being held
    // until the end and then copied. Past the bound the reply is dropped unseen and the check
    // fails at once.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const qint64 available = reply->bytesAvailable();
        if (updaterReplyBody.size() + available <= maximumReplyBodySize) {
            if (updaterReplyBody.isEmpty()) {
                const qint64 announced
                    = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                if (announced > 0 && announced <= maximumReplyBodySize)
                    updaterReplyBody.reserve(announced);
            }
            const qsizetype before = updaterReplyBody.size();
            updaterReplyBody.resize(before + available);
            const qint64 count = reply->read(updaterReplyBody.data() + before, available);
            updaterReplyBody.resize(before + std::max<qint64>(count, 0));
            return;
        }
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        updaterReplyBody = QByteArray();
        failCheck(Protocol::replySizeMessage());
    });
}

void UpdaterService::handleUpdaterReply(QNetworkReply *reply)
{
    const auto releaseReply = qScopeGuard([reply] { reply->deleteLater(); });

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray body = std::exchange(updaterReplyBody, QByteArray());
    body += reply->readAll();

    if (status != 0 && status != 200) {
        failCheck(Protocol::httpStatusMessage(status, body));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        failCheck(Protocol::networkErrorMessage(transferFailureText(*reply)));
        return;
    }
    if (status == 0) {
        failCheck(Protocol::noHttpStatusMessage());
        return;
    }
    if (body.isEmpty() || body.size() > maximumReplyBodySize) {
        failCheck(Protocol::replySizeMessage());
        return;
    }

    QString error;
    // The manifest parse takes the body over: it is released as soon as it has been parsed.
    if (manifestRequested == 1) {
        if (!parseManifest(std::move(body), error)) {
            failCheck(error);
            return;
        }
    } else if (parseVersionAnswer(body, error)) {
        if (readStoredClientVersion() == manifestClientVersion && isInstallationPresent()) {
            // The record already holds this version: writing it again would change nothing,
            // and would make a current game in a folder the player cannot write unplayable.
            reportCompletion();
        } else {
            emit statusChanged(QStringLiteral("PREPARANDO ATUALIZAÇÃO..."),
                QStringLiteral("Baixando o manifesto completo da nova versão."));
            sendUpdaterRequest(true);
        }
        return;
    } else {
        // A server may answer a "version" request with the full manifest.
        QString manifestError;
        if (!parseManifest(std::move(body), manifestError)) {
            failCheck(error);
            return;
        }
    }

    if (apiOnlyCheck) {
        checkRunning = false;
        emit updateCompleted(manifestClientVersion, 0);
    } else {
        verifyLocalFiles();
    }
}

bool UpdaterService::parseVersionAnswer(const QByteArray &body, QString &error)
{
    QJsonObject payload;
    if (!verifySignedEnvelope(body, payload, error))
        return false;

    Protocol::VersionAnswerRefusal refusal;
    if (!Protocol::readVersionAnswer(payload, manifestClientVersion, refusal)) {
        error = Protocol::launcherMessage(refusal.code);
        return false;
    }
    return true;
}
