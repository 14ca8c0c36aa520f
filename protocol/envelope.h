#pragma once

#include "refusals.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// The signed envelope: a JSON object whose "signedPayload" holds, in standard base64, the exact
// bytes of an inner JSON document and whose "signature" holds an RSA-SHA256 signature over
// those bytes. Every function is reentrant.
namespace Protocol {

// The decoded members of an envelope whose header is the one of this protocol.
struct EnvelopeContent
{
    QByteArray payload; // the signed bytes, not empty
    QByteArray signature; // the raw signature bytes, not empty
};

// Opens an envelope without verifying it, in this order: the body is a JSON object
// (NotJsonObject); "apiVersion" is the integer apiVersion and "signatureAlgorithm" and
// "publicKeyId" are this protocol's exactly (ApiVersion, SignatureAlgorithm, PublicKeyId);
// both byte members decode as standard base64 to something (PayloadNotBase64,
// SignatureNotBase64). On false `refusal` holds the code and detail and `content` is
// untouched. The body is released as soon as it is parsed, the envelope document once its two
// members are copied out, so a large manifest is never held twice.
bool openEnvelope(QByteArray &&body, EnvelopeContent &content, EnvelopeRefusal &refusal);

// openEnvelope(), then the signature check against the PEM public key read afresh from
// `keyPath` (KeyNotFound when it cannot be opened; the signature check's own codes), then the
// payload bytes parsed as a JSON object (PayloadNotJsonObject). On true `payload` holds that
// object and `refusal` is untouched; on false `refusal` holds the first failing step and
// `payload` is untouched.
bool verifyEnvelope(
    QByteArray &&body, const QString &keyPath, QJsonObject &payload, EnvelopeRefusal &refusal);

// The payload bytes of an envelope parsed as a JSON object, the signature not checked: for
// programs that serve what the publisher wrote and leave the verification to the launcher.
// False, with the reason in `refusal`, when the envelope does not open or its payload is no
// JSON object.
bool readUnverifiedPayload(const QByteArray &body, QJsonObject &payload, EnvelopeRefusal &refusal);

// Signs `message` and returns the raw signature bytes; empty, with the reason in `error`, on
// failure. The private key stays with the caller: nothing in the launcher links a signer.
using Signer = std::function<QByteArray(const QByteArray &message, QString &error)>;

// The five members of an envelope for `payload` and the raw `signature` bytes, both in
// standard base64 without line breaks.
QJsonObject envelopeObject(const QByteArray &payload, const QByteArray &signature);

// The compact envelope of `payload` signed by `sign`:
// {"apiVersion":2,"publicKeyId":..,"signature":..,"signatureAlgorithm":"RSA-SHA256",
//  "signedPayload":..}. Empty, with the signer's reason in `error`, when signing fails.
QByteArray writeEnvelope(const QByteArray &payload, const Signer &sign, QString &error);

// `object` as compact JSON with its members in key order, as every document of this
// protocol is written.
QByteArray compactJson(const QJsonObject &object);

} // namespace Protocol
