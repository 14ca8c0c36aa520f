// The signature check on Windows: CryptoAPI decodes the PEM key, CNG verifies. Free of Qt.

#include "signature_core.h"

#include "sha256.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

SignatureCheck checkRsaSha256Signature(const unsigned char *message, std::size_t messageSize,
    const unsigned char *signature, std::size_t signatureSize, const char *pem, std::size_t pemSize)
{
    if (pemSize == 0 || pemSize > std::numeric_limits<DWORD>::max())
        return SignatureCheck::PemNotRecognised;

    // PEM armour (any label) to DER: first the size, then the bytes. CryptoAPI reports a
    // missing armour and a body that does not decode alike; as with libcrypto, text with a
    // "-----BEGIN " line has an armour, so its failure is the body's.
    DWORD derSize = 0;
    if (!CryptStringToBinaryA(
            pem, DWORD(pemSize), CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr))
        return std::string_view(pem, pemSize).find("-----BEGIN ") == std::string_view::npos
            ? SignatureCheck::PemNotRecognised
            : SignatureCheck::PemNotDecodable;
    std::vector<BYTE> der(derSize);
    if (!CryptStringToBinaryA(
            pem, DWORD(pemSize), CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr))
        return SignatureCheck::PemNotDecodable;
    der.resize(derSize);

    // The system allocates the decoded key info; it is released right after the import.
    CERT_PUBLIC_KEY_INFO *keyInfo = nullptr;
    DWORD keyInfoSize = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derSize,
            CRYPT_DECODE_ALLOC_FLAG, nullptr, &keyInfo, &keyInfoSize))
        return SignatureCheck::KeyInfoNotRecognised;

    // The keys of the Edwards and Montgomery curves (1.3.101.110 to .113) load in libcrypto and
    // then fail to verify; CNG cannot load them. Answered as libcrypto does: an RSA signature
    // that such a key did not make.
    if (keyInfo->Algorithm.pszObjId
        && std::strncmp(keyInfo->Algorithm.pszObjId, "1.3.101.", 8) == 0) {
        LocalFree(keyInfo);
        return SignatureCheck::SignatureInvalid;
    }

    BCRYPT_KEY_HANDLE key = nullptr;
    const BOOL imported = CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, keyInfo, 0, nullptr, &key);
    LocalFree(keyInfo);
    if (!imported || !key)
        return SignatureCheck::KeyNotImportable;

    const Sha256::Digest digest = Sha256::hash(message, messageSize);

    // The key's type and size and the signature's length are left to the verification: a key
    // that is not RSA, or a signature of the wrong length, fails here as an invalid signature.
    BCRYPT_PKCS1_PADDING_INFO padding {};
    padding.pszAlgId = BCRYPT_SHA256_ALGORITHM;
    NTSTATUS status = -1;
    if (signatureSize <= std::numeric_limits<ULONG>::max())
        status = BCryptVerifySignature(key, &padding, const_cast<PUCHAR>(digest.data()),
            ULONG(digest.size()), const_cast<PUCHAR>(signature), ULONG(signatureSize),
            BCRYPT_PAD_PKCS1);
    BCryptDestroyKey(key);
    return status == 0 ? SignatureCheck::Valid : SignatureCheck::SignatureInvalid;
}
