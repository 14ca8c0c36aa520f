#pragma once

#include <cstddef>

// The platform half of the signature check, free of Qt so that the Windows implementation
// (CryptoAPI + CNG) can be built with mingw-w64 and run under Wine on its own. The Qt wrapper
// in protocol/signature.cpp turns each outcome into its message.
enum class SignatureCheck {
    Valid,
    PemNotRecognised, // no PEM armour could be found in the key text
    PemNotDecodable, // armour found, but its base64 body does not decode
    KeyInfoNotRecognised, // the DER is not a SubjectPublicKeyInfo
    KeyNotImportable, // the key info cannot be loaded as a public key
    SignatureInvalid, // the signature does not verify (also: wrong length, not RSA)
};

SignatureCheck checkRsaSha256Signature(const unsigned char *message, std::size_t messageSize,
    const unsigned char *signature, std::size_t signatureSize, const char *pem,
    std::size_t pemSize);
