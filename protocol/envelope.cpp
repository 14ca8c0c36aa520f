// The signed envelope, read and written: header, base64 members, RSA-SHA256 signature against
// a PEM public key, inner document.

#include "envelope.h"

#include "protocol.h"
#include "signature.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <utility>

namespace {
// The bytes of a string member, or empty when it is missing or not a string. The JSON parser
// keeps an ASCII string as its bytes and the string's CBOR encoding carries them unchanged, so
// this costs one copy of the member instead of a UTF-16 string twice its size and a Latin-1
// copy of that. A string with other characters arrives as UTF-8 and, like its Latin-1 form,
// is no base64.
QByteArray stringMemberBytes(const QJsonObject &envelope, QLatin1String name)
{
    const QCborValue value = QCborMap::fromJsonObject(envelope).value(name);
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
// or misplaced padding gives an empty result (as QByteArray::fromBase64 gives it). The bytes
// are decoded in the text's own buffer when nothing else shares it, so a large member needs
// no second buffer.
QByteArray decodeBase64(QByteArray &&text)
{
    QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        std::exchange(text, QByteArray()), QByteArray::AbortOnBase64DecodingErrors);
    return result ? std::move(result.decoded) : QByteArray();
}

// The inner document: the bytes go once they are parsed; the object then owns the only copy.
bool parsePayload(QByteArray &&bytes, QJsonObject &payload)
{
    QJsonParseError parseError;
    const QJsonDocument inner
        = QJsonDocument::fromJson(std::exchange(bytes, QByteArray()), &parseError);
    if (parseError.error != QJsonParseError::NoError || !inner.isObject())
        return false;
    payload = inner.object();
    return true;
}
} // namespace

namespace Protocol {

bool openEnvelope(QByteArray &&body, EnvelopeContent &content, QString &error)
{
    QByteArray payloadText;
    QByteArray signatureText;
    {
        QJsonParseError parseError;
        const QJsonDocument document
            = QJsonDocument::fromJson(std::exchange(body, QByteArray()), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            error = QStringLiteral("A API retornou um envelope JSON inválido.");
            return false;
        }
        const QJsonObject envelope = document.object();

        if (envelope.value(Member::apiVersion).toInt() != apiVersion
            || envelope.value(Member::signatureAlgorithm).toString() != signatureAlgorithm
            || envelope.value(Member::publicKeyId).toString() != publicKeyId) {
            error = QStringLiteral("Versão ou chave do manifesto não reconhecida.");
            return false;
        }

        payloadText = stringMemberBytes(envelope, Member::signedPayload);
        signatureText = stringMemberBytes(envelope, Member::signature);
    }
    QByteArray payloadBytes = decodeBase64(std::move(payloadText));
    QByteArray signatureBytes = decodeBase64(std::move(signatureText));
    if (payloadBytes.isEmpty() || signatureBytes.isEmpty()) {
        error = QStringLiteral("O manifesto não contém assinatura válida.");
        return false;
    }
    content.payload = std::move(payloadBytes);
    content.signature = std::move(signatureBytes);
    return true;
}

bool verifyEnvelope(QByteArray &&body, const QString &keyPath, QJsonObject &payload, QString &error)
{
    EnvelopeContent content;
    if (!openEnvelope(std::move(body), content, error))
        return false;

    // Read afresh on every call; one or two calls per check do not merit a cache.
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("A chave pública do launcher não foi encontrada.");
        return false;
    }
    const QByteArray key = keyFile.readAll();

    if (!verifyRsaSha256Signature(content.payload, content.signature, key, &error))
        return false;

    if (!parsePayload(std::move(content.payload), payload)) {
        error = QStringLiteral("O conteúdo assinado do manifesto é inválido.");
        return false;
    }
    return true;
}

bool readUnverifiedPayload(const QByteArray &body, QJsonObject &payload)
{
    EnvelopeContent content;
    QString error;
    return openEnvelope(QByteArray(body), content, error)
        && parsePayload(std::move(content.payload), payload);
}

QJsonObject envelopeObject(const QByteArray &payload, const QByteArray &signature)
{
    QJsonObject envelope;
    envelope.insert(Member::apiVersion, apiVersion);
    envelope.insert(Member::publicKeyId, publicKeyId);
    envelope.insert(Member::signature, QString::fromLatin1(signature.toBase64()));
    envelope.insert(Member::signatureAlgorithm, signatureAlgorithm);
    envelope.insert(Member::signedPayload, QString::fromLatin1(payload.toBase64()));
    return envelope;
}

QByteArray writeEnvelope(const QByteArray &payload, const Signer &sign, QString &error)
{
    const QByteArray signature = sign(payload, error);
    if (signature.isEmpty())
        return QByteArray();
    return compactJson(envelopeObject(payload, signature));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace Protocol
