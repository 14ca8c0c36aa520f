#include "updaterservice.h"

#include <QDir>
#include <QFileInfo>

// Placeholder until the path rules are built.
bool UpdaterService::validateManifestPath(const QString &, QString &error) const
{
    error = QStringLiteral("O manifesto contém um caminho inseguro.");
    return false;
}

bool UpdaterService::validateClientDirectory(QString &error) const
{
    const QDir dir(clientDirectory);
    if (!dir.exists() || !QFileInfo(dir.absolutePath()).isDir()) {
        error = QStringLiteral("A pasta de instalação do cliente não foi encontrada.");
        return false;
    }
    return true;
}
