// The signed manifest: policy, download location and every file of the client, checked in one
// pass by the protocol library and stored in the service's parsed-manifest members; a refusal
// code becomes the player's sentence. Runs on the service's thread.

#include "updaterservice.h"

#include "manifestformat.h"
#include "refusals.h"

#include <QJsonObject>

#include <utility>

// Appends to the manifest file list and never empties it: every start of a check empties it
// before the first request. After a failure the download base URL, the manifest client
// version and the records appended so far stay as they were written; nothing reads them
// before the next check.
bool UpdaterService::parseManifest(const QByteArray &body, QString &error)
{
    // A shared copy: the caller's body stays as it is.
    return parseManifest(QByteArray(body), error);
}

bool UpdaterService::parseManifest(QByteArray &&body, QString &error)
{
    QJsonObject payload;
    if (!verifySignedEnvelope(std::move(body), payload, error))
        return false;

    const auto checkPath = [this](const QString &path, Protocol::PathRefusal &refusal) {
        return validateManifestPath(path, refusal);
    };
    Protocol::ManifestRefusal refusal;
    if (!Protocol::readManifest(std::move(payload), updaterApiUrl, checkPath, downloadBaseUrl,
            manifestClientVersion, manifestFiles, refusal)) {
        error = Protocol::launcherMessage(refusal);
        return false;
    }
    return true;
}
