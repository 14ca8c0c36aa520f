/*
 * Turns a publish folder and a client folder into a lookup table from request path to local file,
 * and keeps that table current. Each call of current() compares a cheap stamp of the two published
 * files with the stamp of the last good load, and only a difference leads to load(). That method
 * fills a separate object, which replaces the held release once it is complete, so a failed load
 * leaves the old one untouched. checkClientFiles() compares the held release with the disk and
 * therefore reports nothing before a first successful load.
 */
#include "publishedrelease.h"

#include "envelope.h"
#include "manifestformat.h"
#include "manifestrules.h"
#include "protocol.h"
#include "refusals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>

namespace {
const QString manifestName = Protocol::manifestFileName;
const QString versionName = Protocol::versionFileName;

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
        // The metadata change time helps to notice a replacement that has the same size and a
        // preserved modification time.
        text += QStringLiteral("%1/%2/%3;")
                    .arg(info.size())
                    .arg(info.lastModified().toMSecsSinceEpoch())
                    .arg(info.metadataChangeTime().toMSecsSinceEpoch());
    }
    return text;
}

const PublishedRelease *ReleaseStore::current(QString &error)
{
    // Taken before the files are read: if the publisher writes during the load, the stored stamp
    // is already out of date and the next call loads again.
    const QString now = stamp();
    if (loaded && now == loadedStamp)
        return &release;
    PublishedRelease fresh;
    // The stored stamp is not updated on failure, so the next call tries again. With an earlier
    // release held, the result is not null although the reason is in error.
    if (!load(fresh, error))
        return loaded ? &release : nullptr;
    for (const QString &line : std::as_const(fresh.refusedEntries))
        std::fprintf(stderr, "zarvenor-devserver: warning: %s\n", qPrintable(line));
    std::fflush(stderr);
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
    // The signatures are the launcher's to verify.
    Protocol::EnvelopeRefusal refusal;
    // Remembered separately so that the message names the right file: the version envelope is read
    // only after the manifest succeeded, so refusal describes whichever of the two failed.
    const bool manifestRead
        = Protocol::readUnverifiedPayload(fresh.manifestEnvelope, manifest, refusal);
    if (!manifestRead
        || !Protocol::readUnverifiedPayload(fresh.versionEnvelope, version, refusal)) {
        error = QStringLiteral("%1 holds no release written by zarvenor-publish: %2: %3 (rule %4)")
                    .arg(publishDirectory, manifestRead ? versionName : manifestName,
                        refusal.detail, Protocol::codeName(refusal.code));
        return false;
    }
    fresh.clientVersion = version.value(Protocol::Member::clientVersion).toString();

    // The launcher resolves each file path against the base URL: the path of the base URL up
    // to its last '/', then the file path.
    const QUrl baseUrl(manifest.value(Protocol::Member::baseUrl).toString(), QUrl::TolerantMode);
    const QString basePath = baseUrl.path(QUrl::FullyDecoded);
    // A base path of /files/v1 gives /files/, while /files/v1/ stays whole. Without any slash,
    // lastIndexOf gives -1 and the result is empty.
    fresh.downloadPath = basePath.left(basePath.lastIndexOf(QLatin1Char('/')) + 1);

    const QDir client(clientDirectory);
    const QJsonArray files = manifest.value(Protocol::Member::files).toArray();
    fresh.files.reserve(files.size());
    // A refused entry is noted and skipped, and the rest of the release still loads. The index in
    // the messages counts from 0.
    for (qsizetype index = 0; index < files.size(); ++index) {
        // An entry or a path the launcher would refuse is not served: it could name a file
        // outside the client folder.
        Protocol::ManifestFile file;
        if (!Protocol::readManifestEntry(files.at(index), file)) {
            fresh.refusedEntries << QStringLiteral("%1 files[%2] is no object; not served")
                                        .arg(manifestName)
                                        .arg(index);
            continue;
        }
        Protocol::PathRefusal pathRefusal;
        if (!ManifestRules::checkManifestPath(file.path, clientDirectory, pathRefusal)) {
            fresh.refusedEntries << QStringLiteral(
                "%1 files[%2] %3: %4; the launcher refuses such a path (rule "
                "%5), so it is not served")
                                        .arg(manifestName, QString::number(index),
                                            Protocol::quotedText(file.path), pathRefusal.detail,
                                            Protocol::codeName(pathRefusal.code));
            continue;
        }
        // With download path /files/ and manifest path data/a.bin the key is /files/data/a.bin. If
        // two entries share a path, the later one replaces the earlier.
        fresh.files.insert(fresh.downloadPath + file.path,
            PublishedRelease::File {client.absoluteFilePath(file.path), file.path, file.size});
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
    // QHash iterates in no defined order; sorting makes the lines come out the same on each run.
    problems.sort();
    return problems;
}
