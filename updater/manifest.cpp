#include "updaterservice.h"

// Placeholder until the manifest is built.
bool UpdaterService::parseManifest(const QByteArray &, QString &error)
{
    error = QStringLiteral("Política de atualização não suportada.");
    return false;
}
