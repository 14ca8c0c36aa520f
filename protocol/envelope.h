#pragma once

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

// Opens an envelope without verifying it, in this order: the body is a JSON object ("A API
// retornou um envelope JSON inválido."); "apiVersion" is the integer apiVersion and
// "signatureAlgorithm" and "publicKeyId" are this protocol's exactly ("Versão ou chave do
// manifesto não reconhecida."); both byte members decode as standard base64 to something
// ("O manifesto não contém assinatura válida."). On false `error` holds that message and
// `content` is untouched. The body is released as soon as it is parsed, the envelope
// document once its two members are copied out, so a large manifest is never held twice.
bool openEnvelope(QByteArray &&body, EnvelopeContent &content, QString &error);

// openEnvelope(), then the signature check against the PEM public key read afresh from
// `keyPath` ("A chave pública do launcher não foi encontrada." when it cannot be opened; the
// signature check's own messages), then the payload bytes parsed as a JSON object ("O
// conteúdo assinado do manifesto é inválido."). On true `payload` holds that object and
// `error` is untouched; on false `error` holds the one message of the first failing step and
// `payload` is untouched.
bool verifyEnvelope(
    QByteArray &&body, const QString &keyPath, QJsonObject &payload, QString &error);

// The payload bytes of an envelope parsed as a JSON object, the signature not checked: for
// programs that serve what the publisher wrote and leave the verification to the launcher.
// False when the envelope does not open or its payload is no JSON object.
bool readUnverifiedPayload(const QByteArray &body, QJsonObject &payload);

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
