#include "sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

struct Sha256::State
{
    EVP_MD_CTX *context = nullptr;
};

namespace {
// Fetched once per process: EVP_sha256() would make every initialisation look the
// implementation up again in the provider tables, which costs more than hashing a small file.
const EVP_MD *sha256Implementation()
{
    static const EVP_MD *const implementation = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return implementation;
}

// Allocation failures of libcrypto's context leave nothing sensible to do.
void initialise(EVP_MD_CTX *context)
{
    if (!context || EVP_DigestInit_ex(context, sha256Implementation(), nullptr) != 1)
        std::abort();
}

// The context, made on first use: an object that is never fed (the update service's download
// digest in a check that downloads nothing) costs nothing, where the first fetch of the
// implementation in a process is a noticeable part of a short check (bench/RESULTS.md).
EVP_MD_CTX *started(EVP_MD_CTX *&context)
{
    if (!context) {
        context = EVP_MD_CTX_new();
        initialise(context);
    }
    return context;
}
} // namespace

Sha256::Sha256() : state(std::make_unique<State>()) { }

Sha256::~Sha256()
{
    EVP_MD_CTX_free(state->context);
}

void Sha256::reset()
{
    if (state->context)
        initialise(state->context);
}

void Sha256::addData(const void *data, std::size_t size)
{
    if (size > 0)
        EVP_DigestUpdate(started(state->context), data, size);
}

Sha256::Digest Sha256::result()
{
    Digest digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(started(state->context), digest.data(), &length);
    initialise(state->context);
    return digest;
}
