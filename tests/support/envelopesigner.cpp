#include "envelopesigner.h"

#include "rsasigner.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QtGlobal>

#include <string>

namespace {
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void applyChanges(QJsonObject &object, const QJsonObject &replace, const QStringList &omit)
{
    for (auto it = replace.begin(); it != replace.end(); ++it)
        object.insert(it.key(), it.value());
    for (const QString &name : omit)
        object.remove(name);
}
} // namespace

QString devPrivateKeyPath()
{
    return QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY);
}

QByteArray signPayload(const QByteArray &payload, const QString &privateKeyPath)
{
    QFile file(privateKeyPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("signPayload: cannot read %s", qPrintable(privateKeyPath));
        return {};
    }
    const QByteArray pem = file.readAll();
    std::string signature;
    std::string error;
    if (!signRsaSha256(reinterpret_cast<const unsigned char *>(payload.constData()),
            std::size_t(payload.size()), pem.constData(), std::size_t(pem.size()), signature,
            error)) {
        qWarning("signPayload: %s: %s", qPrintable(privateKeyPath), error.c_str());
        return {};
    }
    return QByteArray(signature.data(), qsizetype(signature.size()));
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray makeEnvelope(const QByteArray &payload, const EnvelopeOptions &options)
{
    const QByteArray signature = options.signature
        ? *options.signature
        : signPayload(options.signedBytes ? *options.signedBytes : payload, options.privateKeyPath);
    QJsonObject envelope {
        {QStringLiteral("apiVersion"), 2},
        {QStringLiteral("publicKeyId"), QStringLiteral("zarvenor-launcher-2026-01")},
        {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())},
        {QStringLiteral("signatureAlgorithm"), QStringLiteral("RSA-SHA256")},
        {QStringLiteral("signedPayload"), QString::fromLatin1(payload.toBase64())},
    };
    applyChanges(envelope, options.replace, options.omit);
    return compact(envelope);
}

QByteArray versionAnswer(const QString &version)
{
    return compact(QJsonObject {
        {QStringLiteral("apiVersion"), 2},
        {QStringLiteral("clientVersion"), version},
        {QStringLiteral("responseType"), QStringLiteral("version")},
    });
}

UpdaterService::ManifestFile manifestFile(const QString &path, const QByteArray &content)
{
    UpdaterService::ManifestFile file;
    file.path = path;
    file.size = content.size();
    file.sha256 = sha256Hex(content);
    return file;
}

QJsonArray manifestFilesArray(const QList<UpdaterService::ManifestFile> &files)
{
    QJsonArray array;
    for (const UpdaterService::ManifestFile &file : files) {
        array.append(QJsonObject {
            {QStringLiteral("path"), file.path},
            {QStringLiteral("sha256"), QString::fromLatin1(file.sha256)},
            {QStringLiteral("size"), file.size},
        });
    }
    return array;
}

QByteArray manifestPayload(const QString &version, const QString &baseUrl,
    const QList<UpdaterService::ManifestFile> &files, const QJsonObject &overrides,
    const QStringList &omit)
{
    QJsonObject manifest {
        {QStringLiteral("apiVersion"), 2},
        {QStringLiteral("baseUrl"), baseUrl},
        {QStringLiteral("clientVersion"), version},
        {QStringLiteral("files"), manifestFilesArray(files)},
        {QStringLiteral("hashAlgorithm"), QStringLiteral("SHA-256")},
        {QStringLiteral("keepUnknownFiles"), true},
        {QStringLiteral("responseType"), QStringLiteral("manifest")},
    };
    applyChanges(manifest, overrides, omit);
    return compact(manifest);
}
