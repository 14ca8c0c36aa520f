/*
 * Decodes a PEM private key once and signs messages with it through OpenSSL's EVP interface.
 * load() leaves the decoded key in a Key object, which sign() only reads, making a fresh digest
 * context for each call. When an OpenSSL call fails, the error text is built from OpenSSL's own
 * error queue.
 */
#include "rsasigner.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {
// Reports the oldest queued error, then empties the queue so that leftovers are not blamed for a
// later failure.
QString lastOpenSslError()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}
} // namespace

struct RsaSigner::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

RsaSigner::RsaSigner() = default;
// Defined here because unique_ptr needs the complete Key to delete it.
RsaSigner::~RsaSigner() = default;

bool RsaSigner::load(const QByteArray &pem, QString &error)
{
    // Dropped first, so that after a failed load sign() refuses instead of using the previous key.
    key.reset();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) {
        error = QStringLiteral("cannot read the private key: %1").arg(lastOpenSslError());
        return false;
    }
    // A null passphrase callback with an empty passphrase: an encrypted key fails to decode
    // instead of prompting on a terminal.
    char empty[] = "";
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, empty);
    BIO_free(bio);
    if (!pkey) {
        error = QStringLiteral("the private key is not an unencrypted PEM private key: %1")
                    .arg(lastOpenSslError());
        return false;
    }
    // Takes ownership before the type check, so the early return below frees the key.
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
    // `keyContext` belongs to `context` and is not freed separately.
    if (context && EVP_DigestSignInit(context, &keyContext, EVP_sha256(), nullptr, key->pkey) == 1
        && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1
        && EVP_DigestSign(context, nullptr, &length, data, size_t(message.size())) == 1) {
        // The call without a buffer gave only the maximum length; the next one sets the length
        // really written, hence the second resize.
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
