#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Incremental SHA-256 backed by the platform's crypto library (OpenSSL libcrypto, or CNG on
// Windows), which uses the processor's SHA instructions where it has them.
//
// Free of Qt so that the Windows implementation can be built and tested on its own.
// Not thread-safe; one object per stream of data.
class Sha256
{
public:
    static constexpr std::size_t digestSize = 32;
    using Digest = std::array<std::uint8_t, digestSize>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // Forgets everything added so far and starts a new digest.
    void reset();
    void addData(const void *data, std::size_t size);
    // The digest of everything added since construction or the last reset(). The object is
    // reset afterwards, ready for a new stream.
    Digest result();
    // result() as 64 lower-case hexadecimal characters.
    std::string resultHex();

    static Digest hash(const void *data, std::size_t size);
    static std::string toHex(const Digest &digest);

private:
    struct State;
    std::unique_ptr<State> state;
};
