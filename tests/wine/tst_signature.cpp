// checkRsaSha256Signature against signatures made by the OpenSSL command line (run-wine-tests.sh
// writes the fixtures). Portable: built with mingw-w64 for the CNG implementation (run under
// Wine) and natively for the OpenSSL one, so that both answer every case the same way.
//
//   <program> <fixtures folder>

#include "signature_core.h"
#include "wintest.h"

#include <string>

namespace {
using WinTest::fixture;

// Gives each result its own text, so that comparing texts compares results and a failed check
// prints something readable. A new enumerator needs a text here: two unlisted ones would both read
// "?" and pass as equal.
const char *nameOf(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::Valid:
        return "valid";
    case SignatureCheck::PemNotRecognised:
        return "A chave pública incorporada não é válida.";
    case SignatureCheck::PemNotDecodable:
        return "Não foi possível decodificar a chave pública.";
    case SignatureCheck::KeyInfoNotRecognised:
        return "Formato da chave pública não reconhecido.";
    case SignatureCheck::KeyNotImportable:
        return "Não foi possível importar a chave pública RSA.";
    case SignatureCheck::SignatureInvalid:
        return "A assinatura do manifesto é inválida.";
    }
    return "?";
}

// Passes explicit sizes, so zero bytes inside a signature count and an empty key text arrives with
// size 0.
std::string check(const std::string &message, const std::string &signature, const std::string &pem)
{
    return nameOf(checkRsaSha256Signature(reinterpret_cast<const unsigned char *>(message.data()),
        message.size(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
        pem.data(), pem.size()));
}

void row(const std::string &message, const std::string &signature, const std::string &pem,
    SignatureCheck expected)
{
    CHECK_EQUAL(check(message, signature, pem), std::string(nameOf(expected)));
}

std::string payloadWithOneByteChanged()
{
    std::string payload = fixture("payload.json");
    // Flips the lowest bit of the middle byte, for example '0' (0x30) to '1' (0x31). The length
    // stays the same, so only the content can cause the refusal.
    payload[payload.size() / 2] ^= 0x01;
    return payload;
}
} // namespace

int main(int argc, char **argv)
{
    // Must come before the first fixture() call, which reads from the folder stored here. Exit
    // code 2 keeps a usage error apart from the 1 of failed checks.
    if (!WinTest::takeFixtureFolder(argc, argv))
        return 2;
    // Loaded once and captured by reference by the cases, which all run before main returns. A
    // fixture missing here is counted before the first case, so runAll still returns 1 even if
    // every case passes.
    const std::string payload = fixture("payload.json");
    const std::string signature = fixture("payload.sig");
    const std::string key = fixture("launcher-public.pem");
    using S = SignatureCheck;

    // 384 bytes is the signature length of a 3072-bit RSA key. The two length cases use 383 and
    // 385 bytes, each keeping the genuine bytes it has room for, so a check that ignored the
    // length could be caught.
    return WinTest::runAll({
        {"valid signature", [&] { row(payload, signature, key, S::Valid); }},
        {"signature is 384 bytes", [&] { CHECK_EQUAL(signature.size(), std::size_t(384)); }},
        {"one payload byte changed",
            [&] { row(payloadWithOneByteChanged(), signature, key, S::SignatureInvalid); }},
        {"signature one byte short",
            [&] { row(payload, signature.substr(0, 383), key, S::SignatureInvalid); }},
        {"signature one byte long",
            [&] { row(payload, signature + '\0', key, S::SignatureInvalid); }},
        {"signature of another payload",
            [&] { row(fixture("other.json"), signature, key, S::SignatureInvalid); }},
        {"key not PEM", [&] { row(payload, signature, "not a key\n", S::PemNotRecognised); }},
        {"key text empty", [&] { row(payload, signature, std::string(), S::PemNotRecognised); }},
        {"key is PKCS #1, not a SubjectPublicKeyInfo",
            [&] {
                // The expected result is about the key's structure, not its PEM wrapping, which
                // sets this case apart from "key not PEM".
                row(payload, signature, fixture("rsa-pkcs1-public.pem"), S::KeyInfoNotRecognised);
            }},
        {"key info names RSA but holds no RSA key",
            [&] {
                // One stage further: the algorithm is recognised as RSA, and the refusal is
                // expected only when the key itself is imported.
                row(payload, signature, fixture("broken-rsa-public.pem"), S::KeyNotImportable);
            }},
        {"EC key with its own valid signature",
            [&] {
                // The signature belongs to this key, so a mismatched pair cannot explain the
                // refusal. The expected answer is an invalid signature, not one of the key errors.
                row(payload, fixture("payload.ecsig"), fixture("ec-public.pem"),
                    S::SignatureInvalid);
            }},
    });
}
