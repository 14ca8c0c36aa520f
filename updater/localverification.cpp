#include "updaterservice.h"

#include <QDir>
#include <QFileInfo>

bool UpdaterService::isInstallationPresent() const
{
    const QDir dir(clientDirectory);
    return QFileInfo(dir.absoluteFilePath(QStringLiteral("cliente.exe"))).isFile()
        && QFileInfo(dir.absoluteFilePath(QStringLiteral("data"))).isDir()
        && QFileInfo(dir.absoluteFilePath(QStringLiteral("modules"))).isDir()
        && QFileInfo(dir.absoluteFilePath(QStringLiteral("mods"))).isDir();
}

// Placeholder until local verification is built.
void UpdaterService::verifyLocalFiles()
{
    failCheck(QStringLiteral("A verificação local dos arquivos ainda não está disponível."));
}

QByteArray hashLocalFile(const QString &, const std::function<bool(qint64)> &)
{
    return QByteArray();
}
