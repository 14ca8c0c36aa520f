/*
 * Runs the RSA-SHA256 check and turns its outcome into a bool plus, on failure, a refusal made of
 * a code and a detail text. verifySignature does the check and fills the refusal.
 * verifyRsaSha256Signature wraps it for callers that want only a user message, which it looks up
 * from the code, so the detail text goes no further there.
 */
#include "signature.h"

#include "signature_core.h"

namespace Protocol {

bool verifySignature(const QByteArray &message, const QByteArray &signature, const QByteArray &key,
    EnvelopeRefusal &refusal)
{
    // Data and length go in separately, so zero bytes inside the raw signature or message do not
    // cut them short.
    const SignatureCheck check
        = checkRsaSha256Signature(reinterpret_cast<const unsigned char *>(message.constData()),
            size_t(message.size()), reinterpret_cast<const unsigned char *>(signature.constData()),
            size_t(signature.size()), key.constData(), size_t(key.size()));

    // Each case but Valid assigns `refusal` and then reaches the final return; on Valid it stays
    // as the caller passed it.
    switch (check) {
    case SignatureCheck::Valid:
        return true;
    case SignatureCheck::PemNotRecognised:
        refusal = {EnvelopeCode::KeyNotPem,
            QStringLiteral("the public key (%1 bytes) holds no PEM armour").arg(key.size())};
        break;
    case SignatureCheck::PemNotDecodable:
        refusal = {EnvelopeCode::KeyNotDecodable,
            QStringLiteral("the base64 body of the public key's PEM armour does not decode")};
        break;
    case SignatureCheck::KeyInfoNotRecognised:
        refusal = {EnvelopeCode::KeyInfoNotRecognised,
            QStringLiteral("the public key's PEM holds no SubjectPublicKeyInfo (a \"PUBLIC KEY\" "
                           "block is needed, not a certificate or a private key)")};
        break;
    case SignatureCheck::KeyNotImportable:
        refusal = {EnvelopeCode::KeyNotImportable,
            QStringLiteral("the public key's SubjectPublicKeyInfo cannot be loaded as an RSA key")};
        break;
    case SignatureCheck::SignatureInvalid:
        // The first arg() fills %1 and the second %2: a 384-byte signature over 1000 bytes reads
        // "(384 bytes)" and "the 1000 payload bytes".
        refusal = {EnvelopeCode::SignatureInvalid,
            QStringLiteral("the RSA-SHA256 signature (%1 bytes) does not verify over the %2 "
                           "payload bytes with the public key: the payload was signed with "
                           "another key, or the payload or the signature was altered")
                .arg(signature.size())
                .arg(message.size())};
        break;
    }
    return false;
}

} // namespace Protocol

bool verifyRsaSha256Signature(
    const QByteArray &message, const QByteArray &signature, const QByteArray &key, QString *error)
{
    Protocol::EnvelopeRefusal refusal;
    if (Protocol::verifySignature(message, signature, key, refusal))
        return true;
    if (error)
        *error = Protocol::launcherMessage(refusal.code);
    return false;
}
