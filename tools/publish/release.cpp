/*
 * Builds the JSON payloads of a release and wraps a payload in a signed envelope. signedEnvelope
 * signs exactly the bytes it is given and embeds those same bytes in base64, so a reader can
 * verify them as received without serializing the JSON again. The functions share no state, but
 * the signer must already hold a key.
 */
#include "release.h"

#include "rsasigner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Release {

QByteArray manifestPayload(const QString &clientVersion, const QString &baseUrl,
    const QList<ClientFile> &files, const QList<QByteArray> &digests)
{
    QJsonArray entries;
    // Files and digests are paired by index, so `digests` must be at least as long as `files`; no
    // files give an empty array.
    for (qsizetype i = 0; i < files.size(); ++i) {
        entries.append(QJsonObject {{QStringLiteral("path"), files.at(i).path},
            {QStringLiteral("sha256"), QString::fromLatin1(digests.at(i))},
            {QStringLiteral("size"), files.at(i).size}});
    }
    // QJsonObject keeps its keys sorted, so the order written here does not decide the order in
    // the payload bytes.
    const QJsonObject manifest {{QStringLiteral("apiVersion"), 2},
        {QStringLiteral("baseUrl"), baseUrl}, {QStringLiteral("clientVersion"), clientVersion},
        {QStringLiteral("files"), entries},
        {QStringLiteral("hashAlgorithm"), QStringLiteral("SHA-256")},
        {QStringLiteral("keepUnknownFiles"), true},
        {QStringLiteral("responseType"), QStringLiteral("manifest")}};
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

QByteArray versionPayload(const QString &clientVersion)
{
    const QJsonObject answer {{QStringLiteral("apiVersion"), 2},
        {QStringLiteral("clientVersion"), clientVersion},
        {QStringLiteral("responseType"), QStringLiteral("version")}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray signedEnvelope(const QByteArray &payload, const RsaSigner &signer, QString &error)
{
    const QByteArray signature = signer.sign(payload, error);
    if (signature.isEmpty())
        return QByteArray();
    // Base64 turns 3 bytes into 4 characters: the 384-byte signature of a 3072-bit key becomes 512
    // characters.
    const QJsonObject envelope {{QStringLiteral("apiVersion"), 2},
        {QStringLiteral("publicKeyId"), QLatin1String(publicKeyId)},
        {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())},
        {QStringLiteral("signatureAlgorithm"), QStringLiteral("RSA-SHA256")},
        {QStringLiteral("signedPayload"), QString::fromLatin1(payload.toBase64())}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

} // namespace Release
