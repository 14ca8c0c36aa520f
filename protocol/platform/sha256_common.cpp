/*
 * Derives the hexadecimal and one-shot forms from result(), independent of the crypto library
 * behind it.
 */
#include "sha256.h"

std::string Sha256::resultHex()
{
    return toHex(result());
}

Sha256::Digest Sha256::hash(const void *data, std::size_t size)
{
    Sha256 sha;
    sha.addData(data, size);
    return sha.result();
}

std::string Sha256::toHex(const Digest &digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // The high half goes first and zeros are kept: 0x0a gives "0a".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}
