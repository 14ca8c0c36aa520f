#include "updaterservice.h"

#include <QNetworkReply>

// Placeholder until the updater API exchange is built.
void UpdaterService::sendUpdaterRequest(bool requestManifest)
{
    manifestRequested = requestManifest ? 1 : 0;
    failCheck(QStringLiteral("A API de atualização retornou uma resposta sem status HTTP válido."));
}

void UpdaterService::handleUpdaterReply(QNetworkReply *reply)
{
    reply->deleteLater();
}

bool UpdaterService::parseVersionAnswer(const QByteArray &, QString &error)
{
    error = QStringLiteral("A resposta rápida de versão é inválida.");
    return false;
}
