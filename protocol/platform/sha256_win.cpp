#include "sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <limits>

namespace {
// The algorithm provider is opened once per process and never closed; CNG objects made from it
// may be used from any thread, one hash object per thread at a time.
BCRYPT_ALG_HANDLE sha256Provider()
{
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
                &handle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG)))
            std::abort();
        return handle;
    }();
    return provider;
}
} // namespace

// A reusable hash object: BCryptFinishHash leaves it ready for a new digest. Allocation
// failures of CNG leave nothing sensible to do.
struct Sha256::State
{
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    if (!BCRYPT_SUCCESS(BCryptCreateHash(
            sha256Provider(), &state->hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG)))
        std::abort();
}

Sha256::~Sha256()
{
    if (state->hash)
        BCryptDestroyHash(state->hash);
}

void Sha256::reset()
{
    // Finishing discards whatever was added and leaves the reusable object empty.
    Digest discarded {};
    BCryptFinishHash(state->hash, discarded.data(), ULONG(discarded.size()), 0);
}

void Sha256::addData(const void *data, std::size_t size)
{
    // BCryptHashData takes at most 4 GiB - 1 per call.
    auto *bytes = static_cast<PUCHAR>(const_cast<void *>(data));
    while (size > 0) {
        const ULONG chunk = size > std::numeric_limits<ULONG>::max()
            ? std::numeric_limits<ULONG>::max()
            : ULONG(size);
        if (!BCRYPT_SUCCESS(BCryptHashData(state->hash, bytes, chunk, 0)))
            std::abort();
        bytes += chunk;
        size -= chunk;
    }
}

Sha256::Digest Sha256::result()
{
    Digest digest {};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state->hash, digest.data(), ULONG(digest.size()), 0)))
        std::abort();
    return digest;
}
