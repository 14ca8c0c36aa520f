#pragma once

#include "refusals.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// The manifest: the signed description of one client version (policy, download location and
// every file with its size and SHA-256 digest), read as the launcher reads it and written as
// the publisher writes it. Every function is reentrant.
namespace Protocol {

// One file of the client as the manifest describes it.
struct ManifestFile
{
    QString path; // relative to the client directory, exactly as the manifest writes it
    qint64 size = 0; // bytes, 0 to 20 GiB
    QByteArray sha256; // 64 lower-case hexadecimal characters
};

// The path rule for one entry: true to accept; on false `refusal` says which rule.
using PathCheck = std::function<bool(const QString &path, PathRefusal &refusal)>;

// Judges a verified manifest payload and stores it, in this order; the first failure ends it
// with its code and detail in `refusal`:
//  1. policy: "apiVersion" read as an integer is apiVersion, "responseType" empty or
//     "manifest", "clientVersion" matches the version pattern, "hashAlgorithm" is "SHA-256"
//     and "keepUnknownFiles" is true (ApiVersion ... KeepUnknownFiles);
//  2. "baseUrl", parsed in tolerant mode, is stored in `baseUrl` at once and must be allowed
//     for `updaterApiUrl` (BaseUrl, with the address rule in urlCode);
//  3. "clientVersion" is stored in `clientVersion`;
//  4. "files" holds 1 to maxFileCount elements (FileCount);
//  5. each element in order: an object (EntryNotObject); its path passes `checkPath`
//     (EntryPath, with its rule in pathCode); its size is 0 to maxFileSize (EntrySize), its
//     digest 64 hexadecimal digits in either case (EntryDigest) and its path text not that of
//     an earlier entry (EntryDuplicate); then its record, digest lower-cased, is appended to
//     `files`. An entry's refusal gives its index in "files".
// Only appends to `files`. After a failure the outputs keep what was written so far. The
// payload is consumed: each entry's object is freed as soon as its record exists.
bool readManifest(QJsonObject &&payload, const QUrl &updaterApiUrl, const PathCheck &checkPath,
    QUrl &baseUrl, QString &clientVersion, QList<ManifestFile> &files, ManifestRefusal &refusal);

// One element of "files" read by type: "path" as a string, "size" through Qt's JSON-to-variant
// conversion as a 64-bit integer (a string of digits gives its number, a missing member 0),
// "sha256" as Latin-1 bytes with the ASCII letters lower-cased. False when it is no object.
bool readManifestEntry(const QJsonValue &entry, ManifestFile &file);

// The "files" array: [{"path":..,"sha256":..,"size":..}, ...] in list order.
QJsonArray manifestFilesJson(const QList<ManifestFile> &files);

// {"apiVersion":2,"baseUrl":..,"clientVersion":..,"files":[..],"hashAlgorithm":"SHA-256",
//  "keepUnknownFiles":true,"responseType":"manifest"}.
QJsonObject manifestObject(
    const QString &clientVersion, const QString &baseUrl, const QList<ManifestFile> &files);

// manifestObject() as compact JSON: the bytes the publisher signs.
QByteArray writeManifest(
    const QString &clientVersion, const QString &baseUrl, const QList<ManifestFile> &files);

} // namespace Protocol
