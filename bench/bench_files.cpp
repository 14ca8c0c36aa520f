// Local verification and download at the speed of the hardware, with bounded memory.
//
// Usage: bench_files [--size-mib N] [--dir DIR] [--runs N]
//   (a) hashes one warm file of N MiB (default 1024) with hashLocalFile(), with
//       `openssl dgst -sha256` and with QCryptographicHash, best of the runs, side by side;
//   (b) downloads the same file through a full update check of UpdaterService from the HTTPS
//       fixture server, and reports the peak resident memory (VmHWM) of the downloading
//       process, which must stay under 48 MiB.
// The fixture server and the downloading service each run in a child process of their own
// (this program started with "serve" or "download"), so that the figure is the service's.

#include "buildconfig.h"
#include "fixtureserver.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {
constexpr qint64 mebibyte = 1048576;
constexpr qint64 memoryLimitKiB = 48 * 1024;
const QString version = QStringLiteral("1.0");
const QString fileName = QStringLiteral("data/client.pak");

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool makeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(mebibyte, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        auto *words = reinterpret_cast<quint64 *>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        if (file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written)) < 0)
            return false;
    }
    return true;
}

double bestSeconds(int runs, const std::function<bool()> &work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

QByteArray opensslDigest(const QString &path)
{
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), path});
    if (!openssl.waitForFinished(600000) || openssl.exitCode() != 0)
        return {};
    const QByteArray line = openssl.readAllStandardOutput().trimmed();
    return line.mid(line.lastIndexOf(' ') + 1);
}

QByteArray qtDigest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// Child: serves `path` as the only file of release 1.0 and prints its port; runs until its
// standard input closes.
int serve(const QString &path, const QByteArray &sha256)
{
    FixtureServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "serve: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const UpdaterService::ManifestFile entry
        = server.addFileFromDisk(version, fileName, path, sha256);
    server.publishRelease(version, {entry});
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
        char byte;
        if (std::fread(&byte, 1, 1, stdin) != 1)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// Child: one full check into an empty client directory under `dir`; prints
// "<seconds> <VmHWM before KiB> <VmHWM after KiB> <files>" or a failure.
int download(quint16 port, const QString &dir)
{
    QTemporaryDir client(QDir(dir).filePath(QStringLiteral("client-XXXXXX")));
    if (!client.isValid())
        return 1;
    setTestSiteHost(QStringLiteral("127.0.0.1:%1").arg(port));
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, client.path());
    int result = 2;
    int files = 0;
    QObject::connect(&service, &UpdaterService::updateCompleted, qApp, [&](const QString &, int n) {
        files = n;
        result = 0;
        QCoreApplication::quit();
    });
    QObject::connect(&service, &UpdaterService::failed, qApp, [&](const QString &message) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(message));
        result = 1;
        QCoreApplication::quit();
    });
    const qint64 before = statusKiB("VmHWM");
    QElapsedTimer timer;
    timer.start();
    service.startCheck(true);
    QCoreApplication::exec();
    if (result != 0)
        return result;
    std::printf(
        "%.3f %lld %lld %d\n", timer.nsecsElapsed() / 1e9, before, statusKiB("VmHWM"), files);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.value(0) == QLatin1String("serve"))
        return serve(args.value(1), args.value(2).toLatin1());
    if (args.value(0) == QLatin1String("download"))
        return download(quint16(args.value(1).toUInt()), args.value(2));

    qint64 sizeMiB = 1024;
    int runs = 3;
    QString base = QDir::tempPath();
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--size-mib"))
            sizeMiB = std::max<qint64>(1, args.at(i + 1).toLongLong());
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--dir"))
            base = args.at(i + 1);
    }
    QTemporaryDir work(QDir(base).filePath(QStringLiteral("bench_files-XXXXXX")));
    if (!work.isValid())
        return 1;
    const QString path = work.filePath(QStringLiteral("client.pak"));
    const qint64 size = sizeMiB * mebibyte;
    std::printf("file: %lld MiB of pseudo-random data in %s\n", sizeMiB, qPrintable(work.path()));
    if (!makeFile(path, size))
        return 1;

    // (a) Warm hashing: the first read brings the file into the page cache.
    QByteArray ours = hashLocalFile(path, [](qint64) { return true; });
    const double oursSeconds = bestSeconds(
        runs, [&] { return hashLocalFile(path, [](qint64) { return true; }) == ours; });
    const QByteArray theirs = opensslDigest(path);
    const double opensslSeconds = bestSeconds(runs, [&] { return opensslDigest(path) == theirs; });
    QByteArray qt;
    const double qtSeconds = bestSeconds(1, [&] {
        qt = qtDigest(path);
        return !qt.isEmpty();
    });
    if (ours != theirs || ours != qt) {
        std::fprintf(stderr, "digests differ: %s %s %s\n", ours.constData(), theirs.constData(),
            qt.constData());
        return 1;
    }
    const double mb = size / 1e6;
    std::printf("\nwarm SHA-256 of %lld MiB (best of %d)\n", sizeMiB, runs);
    std::printf("  %-28s %8.3f s  %8.0f MB/s\n", "hashLocalFile (libcrypto)", oursSeconds,
        mb / oursSeconds);
    std::printf("  %-28s %8.3f s  %8.0f MB/s\n", "openssl dgst -sha256", opensslSeconds,
        mb / opensslSeconds);
    std::printf("  %-28s %8.3f s  %8.0f MB/s   (one run, for reference)\n", "QCryptographicHash",
        qtSeconds, mb / qtSeconds);
    std::printf("  hashLocalFile / openssl: %.1f %%\n", 100.0 * opensslSeconds / oursSeconds);

    // (b) Download through the service, in a process of its own.
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("serve"), path, QString::fromLatin1(ours)});
    if (!server.waitForReadyRead(60000))
        return 1;
    const QByteArray port = server.readLine().trimmed();
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("download"), QString::fromLatin1(port), work.path()});
    const bool finished = client.waitForFinished(3600000);
    server.closeWriteChannel();
    server.waitForFinished(10000);
    if (!finished || client.exitCode() != 0)
        return 1;
    const QList<QByteArray> figures = client.readAllStandardOutput().trimmed().split(' ');
    const double seconds = figures.value(0).toDouble();
    const qint64 before = figures.value(1).toLongLong();
    const qint64 peak = figures.value(2).toLongLong();
    std::printf("\ndownload of %lld MiB through UpdaterService (%s file installed)\n", sizeMiB,
        figures.value(3).constData());
    std::printf("  %-28s %8.3f s  %8.0f MB/s\n", "full check", seconds, mb / seconds);
    std::printf("  %-28s %8.1f MiB\n", "VmHWM before the check", before / 1024.0);
    std::printf("  %-28s %8.1f MiB   (limit %lld MiB: %s)\n", "VmHWM after the check",
        peak / 1024.0, memoryLimitKiB / 1024, peak < memoryLimitKiB ? "ok" : "EXCEEDED");
    return peak < memoryLimitKiB ? 0 : 3;
}
