#include "publishedrelease.h"

#include "manifestrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
const QString manifestName = QStringLiteral("manifest.json");
const QString versionName = QStringLiteral("version.json");

bool readWhole(const QString &path, QByteArray &data, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    data = file.readAll();
    return true;
}

// The payload object of a signed envelope. The signature is the launcher's to verify.
bool payloadOf(const QByteArray &envelope, QJsonObject &payload)
{
    const QJsonObject outer = QJsonDocument::fromJson(envelope).object();
    const QByteArray bytes
        = QByteArray::fromBase64(outer.value(QLatin1String("signedPayload")).toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    const QJsonDocument inner = QJsonDocument::fromJson(bytes);
    if (!inner.isObject())
        return false;
    payload = inner.object();
    return true;
}
} // namespace

ReleaseStore::ReleaseStore(const QString &publishDirectory, const QString &clientDirectory) :
    publishDirectory(QDir(publishDirectory).absolutePath()),
    clientDirectory(QDir(clientDirectory).absolutePath())
{
}

QString ReleaseStore::stamp() const
{
    QString text;
    for (const QString &name : {manifestName, versionName}) {
        const QFileInfo info(QDir(publishDirectory).filePath(name));
        text += QStringLiteral("%1/%2/%3;")
                    .arg(info.size())
                    .arg(info.lastModified().toMSecsSinceEpoch())
                    .arg(info.metadataChangeTime().toMSecsSinceEpoch());
    }
    return text;
}

const PublishedRelease *ReleaseStore::current(QString &error)
{
    const QString now = stamp();
    if (loaded && now == loadedStamp)
        return &release;
    PublishedRelease fresh;
    if (!load(fresh, error))
        return loaded ? &release : nullptr;
    release = std::move(fresh);
    loaded = true;
    loadedStamp = now;
    return &release;
}

bool ReleaseStore::load(PublishedRelease &fresh, QString &error) const
{
    const QDir publish(publishDirectory);
    if (!readWhole(publish.filePath(manifestName), fresh.manifestEnvelope, error)
        || !readWhole(publish.filePath(versionName), fresh.versionEnvelope, error))
        return false;

    QJsonObject manifest;
    QJsonObject version;
    if (!payloadOf(fresh.manifestEnvelope, manifest)
        || !payloadOf(fresh.versionEnvelope, version)) {
        error = QStringLiteral("%1 holds no release written by zarvenor-publish")
                    .arg(publishDirectory);
        return false;
    }
    fresh.clientVersion = version.value(QLatin1String("clientVersion")).toString();

    // The launcher resolves each file path against the base URL: the path of the base URL up
    // to its last '/', then the file path.
    const QUrl baseUrl(manifest.value(QLatin1String("baseUrl")).toString(), QUrl::TolerantMode);
    const QString basePath = baseUrl.path(QUrl::FullyDecoded);
    fresh.downloadPath = basePath.left(basePath.lastIndexOf(QLatin1Char('/')) + 1);

    const QDir client(clientDirectory);
    const QJsonArray files = manifest.value(QLatin1String("files")).toArray();
    fresh.files.reserve(files.size());
    for (const QJsonValue &entry : files) {
        const QJsonObject file = entry.toObject();
        const QString path = file.value(QLatin1String("path")).toString();
        // A path the launcher would refuse is not served: it could name a file outside the
        // client folder.
        QString refusal;
        if (!ManifestRules::checkManifestPath(path, clientDirectory, refusal))
            continue;
        fresh.files.insert(fresh.downloadPath + path,
            PublishedRelease::File {client.absoluteFilePath(path),
                file.value(QLatin1String("size")).toVariant().toLongLong()});
    }
    return true;
}

QStringList ReleaseStore::checkClientFiles() const
{
    QStringList problems;
    for (auto it = release.files.cbegin(); it != release.files.cend(); ++it) {
        const QFileInfo info(it->localPath);
        if (!info.isFile())
            problems << QStringLiteral("listed but missing: %1").arg(it->localPath);
        else if (info.size() != it->size)
            problems << QStringLiteral("%1 bytes, the manifest lists %2: %3")
                            .arg(info.size())
                            .arg(it->size)
                            .arg(it->localPath);
    }
    problems.sort();
    return problems;
}
