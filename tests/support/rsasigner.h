#pragma once

#include <cstddef>
#include <string>

// The server side of the updater's signatures, for tests: RSASSA-PKCS1-v1_5 with SHA-256, the
// same bytes as `openssl dgst -sha256 -sign key.pem` (the scheme is deterministic). Free of Qt,
// so that the Windows implementation (CryptoAPI decodes the PEM key, CNG signs) can be built
// with mingw-w64 and run under Wine on its own; elsewhere rsasigner_openssl.cpp signs through
// the publisher's signer (RsaSigner, protocol/platform/signer.h).
//
// `pem` is an RSA private key as PEM text: PKCS #8 ("PRIVATE KEY") or PKCS #1
// ("RSA PRIVATE KEY"), unencrypted. On success returns true and sets `signature` to the raw
// signature (the modulus size in bytes, 384 for a 3072-bit key). On failure returns false,
// leaves `signature` empty and sets `error` to one line saying which step failed.
// Reentrant.
bool signRsaSha256(const unsigned char *message, std::size_t messageSize, const char *pem,
    std::size_t pemSize, std::string &signature, std::string &error);
