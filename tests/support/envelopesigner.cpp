/*
 * Builds signed envelopes and their payloads for tests, sound or deliberately defective. A payload
 * comes from versionAnswer or manifestPayload, and makeEnvelope signs it through signPayload and
 * wraps it. Defects are applied to the finished JSON object just before it is serialised, so the
 * protocol's own writers stay unaware of them. Changes to a manifest are therefore covered by the
 * signature, while changes to an envelope come after signing.
 */
#include "envelopesigner.h"

#include "envelope.h"
#include "manifestformat.h"
#include "rsasigner.h"
#include "versionanswer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtGlobal>

#include <string>

namespace {
// insert() overwrites an existing member or adds a new one. Removal comes last, so a name in both
// `replace` and `omit` ends up absent.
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
    // The std::string serves as a byte buffer; the explicit length keeps zero bytes within the
    // signature.
    return QByteArray(signature.data(), qsizetype(signature.size()));
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray makeEnvelope(const QByteArray &payload, const EnvelopeOptions &options)
{
    // A given `signature` wins over `signedBytes`, even when it is empty, and the key file is then
    // not read. With `signedBytes` the envelope still carries `payload`, so the signature belongs
    // to other bytes.
    const QByteArray signature = options.signature
        ? *options.signature
        : signPayload(options.signedBytes ? *options.signedBytes : payload, options.privateKeyPath);
    QJsonObject envelope = Protocol::envelopeObject(payload, signature);
    applyChanges(envelope, options.replace, options.omit);
    return Protocol::compactJson(envelope);
}

Protocol::Signer devSigner()
{
    // signPayload reports a failure by an empty result and logs the cause as a warning; `error`
    // gets a general text and is left alone on success.
    return [](const QByteArray &message, QString &error) {
        const QByteArray signature = signPayload(message);
        if (signature.isEmpty())
            error = QStringLiteral("signing with the development key failed");
        return signature;
    };
}

QByteArray versionAnswer(const QString &version)
{
    return Protocol::versionAnswerPayload(version);
}

UpdaterService::ManifestFile manifestFile(const QString &path, const QByteArray &content)
{
    UpdaterService::ManifestFile file;
    file.path = path;
    // Size and hash both come from `content`, so they agree: "abc" gives size 3 and the hash of
    // those three bytes.
    file.size = content.size();
    file.sha256 = sha256Hex(content);
    return file;
}

QJsonArray manifestFilesArray(const QList<UpdaterService::ManifestFile> &files)
{
    return Protocol::manifestFilesJson(files);
}

QByteArray manifestPayload(const QString &version, const QString &baseUrl,
    const QList<UpdaterService::ManifestFile> &files, const QJsonObject &overrides,
    const QStringList &omit)
{
    QJsonObject manifest = Protocol::manifestObject(version, baseUrl, files);
    // Nothing is recomputed after this, so an overriding "files" array goes out exactly as the
    // test wrote it.
    applyChanges(manifest, overrides, omit);
    return Protocol::compactJson(manifest);
}
