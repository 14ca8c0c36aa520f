// The signed envelope of the updater API's replies, opened and verified by the protocol library
// against the compiled-in public key; its refusal code becomes the player's sentence.

#include "updaterservice.h"

#include "envelope.h"

#include <QJsonObject>

#include <utility>

bool UpdaterService::verifySignedEnvelope(
    const QByteArray &body, QJsonObject &payload, QString &error) const
{
    // A shared copy: the caller's body stays as it is.
    return verifySignedEnvelope(QByteArray(body), payload, error);
}

bool UpdaterService::verifySignedEnvelope(
    QByteArray &&body, QJsonObject &payload, QString &error) const
{
    Protocol::EnvelopeRefusal refusal;
    if (!Protocol::verifyEnvelope(std::move(body),
            QStringLiteral(":/assets/security/launcher-public.pem"), payload, refusal)) {
        error = Protocol::launcherMessage(refusal.code);
        return false;
    }
    return true;
}
