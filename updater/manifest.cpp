// The signed manifest: policy, download location and every file of the client, checked in one
// pass and stored in the service's parsed-manifest members. Runs on the service's thread.

#include "updaterservice.h"

#include "manifestrules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariant>

#include <algorithm>

namespace {
QString invalidFileMessage()
{
    return QStringLiteral("Arquivo inválido no manifesto.");
}

// The digest pattern "^[0-9a-f]{64}$" on lower-cased Latin-1 bytes, tested byte by byte: it
// runs once per entry, where a regular expression match and the string it needs cost more
// than the rest of the entry.
bool isLowerCaseDigest(const QByteArray &digest)
{
    if (digest.size() != 64)
        return false;
    return std::all_of(digest.cbegin(), digest.cend(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
} // namespace

// Appends to the manifest file list and never empties it: every start of a check empties it
// before the first request. After a failure the download base URL, the manifest client
// version and the records appended so far stay as they were written; nothing reads them
// before the next check.
bool UpdaterService::parseManifest(const QByteArray &body, QString &error)
{
    QJsonObject payload;
    if (!verifySignedEnvelope(body, payload, error))
        return false;

    const QString responseType = payload.value(QLatin1String("responseType")).toString();
    const QString clientVersion = payload.value(QLatin1String("clientVersion")).toString();

    if (payload.value(QLatin1String("apiVersion")).toInt() != 2
        || !(responseType.isEmpty() || responseType == QLatin1String("manifest"))
        || !ManifestRules::isValidClientVersion(clientVersion)
        || payload.value(QLatin1String("hashAlgorithm")).toString() != QLatin1String("SHA-256")
        || !payload.value(QLatin1String("keepUnknownFiles")).toBool(false)) {
        error = QStringLiteral("Política de atualização não suportada.");
        return false;
    }

    downloadBaseUrl = QUrl(payload.value(QLatin1String("baseUrl")).toString(), QUrl::TolerantMode);
    if (!ManifestRules::isAllowedDownloadBaseUrl(downloadBaseUrl, updaterApiUrl)) {
        error = QStringLiteral("A URL de download assinada não é permitida.");
        return false;
    }

    manifestClientVersion = clientVersion;

    const QJsonArray files = payload.value(QLatin1String("files")).toArray();
    if (files.isEmpty() || files.size() > ManifestRules::maxFileCount) {
        error = QStringLiteral("Quantidade de arquivos no manifesto é inválida.");
        return false;
    }

    manifestFiles.reserve(manifestFiles.size() + files.size());
    QSet<QString> seenPaths;
    seenPaths.reserve(files.size());

    for (const QJsonValue &entry : files) {
        if (!entry.isObject()) {
            error = QStringLiteral("Entrada inválida no manifesto.");
            return false;
        }
        const QJsonObject file = entry.toObject();
        const QString path = file.value(QLatin1String("path")).toString();
        const qint64 size = file.value(QLatin1String("size")).toVariant().toLongLong();
        const QByteArray digest
            = file.value(QLatin1String("sha256")).toString().toLatin1().toLower();

        if (!validateManifestPath(path, error))
            return false;
        if (quint64(size) > quint64(ManifestRules::maxFileSize) || !isLowerCaseDigest(digest)) {
            error = invalidFileMessage();
            return false;
        }
        // One hash lookup: the insertion finds an earlier entry of the same text.
        const qsizetype seenBefore = seenPaths.size();
        seenPaths.insert(path);
        if (seenPaths.size() == seenBefore) {
            error = invalidFileMessage();
            return false;
        }
        manifestFiles.append(ManifestFile {path, size, digest});
    }
    return true;
}
