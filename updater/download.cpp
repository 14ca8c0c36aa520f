#include "updaterservice.h"

#include <QDir>

// Placeholder until download and apply is built.
void UpdaterService::startDownloads() { downloadNextFile(); }
void UpdaterService::downloadNextFile() { failCheck(QStringLiteral("Download indisponível.")); }
void UpdaterService::writeDownloadedData() {}
void UpdaterService::updateDownloadProgress(qint64, qint64) {}
void UpdaterService::finishDownload() {}
void UpdaterService::releaseDownload() {}

QString UpdaterService::clientFilePath(const QString &path) const
{
    return QDir(clientDirectory).absoluteFilePath(QDir::toNativeSeparators(path));
}
