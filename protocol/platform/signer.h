#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Signs messages with RSASSA-PKCS1-v1_5 over SHA-256 (RFC 8017) with one private key, through
// OpenSSL libcrypto: the publisher's signatures, and the tests' on every platform but Windows
// (tests/support/rsasigner.h). The key is decoded once, by load(); sign() may then run on
// several threads at once.
class RsaSigner
{
public:
    RsaSigner();
    ~RsaSigner();
    RsaSigner(const RsaSigner &) = delete;
    RsaSigner &operator=(const RsaSigner &) = delete;

    // `pem` is a PEM private key (PKCS#8, encrypted PKCS#8 or traditional RSA form). An
    // encrypted key is decrypted with `passphrase`; without one it is refused (never a prompt
    // on a terminal). False, with the reason in `error`, when it cannot be decoded or is not an
    // RSA key.
    bool load(const QByteArray &pem, const QByteArray &passphrase, QString &error);
    // The raw signature bytes (the modulus length) over `message`. Empty, with the reason in
    // `error`, on failure.
    QByteArray sign(const QByteArray &message, QString &error) const;

    // A new RSA key of `bits` bits from OpenSSL's generator. `privatePem` receives it as PKCS#8
    // PEM, encrypted with AES-256-CBC under `passphrase` when that is not empty; `publicPem`
    // its SubjectPublicKeyInfo PEM, the form the launcher compiles in. False, with the reason
    // in `error`, when OpenSSL fails.
    static bool generate(int bits, const QByteArray &passphrase, QByteArray &privatePem,
        QByteArray &publicPem, QString &error);

private:
    struct Key;
    std::unique_ptr<Key> key;
};
