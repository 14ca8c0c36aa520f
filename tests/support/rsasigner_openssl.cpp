#include "rsasigner.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>

namespace {
template <typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// The key of a PEM text, decoded once per text: OpenSSL 3 decodes a private key far more
// slowly than it signs, and the fuzz targets sign every input. Keyed by the text itself, so a
// key file that changes is decoded afresh. Signing with one EVP_PKEY from several threads at
// once is safe; the lock guards the cache alone.
std::shared_ptr<EVP_PKEY> privateKeyFromPem(const char *pem, std::size_t pemSize)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<EVP_PKEY>> keys;
    const std::lock_guard<std::mutex> lock(mutex);
    std::string text(pem, pemSize);
    const auto known = keys.find(text);
    if (known != keys.end())
        return known->second;
    BioPtr bio(BIO_new_mem_buf(pem, int(pemSize)));
    std::shared_ptr<EVP_PKEY> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
        Deleter<EVP_PKEY, EVP_PKEY_free>());
    if (key)
        keys.emplace(std::move(text), key);
    return key;
}

bool failed(const char *step, std::string &error)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    error = std::string(step) + ": " + text;
    return false;
}
} // namespace

bool signRsaSha256(const unsigned char *message, std::size_t messageSize, const char *pem,
    std::size_t pemSize, std::string &signature, std::string &error)
{
    signature.clear();
    if (pemSize > INT_MAX) {
        error = "the key text is too long";
        return false;
    }
    const std::shared_ptr<EVP_PKEY> key = privateKeyFromPem(pem, pemSize);
    if (!key)
        return failed("no private key in the PEM text", error);
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        error = "the private key is not an RSA key";
        return false;
    }

    MdContextPtr context(EVP_MD_CTX_new());
    EVP_PKEY_CTX *keyContext = nullptr; // owned by context
    if (!context
        || EVP_DigestSignInit(context.get(), &keyContext, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) <= 0)
        return failed("cannot start signing", error);
    std::size_t length = 0;
    if (EVP_DigestSign(context.get(), nullptr, &length, message, messageSize) != 1)
        return failed("cannot size the signature", error);
    std::string bytes(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(bytes.data()), &length,
            message, messageSize)
        != 1)
        return failed("signing failed", error);
    bytes.resize(length);
    signature = std::move(bytes);
    return true;
}
