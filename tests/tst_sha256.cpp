/*
 * Runs Sha256 against fixed digests and against QCryptographicHash, so a mistake has to agree with
 * an independent implementation to pass unseen. The data-driven tests feed the same kind of input
 * whole and in pieces whose sizes fall on, just under and just over the 64-byte block. The
 * remaining tests cover the object's life: reading a result ends one digest and begins the next,
 * and a reset drops what was added before it.
 */
#include "sha256.h"

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>

namespace {
// Takes a non-const reference because reading the result ends the digest: a second call on the
// same object gives the digest of empty input.
QByteArray hexOf(Sha256 &hash)
{
    return QByteArray::fromStdString(hash.resultHex());
}

QByteArray sampleData()
{
    QByteArray data(300000, Qt::Uninitialized);
    // A fixed start value makes the bytes the same on each run. The quint32 arithmetic wraps
    // modulo 2^32, and the top byte is taken because the low bits of such a generator repeat after
    // short periods.
    quint32 state = 0x2545F491u;
    for (char &byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return data;
}
} // namespace

class tst_Sha256 : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void unevenChunks_data();
    void unevenChunks();
    void resultStartsNewDigest();
    void resetForgetsData();
    void unusedObject();
};

void tst_Sha256::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");

    QTest::newRow("empty input")
        << QByteArray()
        << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray(
        "abc") << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The 56 bytes, the 0x80 marker and the 8-byte length come to 65, one more than a block, so
    // the padding spills into a second block.
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so the padding gets a block to itself.
    QTest::newRow("a million a") << QByteArray(1000000,
        'a') << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void tst_Sha256::knownAnswers()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);

    Sha256 hash;
    hash.addData(input.constData(), std::size_t(input.size()));
    QCOMPARE(hexOf(hash), digest);

    const Sha256::Digest raw = Sha256::hash(input.constData(), std::size_t(input.size()));
    const QByteArray rawBytes(reinterpret_cast<const char *>(raw.data()), int(raw.size()));
    QCOMPARE(rawBytes, QByteArray::fromHex(digest));
    QCOMPARE(rawBytes, QCryptographicHash::hash(input, QCryptographicHash::Sha256));
}

void tst_Sha256::unevenChunks_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("chunkSizes");

    const QByteArray million(1000000, 'a');
    const QByteArray sample = sampleData();
    // The list repeats, so this row makes a million calls of one byte each.
    QTest::newRow("a million a, one byte then the rest") << million << QList<int> {1};
    QTest::newRow("a million a, 63-byte chunks") << million << QList<int> {63};
    QTest::newRow("a million a, block-sized chunks") << million << QList<int> {64};
    QTest::newRow("a million a, 65-byte chunks") << million << QList<int> {65};
    // One round adds up to 5174 bytes. After 57 rounds 5082 bytes remain, and the 4099 entry is
    // then cut to the last 4010. The 0 entry makes a call that adds nothing.
    QTest::newRow("sample, mixed chunk sizes") << sample << QList<int> {1, 7, 64, 1000, 4099, 0, 3};
    QTest::newRow("sample, 1 MiB chunk larger than the data") << sample << QList<int> {1048576};
}

// Data fed in pieces gives the same digest as QCryptographicHash over the whole. The chunk
// sizes repeat in turn until the data is used up.
void tst_Sha256::unevenChunks()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, chunkSizes);

    Sha256 hash;
    qsizetype offset = 0;
    // The offset ends the loop, not the index, so a list needs at least one size above zero. An
    // empty list would divide by zero in the modulo.
    for (qsizetype i = 0; offset < input.size(); ++i) {
        const qsizetype chunk
            = std::min<qsizetype>(chunkSizes.at(i % chunkSizes.size()), input.size() - offset);
        hash.addData(input.constData() + offset, std::size_t(chunk));
        offset += chunk;
    }
    QCOMPARE(hexOf(hash), QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

void tst_Sha256::resultStartsNewDigest()
{
    Sha256 hash;
    hash.addData("first stream", 12);
    QCOMPARE(
        hexOf(hash), QCryptographicHash::hash("first stream", QCryptographicHash::Sha256).toHex());
    hash.addData("abc", 3);
    QCOMPARE(hexOf(hash),
        QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Nothing was added since the last read, so this is the digest of empty input and not "abc"
    // again.
    QCOMPARE(hexOf(hash),
        QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

void tst_Sha256::resetForgetsData()
{
    Sha256 hash;
    hash.addData("discarded", 9);
    hash.reset();
    // Splitting "abc" over two calls also shows that the reset left no stray buffered bytes or
    // length behind.
    hash.addData("ab", 2);
    hash.addData("c", 1);
    QCOMPARE(hexOf(hash),
        QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// An object that has been given nothing yet (the service's download digest before its first
// download): reset, result and then data behave as on any other object, and one that is never
// used is destroyed cleanly.
void tst_Sha256::unusedObject()
{
    const QByteArray empty("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    {
        Sha256 hash;
        hash.reset();
        QCOMPARE(hexOf(hash), empty);
    }
    {
        Sha256 hash;
        QCOMPARE(hexOf(hash), empty);
        hash.addData("abc", 3);
        QCOMPARE(hexOf(hash),
            QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
    Sha256 neverUsed;
}

QTEST_GUILESS_MAIN(tst_Sha256)
#include "tst_sha256.moc"
