#include "updaterservice.h"

#include <QJsonObject>

// Placeholder until the signed envelope is built.
bool UpdaterService::verifySignedEnvelope(const QByteArray &, QJsonObject &, QString &error) const
{
    error = QStringLiteral("A API retornou um envelope JSON inválido.");
    return false;
}
