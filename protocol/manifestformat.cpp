// The manifest, read and written. The reader runs once per entry for up to 100000 entries: one
// pass, one hash lookup per path, no regular expression per entry.

#include "manifestformat.h"

#include "envelope.h"
#include "manifestrules.h"
#include "protocol.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonValue>
#include <QSet>
#include <QVariant>

#include <utility>

namespace {

// The digest pattern "^[0-9a-f]{64}$" on lower-cased Latin-1 bytes, tested byte by byte: it
// runs once per entry, where a regular expression match and the string it needs cost more
// than the rest of the entry. Every byte is tested without a branch on its class: digits and
// letters alternate at random in a digest, and a branch per byte would mostly be mispredicted.
bool isLowerCaseDigest(const QByteArray &digest)
{
    if (digest.size() != 64)
        return false;
    bool valid = true;
    for (const char c : digest) {
        const unsigned char u = static_cast<unsigned char>(c);
        valid &= (unsigned(u - '0') <= 9) | (unsigned(u - 'a') <= 5);
    }
    return valid;
}

// text.toLatin1().toLower() in one pass and one allocation: each character beyond Latin-1
// becomes '?', and only the ASCII letters are lower-cased, as QByteArray::toLower does.
QByteArray lowerCaseLatin1(const QString &text)
{
    if (text.isNull())
        return QByteArray();
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = u > 0xff ? '?' : (u >= u'A' && u <= u'Z') ? char(u + (u'a' - u'A')) : char(u);
    }
    return bytes;
}

// A path text already read, with its hash: the set compares the stored hashes first and reads
// the characters of an earlier path only when they are equal, so that each of up to 100000
// insertions does not fetch earlier paths from memory. The text is a view of the record's
// path, which outlives the set.
struct SeenPath
{
    size_t hash;
    QStringView text;

    friend bool operator==(const SeenPath &a, const SeenPath &b) noexcept
    {
        return a.hash == b.hash && a.text == b.text;
    }
    friend size_t qHash(const SeenPath &path, size_t = 0) noexcept { return path.hash; }
};
} // namespace

namespace Protocol {

bool readManifest(QJsonObject &&payload, const QUrl &updaterApiUrl, const PathCheck &checkPath,
    QUrl &baseUrl, QString &clientVersion, QList<ManifestFile> &files, ManifestRefusal &refusal)
{
    const QString responseType = payload.value(Member::responseType).toString();
    const QString version = payload.value(Member::clientVersion).toString();

    const auto refuse = [&refusal](ManifestCode code, const QString &detail) {
        refusal.code = code;
        refusal.detail = detail;
        return false;
    };
    const auto member = [&payload](QLatin1String name) {
        return QStringLiteral("manifest member \"%1\" is %2")
            .arg(name, jsonValueText(payload.value(name)));
    };
    if (payload.value(Member::apiVersion).toInt() != apiVersion)
        return refuse(ManifestCode::ApiVersion,
            member(Member::apiVersion) + QStringLiteral(", not the number %1").arg(apiVersion));
    if (!(responseType.isEmpty() || responseType == manifestResponse))
        return refuse(ManifestCode::ResponseType,
            member(Member::responseType)
                + QStringLiteral(", neither missing nor \"%1\"").arg(manifestResponse));
    if (!ManifestRules::isValidClientVersion(version))
        return refuse(ManifestCode::ClientVersion,
            member(Member::clientVersion)
                + QStringLiteral(", which does not match the version pattern %1")
                      .arg(ManifestRules::versionPattern()));
    if (payload.value(Member::hashAlgorithm).toString() != hashAlgorithm)
        return refuse(ManifestCode::HashAlgorithm,
            member(Member::hashAlgorithm) + QStringLiteral(", not \"%1\"").arg(hashAlgorithm));
    if (!payload.value(Member::keepUnknownFiles).toBool(false))
        return refuse(ManifestCode::KeepUnknownFiles,
            member(Member::keepUnknownFiles) + QStringLiteral(", not true"));

    baseUrl = QUrl(payload.value(Member::baseUrl).toString(), QUrl::TolerantMode);
    UrlRefusal urlRefusal;
    if (!ManifestRules::checkDownloadBaseUrl(baseUrl, updaterApiUrl, urlRefusal)) {
        refusal.urlCode = urlRefusal.code;
        return refuse(ManifestCode::BaseUrl,
            QStringLiteral("manifest member \"baseUrl\": %1").arg(urlRefusal.detail));
    }

    clientVersion = version;

    // Taken out of the payload, so that (when nothing else shares the document) each entry's
    // object is freed as soon as its record exists: the document and the file list are never
    // both whole in memory.
    QJsonValue filesValue = payload.take(Member::files);
    const QString filesText = filesValue.isArray() ? QString() : jsonValueText(filesValue);
    // The value lets go of the array, which then has one owner again.
    QJsonArray entries = std::exchange(filesValue, QJsonValue()).toArray();
    payload = QJsonObject();
    if (entries.isEmpty() || entries.size() > maxFileCount)
        return refuse(ManifestCode::FileCount,
            QStringLiteral("manifest member \"files\" is %1; 1 to %2 entries are needed")
                .arg(filesText.isEmpty()
                        ? QStringLiteral("an array of %1 elements").arg(entries.size())
                        : filesText,
                    QString::number(maxFileCount)));

    const qsizetype firstRecord = files.size();
    files.reserve(files.size() + entries.size());
    QSet<SeenPath> seenPaths;
    seenPaths.reserve(entries.size());
    const size_t seed = QHashSeed::globalSeed();

    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QJsonValue entry = entries.at(index);
        entries.replace(index, QJsonValue());
        ManifestFile file;
        // "files[3] \"data/a.pak\": <detail>"
        const auto refuseEntry = [&](ManifestCode code, const QString &detail) {
            refusal.entry = index;
            return refuse(code,
                QStringLiteral("files[%1] %2: %3").arg(index).arg(quotedText(file.path), detail));
        };
        if (!readManifestEntry(entry, file)) {
            refusal.entry = index;
            return refuse(ManifestCode::EntryNotObject,
                QStringLiteral("files[%1] is %2, not an object")
                    .arg(index)
                    .arg(jsonValueText(entry)));
        }
        PathRefusal pathRefusal;
        if (!checkPath(file.path, pathRefusal)) {
            refusal.pathCode = pathRefusal.code;
            return refuseEntry(ManifestCode::EntryPath, pathRefusal.detail);
        }
        if (quint64(file.size) > quint64(maxFileSize))
            return refuseEntry(ManifestCode::EntrySize,
                QStringLiteral("its \"size\" %1 is outside 0 to %2")
                    .arg(jsonValueText(entry.toObject().value(Member::size)),
                        QString::number(maxFileSize)));
        if (!isLowerCaseDigest(file.sha256))
            return refuseEntry(ManifestCode::EntryDigest,
                QStringLiteral("its \"sha256\" %1 is not 64 hexadecimal digits")
                    .arg(jsonValueText(entry.toObject().value(Member::sha256))));
        // One hash lookup: the insertion finds an earlier entry of the same text.
        const qsizetype seenBefore = seenPaths.size();
        seenPaths.insert({qHash(QStringView(file.path), seed), QStringView(file.path)});
        if (seenPaths.size() == seenBefore) {
            qsizetype earlier = firstRecord;
            while (earlier < files.size() && files.at(earlier).path != file.path)
                ++earlier;
            return refuseEntry(ManifestCode::EntryDuplicate,
                QStringLiteral("files[%1] has the same path").arg(earlier - firstRecord));
        }
        files.append(std::move(file));
    }
    return true;
}

bool readManifestEntry(const QJsonValue &entry, ManifestFile &file)
{
    if (!entry.isObject())
        return false;
    // The object's own storage seen as a CBOR map (shared, not copied). A parsed JSON object
    // has unique string keys, so the map's linear search finds what QJsonObject::value's
    // binary search finds, with fewer comparisons for three members; the values are the same
    // QCborValue that QJsonValue wraps, and QJsonValue::toString() is its toString().
    const QJsonObject object = entry.toObject();
    const QCborMap members = QCborMap::fromJsonObject(object);
    file.path = members.value(Member::path).toString();
    // An integer converts to a variant holding that integer; anything else takes the variant
    // conversion itself.
    const QCborValue size = members.value(Member::size);
    file.size
        = size.isInteger() ? size.toInteger() : object.value(Member::size).toVariant().toLongLong();
    file.sha256 = lowerCaseLatin1(members.value(Member::sha256).toString());
    return true;
}

QJsonArray manifestFilesJson(const QList<ManifestFile> &files)
{
    QJsonArray array;
    for (const ManifestFile &file : files) {
        QJsonObject entry;
        entry.insert(Member::path, file.path);
        entry.insert(Member::sha256, QString::fromLatin1(file.sha256));
        entry.insert(Member::size, file.size);
        array.append(entry);
    }
    return array;
}

QJsonObject manifestObject(
    const QString &clientVersion, const QString &baseUrl, const QList<ManifestFile> &files)
{
    QJsonObject manifest;
    manifest.insert(Member::apiVersion, apiVersion);
    manifest.insert(Member::baseUrl, baseUrl);
    manifest.insert(Member::clientVersion, clientVersion);
    manifest.insert(Member::files, manifestFilesJson(files));
    manifest.insert(Member::hashAlgorithm, hashAlgorithm);
    manifest.insert(Member::keepUnknownFiles, true);
    manifest.insert(Member::responseType, manifestResponse);
    return manifest;
}

QByteArray writeManifest(
    const QString &clientVersion, const QString &baseUrl, const QList<ManifestFile> &files)
{
    return compactJson(manifestObject(clientVersion, baseUrl, files));
}

} // namespace Protocol
