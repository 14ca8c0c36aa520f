#include "signer.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

namespace {
QString lastOpenSslError()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

// Hands OpenSSL the passphrase when it asks for one; `userData` is the QByteArray, possibly
// empty. OpenSSL calls it only for an encrypted key.
struct PassphraseRequest
{
    const QByteArray *passphrase = nullptr;
    bool asked = false;
};

int passphraseCallback(char *buffer, int size, int, void *userData)
{
    auto *request = static_cast<PassphraseRequest *>(userData);
    request->asked = true;
    const QByteArray &passphrase = *request->passphrase;
    if (passphrase.isEmpty() || passphrase.size() > size)
        return -1;
    std::memcpy(buffer, passphrase.constData(), size_t(passphrase.size()));
    return int(passphrase.size());
}

QByteArray bioContents(BIO *bio)
{
    BUF_MEM *memory = nullptr;
    BIO_get_mem_ptr(bio, &memory);
    return memory ? QByteArray(memory->data, qsizetype(memory->length)) : QByteArray();
}
} // namespace

struct RsaSigner::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

RsaSigner::RsaSigner() = default;
RsaSigner::~RsaSigner() = default;

bool RsaSigner::load(const QByteArray &pem, const QByteArray &passphrase, QString &error)
{
    key.reset();
    if (pem.size() > INT_MAX) {
        error = QStringLiteral("the private key text is too long");
        return false;
    }
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) {
        error = QStringLiteral("cannot read the private key: %1").arg(lastOpenSslError());
        return false;
    }
    PassphraseRequest request {&passphrase, false};
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, passphraseCallback, &request);
    BIO_free(bio);
    if (!pkey) {
        if (request.asked && passphrase.isEmpty())
            error = QStringLiteral("the private key is encrypted: give its passphrase with "
                                   "--passphrase-file or --passphrase-env");
        else if (request.asked)
            error = QStringLiteral("the private key cannot be decrypted with the passphrase "
                                   "given: %1")
                        .arg(lastOpenSslError());
        else
            error = QStringLiteral("the private key is not a PEM private key: %1")
                        .arg(lastOpenSslError());
        ERR_clear_error();
        return false;
    }
    auto loaded = std::make_unique<Key>();
    loaded->pkey = pkey;
    if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
        error = QStringLiteral("the private key is not an RSA key");
        return false;
    }
    key = std::move(loaded);
    return true;
}

QByteArray RsaSigner::sign(const QByteArray &message, QString &error) const
{
    if (!key) {
        error = QStringLiteral("no private key loaded");
        return QByteArray();
    }
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_PKEY_CTX *keyContext = nullptr;
    QByteArray signature;
    size_t length = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
    if (context && EVP_DigestSignInit(context, &keyContext, EVP_sha256(), nullptr, key->pkey) == 1
        && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1
        && EVP_DigestSign(context, nullptr, &length, data, size_t(message.size())) == 1) {
        signature.resize(qsizetype(length));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                data, size_t(message.size()))
            == 1) {
            signature.resize(qsizetype(length));
        } else {
            signature.clear();
        }
    }
    if (signature.isEmpty())
        error = QStringLiteral("signing failed: %1").arg(lastOpenSslError());
    EVP_MD_CTX_free(context);
    return signature;
}

bool RsaSigner::generate(int bits, const QByteArray &passphrase, QByteArray &privatePem,
    QByteArray &publicPem, QString &error)
{
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits));
    if (!pkey) {
        error = QStringLiteral("key generation failed: %1").arg(lastOpenSslError());
        return false;
    }
    BIO *privateBio = BIO_new(BIO_s_mem());
    BIO *publicBio = BIO_new(BIO_s_mem());
    const EVP_CIPHER *cipher = passphrase.isEmpty() ? nullptr : EVP_aes_256_cbc();
    // The passphrase goes to OpenSSL as a buffer with its length, never through a callback
    // that could prompt.
    QByteArray secret = passphrase;
    const bool ok = privateBio && publicBio
        && PEM_write_bio_PKCS8PrivateKey(privateBio, pkey, cipher, cipher ? secret.data() : nullptr,
               cipher ? int(secret.size()) : 0, nullptr, nullptr)
            == 1
        && PEM_write_bio_PUBKEY(publicBio, pkey) == 1;
    secret.fill('\0');
    if (ok) {
        privatePem = bioContents(privateBio);
        publicPem = bioContents(publicBio);
    } else {
        error = QStringLiteral("cannot write the key: %1").arg(lastOpenSslError());
    }
    BIO_free(privateBio);
    BIO_free(publicBio);
    EVP_PKEY_free(pkey);
    return ok;
}
