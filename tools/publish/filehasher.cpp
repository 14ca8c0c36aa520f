/*
 * Fills in the SHA-256 digest of each listed client file, reading the files in parallel on Qt's
 * thread pool. The calling thread meanwhile runs a local event loop, which needs a
 * QCoreApplication, and prints progress once a second. Workers and caller share one Progress
 * object of atomics, through which a failing worker also tells the others to stop. The digests are
 * copied into the caller's records only after all files succeeded, so a failed call leaves the
 * records unchanged.
 */
#include "filehasher.h"

#include "sha256.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Both members are empty when a file was abandoned because another one failed.
struct HashResult
{
    QByteArray digest; // empty on failure
    QString error;
};

struct Progress
{
    std::atomic<qint64> bytes {0};
    std::atomic<int> files {0};
    std::atomic<bool> stop {false}; // set by the first failure: the others end early
};

// Runs on a pool thread.
HashResult hashOne(const QDir &root, const Protocol::ManifestFile &file, Progress &progress)
{
    // Reads of 1 MiB; the stop flag is checked between them, so a large file is given up after at
    // most one more chunk.
    constexpr qint64 chunkSize = 1 << 20;
    HashResult result;
    QFile input(root.filePath(file.path));
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = QStringLiteral("cannot read \"%1\": %2").arg(file.path, input.errorString());
        progress.stop = true;
        return result;
    }
    Sha256 hash;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 total = 0;
    while (!progress.stop) {
        const qint64 got = input.read(buffer.data(), chunkSize);
        if (got < 0) {
            result.error
                = QStringLiteral("cannot read \"%1\": %2").arg(file.path, input.errorString());
            progress.stop = true;
            return result;
        }
        if (got == 0)
            break;
        hash.addData(buffer.constData(), std::size_t(got));
        total += got;
        progress.bytes += got;
    }
    // A file already read to its listed size when the flag is set falls through and still gets its
    // digest.
    if (progress.stop && result.error.isEmpty() && total != file.size)
        return result; // abandoned because another file failed
    // Catches a file that grew or shrank since it was listed: 5000 bytes listed and 5120 read is
    // an error, as the manifest's size would be wrong.
    if (total != file.size) {
        result.error = QStringLiteral("\"%1\" changed while it was being published (%2 bytes "
                                      "found, %3 read)")
                           .arg(file.path)
                           .arg(file.size)
                           .arg(total);
        progress.stop = true;
        return result;
    }
    result.digest = QByteArray::fromStdString(hash.resultHex());
    ++progress.files;
    return result;
}

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

bool hashClientFiles(
    const QString &clientDirectory, QList<Protocol::ManifestFile> &files, QString &error)
{
    const QDir root(QDir::cleanPath(QFileInfo(clientDirectory).absoluteFilePath()));
    qint64 totalBytes = 0;
    for (const Protocol::ManifestFile &file : std::as_const(files))
        totalBytes += file.size;

    Progress progress;
    QFutureWatcher<HashResult> watcher;
    QEventLoop loop;
    // Connected before setFuture, so that a quick finish cannot be missed.
    QObject::connect(&watcher, &QFutureWatcher<HashResult>::finished, &loop, &QEventLoop::quit);

    const auto report = [&] {
        const qint64 bytes = progress.bytes;
        // Whole percent, rounded down; an empty total would divide by zero and counts as 100.
        const int percent = totalBytes > 0 ? int(bytes * 100 / totalBytes) : 100;
        std::fprintf(stderr, "zarvenor-publish: hashed %d of %lld files, %s of %s MiB (%d %%)\n",
            progress.files.load(), static_cast<long long>(files.size()),
            qPrintable(mebibytes(bytes)), qPrintable(mebibytes(totalBytes)), percent);
        std::fflush(stderr);
    };
    QTimer ticker;
    ticker.setInterval(1000);
    QObject::connect(&ticker, &QTimer::timeout, report);

    QElapsedTimer clock;
    clock.start();
    // The tasks use root and progress by reference, so this function must not return before they
    // end. Results keep the order of files, whichever task finishes first.
    watcher.setFuture(QtConcurrent::mapped(
        std::as_const(files), [&root, &progress](const Protocol::ManifestFile &file) {
            return hashOne(root, file, progress);
        }));
    ticker.start();
    // A quit() issued before exec() has no effect, so entering the loop after the finish could
    // wait forever.
    if (!watcher.isFinished())
        loop.exec();
    ticker.stop();
    report();

    const QList<HashResult> results = watcher.future().results();
    // Reports the first error in list order, which need not be the one that happened first.
    for (const HashResult &result : results) {
        if (!result.error.isEmpty()) {
            error = result.error;
            return false;
        }
    }
    // The loop below pairs results and files by index, which needs equal counts.
    const bool complete = results.size() == files.size()
        && std::none_of(results.cbegin(), results.cend(),
            [](const HashResult &result) { return result.digest.isEmpty(); });
    if (!complete) {
        error = QStringLiteral("hashing stopped before every file was read");
        return false;
    }
    for (qsizetype i = 0; i < files.size(); ++i)
        files[i].sha256 = results.at(i).digest;
    std::fprintf(stderr, "zarvenor-publish: %lld files hashed in %.1f s\n",
        static_cast<long long>(files.size()), double(clock.elapsed()) / 1000.0);
    return true;
}
