// The rules that keep the service's writes inside the client directory: the manifest path
// rules (one call per manifest entry, string work only) and the installation-folder rules
// (once per check, on the file system). Both run on the service's thread and keep no state.

#include "updaterservice.h"

#include "clientlayout.h"
#include "manifestrules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

bool UpdaterService::validateManifestPath(const QString &path, QString &error) const
{
    Protocol::PathRefusal refusal;
    if (!validateManifestPath(path, refusal)) {
        error = Protocol::launcherMessage(refusal.code);
        return false;
    }
    return true;
}

bool UpdaterService::validateManifestPath(const QString &path, Protocol::PathRefusal &refusal) const
{
    return ManifestRules::checkManifestPath(path, clientDirectory, refusal);
}

bool UpdaterService::validateClientDirectory(QString &error) const
{
    QDir dir(clientDirectory);
    if (!dir.exists() || !QFileInfo(dir.absolutePath()).isDir()) {
        error = QStringLiteral("A pasta de instalação do cliente não foi encontrada.");
        return false;
    }

    // The client directory and its five nearest ancestors.
    constexpr int searchDepth = 6;
    for (int level = 0; level < searchDepth; ++level) {
        using namespace Protocol::ClientLayout;
        if (dir.dirName().compare(sourceTreeFolder, Qt::CaseInsensitive) == 0
            || std::any_of(sourceTreeMarkers.cbegin(), sourceTreeMarkers.cend(),
                [&](QLatin1String marker) { return dir.exists(marker); })) {
            error = QStringLiteral("Atualização bloqueada dentro da pasta de código-fonte.");
            return false;
        }
        if (level + 1 < searchDepth && !dir.cdUp())
            return true;
    }
    return true;
}
