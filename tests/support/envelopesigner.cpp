#include "envelopesigner.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QJsonDocument>
#include <QtGlobal>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace {
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// The key of a PEM text, decoded once per text: OpenSSL 3 decodes a private key far more
// slowly than it signs, and the fuzz targets sign every input. Keyed by the text itself, so a
// key file that changes is decoded afresh. Signing with one EVP_PKEY from several threads at
// once is safe; the lock guards the cache alone.
std::shared_ptr<EVP_PKEY> privateKeyFromPem(const QByteArray &pem)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<EVP_PKEY>> keys;
    const QMutexLocker locker(&mutex);
    const auto known = keys.constFind(pem);
    if (known != keys.constEnd())
        return known.value();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::shared_ptr<EVP_PKEY> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
        PkeyFree());
    if (key)
        keys.insert(pem, key);
    return key;
}

QByteArray openSslError()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return QByteArray(text);
}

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
    const std::shared_ptr<EVP_PKEY> key = privateKeyFromPem(file.readAll());
    if (!key) {
        qWarning("signPayload: no private key in %s: %s", qPrintable(privateKeyPath),
            openSslError().constData());
        return {};
    }

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *keyCtx = nullptr; // owned by ctx
    if (!ctx || EVP_DigestSignInit(ctx.get(), &keyCtx, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) <= 0) {
        qWarning("signPayload: cannot start signing: %s", openSslError().constData());
        return {};
    }
    const auto *data = reinterpret_cast<const unsigned char *>(payload.constData());
    size_t length = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data, size_t(payload.size())) != 1) {
        qWarning("signPayload: %s", openSslError().constData());
        return {};
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
            data, size_t(payload.size()))
        != 1) {
        qWarning("signPayload: %s", openSslError().constData());
        return {};
    }
    signature.truncate(qsizetype(length));
    return signature;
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
