#pragma once

#include "updaterservice.h"

#include <QJsonObject>

// White-box access to UpdaterService for tests (the service befriends this class).
//
// Each step wrapper calls the private operation of the same name on `service` with the same
// arguments and result. Each member accessor returns a reference to the private member of the
// same name, so a test can read it or assign it, e.g.
//     UpdaterServiceTestAccess::clientDirectory(service) = dir.path();
// Call from the service's thread only.
class UpdaterServiceTestAccess
{
public:
    using ManifestFile = UpdaterService::ManifestFile;

    // ---- private steps ----
    static void failCheck(UpdaterService &service, const QString &message)
    {
        service.failCheck(message);
    }
    static void completeCheck(UpdaterService &service) { service.completeCheck(); }
    static void abandonDownload(UpdaterService &service) { service.abandonDownload(); }
    static void sendUpdaterRequest(UpdaterService &service, bool requestManifest)
    {
        service.sendUpdaterRequest(requestManifest);
    }
    static void handleUpdaterReply(UpdaterService &service, QNetworkReply *reply)
    {
        service.handleUpdaterReply(reply);
    }
    static bool parseVersionAnswer(UpdaterService &service, const QByteArray &body, QString &error)
    {
        return service.parseVersionAnswer(body, error);
    }
    static bool verifySignedEnvelope(
        const UpdaterService &service, const QByteArray &body, QJsonObject &payload, QString &error)
    {
        return service.verifySignedEnvelope(body, payload, error);
    }
    static bool parseManifest(UpdaterService &service, const QByteArray &body, QString &error)
    {
        return service.parseManifest(body, error);
    }
    static bool validateManifestPath(
        const UpdaterService &service, const QString &path, QString &error)
    {
        return service.validateManifestPath(path, error);
    }
    static bool validateClientDirectory(const UpdaterService &service, QString &error)
    {
        return service.validateClientDirectory(error);
    }
    static QString readStoredClientVersion(const UpdaterService &service)
    {
        return service.readStoredClientVersion();
    }
    static bool writeUpdateState(UpdaterService &service, QString &error)
    {
        return service.writeUpdateState(error);
    }
    static void verifyLocalFiles(UpdaterService &service) { service.verifyLocalFiles(); }
    static void startDownloads(UpdaterService &service) { service.startDownloads(); }
    static void downloadNextFile(UpdaterService &service) { service.downloadNextFile(); }
    static void writeDownloadedData(UpdaterService &service) { service.writeDownloadedData(); }
    static void updateDownloadProgress(
        UpdaterService &service, qint64 bytesReceived, qint64 bytesTotal)
    {
        service.updateDownloadProgress(bytesReceived, bytesTotal);
    }
    static void finishDownload(UpdaterService &service) { service.finishDownload(); }
    static void releaseDownload(UpdaterService &service) { service.releaseDownload(); }
    static QString clientFilePath(const UpdaterService &service, const QString &path)
    {
        return service.clientFilePath(path);
    }

    // ---- private members ----
    static QNetworkAccessManager &networkManager(UpdaterService &service)
    {
        return service.networkManager;
    }
    static QUrl &updaterApiUrl(UpdaterService &service) { return service.updaterApiUrl; }
    static QUrl &downloadBaseUrl(UpdaterService &service) { return service.downloadBaseUrl; }
    static QString &clientDirectory(UpdaterService &service) { return service.clientDirectory; }
    static QString &manifestClientVersion(UpdaterService &service)
    {
        return service.manifestClientVersion;
    }
    static QList<ManifestFile> &manifestFiles(UpdaterService &service)
    {
        return service.manifestFiles;
    }
    static QList<ManifestFile> &downloadQueue(UpdaterService &service)
    {
        return service.downloadQueue;
    }
    static QNetworkReply *&currentReply(UpdaterService &service) { return service.currentReply; }
    static QSaveFile *&currentOutputFile(UpdaterService &service)
    {
        return service.currentOutputFile;
    }
    static Sha256 &downloadHash(UpdaterService &service) { return service.downloadHash; }
    static QString &currentFilePath(UpdaterService &service) { return service.currentFilePath; }
    static qint64 &currentFileSize(UpdaterService &service) { return service.currentFileSize; }
    static QByteArray &currentFileDigest(UpdaterService &service)
    {
        return service.currentFileDigest;
    }
    static qint64 &totalDownloadBytes(UpdaterService &service)
    {
        return service.totalDownloadBytes;
    }
    static qint64 &finishedDownloadBytes(UpdaterService &service)
    {
        return service.finishedDownloadBytes;
    }
    static qint64 &currentReceivedBytes(UpdaterService &service)
    {
        return service.currentReceivedBytes;
    }
    static int &updatedFileCount(UpdaterService &service) { return service.updatedFileCount; }
    static bool &checkRunning(UpdaterService &service) { return service.checkRunning; }
    static bool &apiOnlyCheck(UpdaterService &service) { return service.apiOnlyCheck; }
    static qint32 &manifestRequested(UpdaterService &service) { return service.manifestRequested; }

    // ---- conveniences ----
    // Points the service at another client directory (absolute, clean path expected).
    static void setClientDirectory(UpdaterService &service, const QString &directory)
    {
        service.clientDirectory = directory;
    }
    static void setManifestClientVersion(UpdaterService &service, const QString &version)
    {
        service.manifestClientVersion = version;
    }
};
