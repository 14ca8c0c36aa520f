#include "signature_core.h"

#include "sha256.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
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

    const unsigned char *der = block.data;
    PubKeyInfoPtr keyInfo(d2i_X509_PUBKEY(nullptr, &der, block.length));
    if (!keyInfo) {
        ERR_clear_error();
        return SignatureCheck::KeyInfoNotRecognised;
    }
    KeyPtr key(X509_PUBKEY_get(keyInfo.get()));
    if (!key) {
        ERR_clear_error();
        return SignatureCheck::KeyNotImportable;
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
