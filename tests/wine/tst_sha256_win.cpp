// Sha256 on CNG (run under Wine): the known answers of the OpenSSL implementation's test.

#include "sha256.h"
#include "wintest.h"

#include <string>

namespace {
// Takes the incremental path, a single addData and then resultHex, so that knownAnswer can set it
// against the static Sha256::hash.
std::string hexOf(const std::string &input)
{
    Sha256 hash;
    hash.addData(input.data(), input.size());
    return hash.resultHex();
}

struct KnownAnswer
{
    const char *name;
    std::string input;
    const char *digest;
};

// The 56-byte message fills less than one 64-byte block, but the padding needs at least 9 more
// bytes (0x80 and an 8-byte length). 56 + 9 = 65, so a second block is hashed.
const KnownAnswer knownAnswers[] = {
    {"empty input", std::string(),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1000000, 'a'),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

void knownAnswer(const KnownAnswer &row)
{
    CHECK_EQUAL(hexOf(row.input), std::string(row.digest));
    CHECK_EQUAL(
        Sha256::toHex(Sha256::hash(row.input.data(), row.input.size())), std::string(row.digest));
}

void unevenChunks()
{
    const std::string million(1000000, 'a');
    // The sizes lie around the 64-byte block. The single byte added first shifts every later call:
    // chunks of 63 then end on a block boundary at once (1 + 63 = 64), chunks of 64 straddle one
    // each time, and 999999 gives the whole rest in one call.
    for (std::size_t chunk : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65),
             std::size_t(4096), std::size_t(999999)}) {
        Sha256 hash;
        std::size_t done = 0;
        hash.addData(million.data(), 1);
        done = 1;
        while (done < million.size()) {
            // The last chunk is cut to what is left: with 4096, 244 full chunks leave 575 bytes.
            const std::size_t n = std::min(chunk, million.size() - done);
            hash.addData(million.data() + done, n);
            done += n;
        }
        CHECK_EQUAL(hash.resultHex(),
            std::string("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    }
}

void resultStartsNewDigest()
{
    Sha256 hash;
    hash.addData("abc", 3);
    CHECK_EQUAL(hash.resultHex(),
        std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // No data was added since the last result, so this must be the digest of the empty input, not
    // "abc" again.
    CHECK_EQUAL(hash.resultHex(),
        std::string("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

void resetForgetsData()
{
    Sha256 hash;
    hash.addData("something else", 14);
    // Without this the digest would cover "something else" followed by "abc".
    hash.reset();
    hash.addData("abc", 3);
    CHECK_EQUAL(hash.resultHex(),
        std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
} // namespace

int main()
{
    std::vector<WinTest::Case> cases;
    // The lambda keeps a reference into the static table, which outlives runAll; a loop variable
    // held by value would be gone before the case runs.
    for (const KnownAnswer &row : knownAnswers)
        cases.push_back({row.name, [&row] { knownAnswer(row); }});
    cases.push_back({"uneven chunks", unevenChunks});
    cases.push_back({"result starts a new digest", resultStartsNewDigest});
    cases.push_back({"reset forgets the data", resetForgetsData});
    return WinTest::runAll(cases);
}
