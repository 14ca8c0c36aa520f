#include "signature_core.h"

#include "sha256.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace {
template <typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using PubKeyInfoPtr = std::unique_ptr<X509_PUBKEY, Deleter<X509_PUBKEY, X509_PUBKEY_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using AlgorithmPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR, X509_ALGOR_free>>;
using BitStringPtr
    = std::unique_ptr<ASN1_BIT_STRING, Deleter<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;

struct PemBlock
{
    char *name = nullptr;
    char *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;
    ~PemBlock()
    {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
};
// The RSA key of a SubjectPublicKeyInfo (`der`, `length` bytes) whose algorithm is
// rsaEncryption, read with libcrypto's plain DER functions; null for anything else.
//
// d2i_X509_PUBKEY reads the same structure, but it also builds the key through libcrypto's
// provider decoders, which try every decoder that might apply: far slower than this plain
// read (bench/RESULTS.md), and every answer of the updater API is checked with a key imported
// afresh. Whatever this does not read is left to d2i_X509_PUBKEY, which then tells what is
// wrong with it.
KeyPtr plainRsaKey(const unsigned char *der, long length)
{
    const unsigned char *p = der;
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    const int header = ASN1_get_object(&p, &contentLength, &tag, &tagClass, length);
    if ((header & 0x80) != 0 || (header & V_ASN1_CONSTRUCTED) == 0 || tag != V_ASN1_SEQUENCE
        || tagClass != V_ASN1_UNIVERSAL)
        return KeyPtr();
    const unsigned char *const end = p + contentLength;

    AlgorithmPtr algorithm(d2i_X509_ALGOR(nullptr, &p, end - p));
    if (!algorithm)
        return KeyPtr();
    const ASN1_OBJECT *algorithmId = nullptr;
    X509_ALGOR_get0(&algorithmId, nullptr, nullptr, algorithm.get());
    if (OBJ_obj2nid(algorithmId) != NID_rsaEncryption)
        return KeyPtr();
    BitStringPtr bits(d2i_ASN1_BIT_STRING(nullptr, &p, end - p));
    if (!bits || p != end)
        return KeyPtr();

    // The bit string holds the RSAPublicKey (modulus and exponent), all of it.
    const unsigned char *rsaDer = ASN1_STRING_get0_data(bits.get());
    const long rsaLength = ASN1_STRING_length(bits.get());
    KeyPtr key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &rsaDer, rsaLength));
    if (!key || rsaDer != ASN1_STRING_get0_data(bits.get()) + rsaLength)
        return KeyPtr();
    return key;
}
} // namespace

SignatureCheck checkRsaSha256Signature(const unsigned char *message, std::size_t messageSize,
    const unsigned char *signature, std::size_t signatureSize, const char *pem, std::size_t pemSize)
{
    if (pemSize == 0 || pemSize > INT_MAX)
        return SignatureCheck::PemNotRecognised;

    // PEM armour, then its base64 body. libcrypto reports a missing armour as "no start
    // line"; every other failure of the read is a body that does not decode.
    PemBlock block;
    {
        BioPtr bio(BIO_new_mem_buf(pem, int(pemSize)));
        if (!bio)
            return SignatureCheck::PemNotRecognised;
        ERR_clear_error();
        if (PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length) != 1) {
            const unsigned long reason = ERR_GET_REASON(ERR_peek_last_error());
            ERR_clear_error();
            return reason == PEM_R_NO_START_LINE ? SignatureCheck::PemNotRecognised
                                                 : SignatureCheck::PemNotDecodable;
        }
    }
    if (block.length <= 0)
        return SignatureCheck::PemNotDecodable;

    KeyPtr key = plainRsaKey(block.data, block.length);
    if (!key) {
        ERR_clear_error();
        const unsigned char *der = block.data;
        PubKeyInfoPtr keyInfo(d2i_X509_PUBKEY(nullptr, &der, block.length));
        if (!keyInfo) {
            ERR_clear_error();
            return SignatureCheck::KeyInfoNotRecognised;
        }
        key.reset(X509_PUBKEY_get(keyInfo.get()));
        if (!key) {
            ERR_clear_error();
            return SignatureCheck::KeyNotImportable;
        }
    }

    const Sha256::Digest digest = Sha256::hash(message, messageSize);

    // Verification over the digest with the SHA-256 DigestInfo inside PKCS #1 v1.5 padding.
    // A key that is not RSA fails at the padding step, a signature of the wrong length in the
    // verification itself: both are an invalid signature.
    KeyContextPtr context(EVP_PKEY_CTX_new(key.get(), nullptr));
    const bool valid = context && EVP_PKEY_verify_init(context.get()) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1
        && EVP_PKEY_verify(context.get(), signature, signatureSize, digest.data(), digest.size())
            == 1;
    ERR_clear_error();
    return valid ? SignatureCheck::Valid : SignatureCheck::SignatureInvalid;
}
