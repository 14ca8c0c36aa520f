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

    // ---- private members ----
    static QNetworkAccessManager &networkManager(UpdaterService &service)
    {
        return service.networkManager;
    }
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
    static bool &checkRunning(UpdaterService &service) { return service.checkRunning; }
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
