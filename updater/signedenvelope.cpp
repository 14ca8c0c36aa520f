// The signed envelope of the updater API's replies: header, base64 members, RSA-SHA256
// signature against the compiled-in public key, inner document.

#include "updaterservice.h"

#include "signature.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {
const char signatureAlgorithm[] = "RSA-SHA256";
const char publicKeyId[] = "zarvenor-launcher-2026-01";

// The bytes of a string member, or empty when it is missing or not a string. The JSON parser
// keeps an ASCII string as its bytes and the string's CBOR encoding carries them unchanged, so
// this costs one copy of the member instead of a UTF-16 string twice its size and a Latin-1
// copy of that. A string with other characters arrives as UTF-8 and, like its Latin-1 form,
// is no base64.
QByteArray stringMemberBytes(const QJsonObject &envelope, const char *name)
{
    const QCborValue value = QCborMap::fromJsonObject(envelope).value(QLatin1String(name));
    if (!value.isString())
        return QByteArray();
    QByteArray encoded = value.toCbor();
    QCborStreamReader reader(encoded);
    if (!reader.isString() || !reader.isLengthKnown())
        return QByteArray();
    const qsizetype length = reader.currentStringChunkSize();
    if (length < 0 || length > encoded.size())
        return QByteArray();
    // A definite-length text string is its head followed by its bytes.
    encoded.remove(0, encoded.size() - length);
    return encoded;
}

// Standard base64 only: any character outside the alphabet, a blank or a line break included,
// or misplaced padding gives an empty result.
QByteArray decodeBase64Member(const QJsonObject &envelope, const char *name)
{
    return QByteArray::fromBase64(
        stringMemberBytes(envelope, name), QByteArray::AbortOnBase64DecodingErrors);
}
} // namespace

bool UpdaterService::verifySignedEnvelope(
    const QByteArray &body, QJsonObject &payload, QString &error) const
{
    QByteArray payloadBytes;
    QByteArray signatureBytes;
    {
        // The envelope document goes as soon as its members are decoded.
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            error = QStringLiteral("A API retornou um envelope JSON inválido.");
            return false;
        }
        const QJsonObject envelope = document.object();

        if (envelope.value(QLatin1String("apiVersion")).toInt() != 2
            || envelope.value(QLatin1String("signatureAlgorithm")).toString()
                != QLatin1String(signatureAlgorithm)
            || envelope.value(QLatin1String("publicKeyId")).toString()
                != QLatin1String(publicKeyId)) {
            error = QStringLiteral("Versão ou chave do manifesto não reconhecida.");
            return false;
        }

        payloadBytes = decodeBase64Member(envelope, "signedPayload");
        signatureBytes = decodeBase64Member(envelope, "signature");
        if (payloadBytes.isEmpty() || signatureBytes.isEmpty()) {
            error = QStringLiteral("O manifesto não contém assinatura válida.");
            return false;
        }
    }

    // Read afresh on every call; one or two calls per check do not merit a cache.
    QFile keyFile(QStringLiteral(":/assets/security/launcher-public.pem"));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("A chave pública do launcher não foi encontrada.");
        return false;
    }
    const QByteArray key = keyFile.readAll();

    if (!verifyRsaSha256Signature(payloadBytes, signatureBytes, key, &error))
        return false;

    QJsonParseError parseError;
    const QJsonDocument inner = QJsonDocument::fromJson(payloadBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !inner.isObject()) {
        error = QStringLiteral("O conteúdo assinado do manifesto é inválido.");
        return false;
    }
    payload = inner.object();
    return true;
}
