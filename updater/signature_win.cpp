// The signature check on Windows: CryptoAPI decodes the PEM key, CNG verifies. Free of Qt.

#include "signature_core.h"

#include "sha256.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <limits>
#include <vector>

SignatureCheck checkRsaSha256Signature(const unsigned char *message, std::size_t messageSize,
    const unsigned char *signature, std::size_t signatureSize, const char *pem, std::size_t pemSize)
{
    if (pemSize == 0 || pemSize > std::numeric_limits<DWORD>::max())
        return SignatureCheck::PemNotRecognised;

    // PEM armour (any label) to DER: first the size, then the bytes.
    DWORD derSize = 0;
    if (!CryptStringToBinaryA(
            pem, DWORD(pemSize), CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr))
        return SignatureCheck::PemNotRecognised;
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
