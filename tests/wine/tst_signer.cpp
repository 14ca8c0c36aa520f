// signRsaSha256, the tests' envelope signer, against the OpenSSL command line: RSASSA-PKCS1-v1_5
// is deterministic, so a correct signer gives exactly the bytes of `openssl dgst -sha256 -sign`
// (run-wine-tests.sh writes them), and the updater's own check accepts them. Portable: built with
// mingw-w64 for the CryptoAPI + CNG implementation (run under Wine) and natively for the
// OpenSSL one.
//
//   <program> <fixtures folder>

#include "rsasigner.h"
#include "signature_core.h"
#include "wintest.h"

#include <string>

namespace {
using WinTest::fixture;

struct Signed
{
    bool ok = false;
    std::string signature;
    std::string error;
};

Signed sign(const std::string &message, const std::string &pem)
{
    Signed result;
    result.ok = signRsaSha256(reinterpret_cast<const unsigned char *>(message.data()),
        message.size(), pem.data(), pem.size(), result.signature, result.error);
    return result;
}

// Signs with the key and expects the OpenSSL command line's signature, accepted by the check.
void signsLikeOpenSsl(const std::string &message, const std::string &pem, const char *expected)
{
    const Signed result = sign(message, pem);
    CHECK(result.ok);
    CHECK_EQUAL(result.error, std::string());
    CHECK(result.signature == fixture(expected));
    const std::string key = fixture("launcher-public.pem");
    CHECK(checkRsaSha256Signature(reinterpret_cast<const unsigned char *>(message.data()),
              message.size(), reinterpret_cast<const unsigned char *>(result.signature.data()),
              result.signature.size(), key.data(), key.size())
        == SignatureCheck::Valid);
}

void refused(const std::string &pem)
{
    const Signed result = sign(fixture("payload.json"), pem);
    CHECK(!result.ok);
    CHECK(result.signature.empty());
    CHECK(!result.error.empty());
    std::printf("       refused: %s\n", result.error.c_str());
}
} // namespace

int main(int argc, char **argv)
{
    if (!WinTest::takeFixtureFolder(argc, argv))
        return 2;
    const std::string payload = fixture("payload.json");

    return WinTest::runAll({
        {"PKCS #8 key: the openssl signature",
            [&] { signsLikeOpenSsl(payload, fixture("private.pem"), "payload.sig"); }},
        {"PKCS #1 key: the same signature",
            [&] { signsLikeOpenSsl(payload, fixture("rsa-pkcs1-private.pem"), "payload.sig"); }},
        {"empty message",
            [&] { signsLikeOpenSsl(std::string(), fixture("private.pem"), "empty.sig"); }},
        {"public key instead of a private one", [&] { refused(fixture("launcher-public.pem")); }},
        {"EC private key", [&] { refused(fixture("ec-private.pem")); }},
        {"key not PEM", [&] { refused("not a key\n"); }},
        {"key text empty", [&] { refused(std::string()); }},
    });
}
