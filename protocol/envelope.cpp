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

// What a document that is no JSON object is, for a detail: "is not JSON (<reason> at byte N)"
// or "is JSON, but its top level is an array".
QString notJsonObject(const QJsonParseError &parseError, const QJsonDocument &document)
{
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("is not JSON (%1 at byte %2)")
            .arg(parseError.errorString())
            .arg(parseError.offset);
    return QStringLiteral("is JSON, but its top level is %1, not an object")
        .arg(document.isArray() ? QStringLiteral("an array") : QStringLiteral("no object"));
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
// On false `why` says what the bytes are instead.
bool parsePayload(QByteArray &&bytes, QJsonObject &payload, QString &why)
{
    QJsonParseError parseError;
    const QJsonDocument inner
        = QJsonDocument::fromJson(std::exchange(bytes, QByteArray()), &parseError);
    if (parseError.error != QJsonParseError::NoError || !inner.isObject()) {
        why = notJsonObject(parseError, inner);
        return false;
    }
    payload = inner.object();
    return true;
}

QString notBase64(QLatin1String name)
{
    return QStringLiteral("envelope member \"%1\" is not standard base64 (alphabet with '+' and "
                          "'/', '=' padding only at the end, no blanks or line breaks)")
        .arg(name);
}

// Why a byte member gave no text to decode.
QString byteMemberProblem(const QJsonObject &envelope, QLatin1String name)
{
    const QJsonValue value = envelope.value(name);
    if (value.isString() && !value.toString().isEmpty())
        return notBase64(name);
    return QStringLiteral("envelope member \"%1\" is %2, not a base64 string")
        .arg(name, value.isString() ? QStringLiteral("empty") : Protocol::jsonValueText(value));
}
} // namespace

namespace Protocol {

bool openEnvelope(QByteArray &&body, EnvelopeContent &content, EnvelopeRefusal &refusal)
{
    QByteArray payloadText;
    QByteArray signatureText;
    QString payloadProblem;
    QString signatureProblem;
    {
        const qsizetype bodySize = body.size();
        QJsonParseError parseError;
        const QJsonDocument document
            = QJsonDocument::fromJson(std::exchange(body, QByteArray()), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            refusal = {EnvelopeCode::NotJsonObject,
                QStringLiteral("the %1-byte body %2")
                    .arg(bodySize)
                    .arg(notJsonObject(parseError, document))};
            return false;
        }
        const QJsonObject envelope = document.object();

        const QJsonValue version = envelope.value(Member::apiVersion);
        if (version.toInt() != apiVersion) {
            refusal = {EnvelopeCode::ApiVersion,
                QStringLiteral("envelope member \"apiVersion\" is %1, not the number %2")
                    .arg(jsonValueText(version), QString::number(apiVersion))};
            return false;
        }
        const QJsonValue algorithm = envelope.value(Member::signatureAlgorithm);
        if (algorithm.toString() != signatureAlgorithm) {
            refusal = {EnvelopeCode::SignatureAlgorithm,
                QStringLiteral("envelope member \"signatureAlgorithm\" is %1, not \"%2\"")
                    .arg(jsonValueText(algorithm), signatureAlgorithm)};
            return false;
        }
        const QJsonValue keyId = envelope.value(Member::publicKeyId);
        if (keyId.toString() != publicKeyId) {
            refusal = {EnvelopeCode::PublicKeyId,
                QStringLiteral("envelope member \"publicKeyId\" is %1, not \"%2\", the id of "
                               "the launcher's key")
                    .arg(jsonValueText(keyId), publicKeyId)};
            return false;
        }

        payloadText = stringMemberBytes(envelope, Member::signedPayload);
        signatureText = stringMemberBytes(envelope, Member::signature);
        // Only for a member that gives nothing: the envelope is not kept beyond this block.
        if (payloadText.isEmpty())
            payloadProblem = byteMemberProblem(envelope, Member::signedPayload);
        if (signatureText.isEmpty())
            signatureProblem = byteMemberProblem(envelope, Member::signature);
    }
    const bool payloadGiven = !payloadText.isEmpty();
    const bool signatureGiven = !signatureText.isEmpty();
    QByteArray payloadBytes = decodeBase64(std::move(payloadText));
    QByteArray signatureBytes = decodeBase64(std::move(signatureText));
    if (payloadBytes.isEmpty() || signatureBytes.isEmpty()) {
        if (payloadBytes.isEmpty())
            refusal = {EnvelopeCode::PayloadNotBase64,
                payloadGiven ? notBase64(Member::signedPayload) : payloadProblem};
        else
            refusal = {EnvelopeCode::SignatureNotBase64,
                signatureGiven ? notBase64(Member::signature) : signatureProblem};
        return false;
    }
    content.payload = std::move(payloadBytes);
    content.signature = std::move(signatureBytes);
    return true;
}

bool verifyEnvelope(
    QByteArray &&body, const QString &keyPath, QJsonObject &payload, EnvelopeRefusal &refusal)
{
    EnvelopeContent content;
    if (!openEnvelope(std::move(body), content, refusal))
        return false;

    // Read afresh on every call; one or two calls per check do not merit a cache.
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        refusal = {EnvelopeCode::KeyNotFound,
            QStringLiteral("the public key %1 cannot be opened: %2")
                .arg(quotedText(keyPath), keyFile.errorString())};
        return false;
    }
    const QByteArray key = keyFile.readAll();

    if (!verifySignature(content.payload, content.signature, key, refusal))
        return false;

    QString why;
    const qsizetype payloadSize = content.payload.size();
    if (!parsePayload(std::move(content.payload), payload, why)) {
        refusal = {EnvelopeCode::PayloadNotJsonObject,
            QStringLiteral("the %1 signed payload bytes verify, but they %2")
                .arg(payloadSize)
                .arg(why)};
        return false;
    }
    return true;
}

bool readUnverifiedPayload(const QByteArray &body, QJsonObject &payload, EnvelopeRefusal &refusal)
{
    EnvelopeContent content;
    if (!openEnvelope(QByteArray(body), content, refusal))
        return false;
    QString why;
    if (!parsePayload(std::move(content.payload), payload, why)) {
        refusal = {EnvelopeCode::PayloadNotJsonObject,
            QStringLiteral("the signed payload bytes %1").arg(why)};
        return false;
    }
    return true;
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
