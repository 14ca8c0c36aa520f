// The test signer on Windows: CryptoAPI decodes the PEM private key, CNG signs. Free of Qt.

#include "rsasigner.h"

#include "sha256.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {
struct LocalFreeDeleter
{
    void operator()(void *p) const { LocalFree(p); }
};

bool failed(const char *step, std::string &error)
{
    error = std::string(step) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
}

// The DER RSAPrivateKey inside the PEM text: the key of a PKCS #8 PrivateKeyInfo
// (SEQUENCE { version, algorithm, OCTET STRING key }), or the whole armoured body (PKCS #1).
// The PrivateKeyInfo is taken apart as a plain sequence, which Wine's CryptoAPI decodes too
// (it has no PKCS_PRIVATE_KEY_INFO); a key of another algorithm fails the RSA decoding later.
bool rsaPrivateKeyDer(
    const char *pem, std::size_t pemSize, std::vector<BYTE> &rsaDer, std::string &error)
{
    DWORD derSize = 0;
    if (!CryptStringToBinaryA(
            pem, DWORD(pemSize), CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr))
        return failed("no PEM armour in the key text", error);
    std::vector<BYTE> der(derSize);
    if (!CryptStringToBinaryA(
            pem, DWORD(pemSize), CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr))
        return failed("the PEM body does not decode", error);
    der.resize(derSize);

    CRYPT_SEQUENCE_OF_ANY *sequence = nullptr;
    DWORD size = 0;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_SEQUENCE_OF_ANY, der.data(), derSize,
            CRYPT_DECODE_ALLOC_FLAG, nullptr, &sequence, &size)) {
        std::unique_ptr<CRYPT_SEQUENCE_OF_ANY, LocalFreeDeleter> owner(sequence);
        CRYPT_DATA_BLOB *key = nullptr;
        // An RSAPrivateKey has nine members, a PrivateKeyInfo three or four.
        if (sequence->cValue >= 3 && sequence->cValue <= 4
            && CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OCTET_STRING,
                sequence->rgValue[2].pbData, sequence->rgValue[2].cbData, CRYPT_DECODE_ALLOC_FLAG,
                nullptr, &key, &size)) {
            std::unique_ptr<CRYPT_DATA_BLOB, LocalFreeDeleter> keyOwner(key);
            rsaDer.assign(key->pbData, key->pbData + key->cbData);
            return true;
        }
    }
    rsaDer = std::move(der);
    return true;
}

// Appends `size` bytes of a little-endian CryptoAPI number as the big-endian one CNG reads.
bool appendReversed(std::vector<BYTE> &to, const BYTE *&from, const BYTE *end, DWORD size)
{
    if (DWORD(end - from) < size)
        return false;
    to.insert(to.end(), std::reverse_iterator<const BYTE *>(from + size),
        std::reverse_iterator<const BYTE *>(from));
    from += size;
    return true;
}

// CryptoAPI's PRIVATEKEYBLOB (what PKCS_RSA_PRIVATE_KEY decodes to) as a
// BCRYPT_RSAFULLPRIVATE_BLOB. CNG on Windows would take the first as LEGACY_RSAPRIVATE_BLOB,
// Wine's CNG only the second. The layout of both is documented: a header, then the numbers
// (CryptoAPI little-endian, CNG big-endian), modulus and private exponent of the key's size,
// the primes, their exponents and the coefficient of half that.
bool fullPrivateBlob(const BYTE *blob, DWORD blobSize, std::vector<BYTE> &full)
{
    const BYTE *end = blob + blobSize;
    if (blobSize < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY))
        return false;
    RSAPUBKEY rsa;
    std::memcpy(&rsa, blob + sizeof(BLOBHEADER), sizeof rsa);
    if (rsa.magic != 0x32415352 /* "RSA2" */ || rsa.bitlen % 16 != 0)
        return false;
    const DWORD size = rsa.bitlen / 8;
    const DWORD half = size / 2;

    BYTE exponent[4];
    DWORD exponentSize = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const BYTE byte = BYTE(rsa.pubexp >> shift);
        if (byte != 0 || exponentSize != 0)
            exponent[exponentSize++] = byte;
    }
    BCRYPT_RSAKEY_BLOB header {};
    header.Magic = BCRYPT_RSAFULLPRIVATE_MAGIC;
    header.BitLength = rsa.bitlen;
    header.cbPublicExp = exponentSize;
    header.cbModulus = size;
    header.cbPrime1 = half;
    header.cbPrime2 = half;
    const auto *headerBytes = reinterpret_cast<const BYTE *>(&header);
    full.assign(headerBytes, headerBytes + sizeof header);
    full.insert(full.end(), exponent, exponent + exponentSize);

    const BYTE *from = blob + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    // modulus, prime1, prime2, exponent1, exponent2, coefficient, private exponent: the same
    // order in both layouts.
    for (const DWORD part : {size, half, half, half, half, half, size}) {
        if (!appendReversed(full, from, end, part))
            return false;
    }
    return true;
}
} // namespace

bool signRsaSha256(const unsigned char *message, std::size_t messageSize, const char *pem,
    std::size_t pemSize, std::string &signature, std::string &error)
{
    signature.clear();
    if (pemSize == 0 || pemSize > std::numeric_limits<DWORD>::max()) {
        error = "no PEM armour in the key text";
        return false;
    }
    std::vector<BYTE> rsaDer;
    if (!rsaPrivateKeyDer(pem, pemSize, rsaDer, error))
        return false;

    BYTE *blob = nullptr;
    DWORD blobSize = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY,
            rsaDer.data(), DWORD(rsaDer.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
            &blobSize))
        return failed("the key is no RSA private key", error);
    std::unique_ptr<BYTE, LocalFreeDeleter> blobOwner(blob);
    std::vector<BYTE> full;
    if (!fullPrivateBlob(blob, blobSize, full)) {
        error = "the decoded RSA private key has an unexpected layout";
        return false;
    }

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0) != 0) {
        error = "CNG has no RSA provider";
        return false;
    }
    BCRYPT_KEY_HANDLE key = nullptr;
    NTSTATUS status = BCryptImportKeyPair(
        algorithm, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, full.data(), ULONG(full.size()), 0);
    if (status != 0) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        error = "CNG cannot import the RSA private key (status " + std::to_string(status) + ")";
        return false;
    }

    const Sha256::Digest digest = Sha256::hash(message, messageSize);
    BCRYPT_PKCS1_PADDING_INFO padding {};
    padding.pszAlgId = BCRYPT_SHA256_ALGORITHM;
    ULONG length = 0;
    status = BCryptSignHash(key, &padding, const_cast<PUCHAR>(digest.data()), ULONG(digest.size()),
        nullptr, 0, &length, BCRYPT_PAD_PKCS1);
    std::string bytes(length, '\0');
    if (status == 0)
        status
            = BCryptSignHash(key, &padding, const_cast<PUCHAR>(digest.data()), ULONG(digest.size()),
                reinterpret_cast<PUCHAR>(bytes.data()), length, &length, BCRYPT_PAD_PKCS1);
    BCryptDestroyKey(key);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (status != 0) {
        error = "CNG signing failed (status " + std::to_string(status) + ")";
        return false;
    }
    bytes.resize(length);
    signature = std::move(bytes);
    return true;
}
