#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Signs messages with RSASSA-PKCS1-v1_5 over SHA-256 (RFC 8017) with one private key, through
// OpenSSL libcrypto. The key is decoded once, by load().
class RsaSigner
{
public:
    RsaSigner();
    ~RsaSigner();
    RsaSigner(const RsaSigner &) = delete;
    RsaSigner &operator=(const RsaSigner &) = delete;

    // `pem` is an unencrypted PEM private key (PKCS#8 or traditional RSA form). False, with
    // the reason in `error`, when it cannot be decoded or is not an RSA key.
    bool load(const QByteArray &pem, QString &error);
    // The raw signature bytes (the modulus length) over `message`. Empty, with the reason in
    // `error`, on failure.
    QByteArray sign(const QByteArray &message, QString &error) const;

private:
    struct Key;
    std::unique_ptr<Key> key;
};
