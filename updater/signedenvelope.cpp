// The signed envelope of the updater API's replies, opened and verified by the protocol library
// against the compiled-in public key.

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
    return Protocol::verifyEnvelope(
        std::move(body), QStringLiteral(":/assets/security/launcher-public.pem"), payload, error);
}
