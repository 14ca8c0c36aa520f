#include "benchchild.h"

#include "envelope.h"
#include "protocol.h"
#include "requests.h"
#include "sha256.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"
#include "writeback.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr qint64 readBufferBytes = 4 * 1024 * 1024;
constexpr int transferTimeoutMs = 300000;
// The update service's write block and its step of early write-back.
constexpr qint64 writeBlockBytes = 1024 * 1024;
constexpr qint64 writeBackBytes = 8 * 1024 * 1024;

double seconds(qint64 nanoseconds)
{
    return nanoseconds / 1e9;
}

// Times of the download phase split at one file: the time from the start of `bigPath` to the
// start of the next file (or the end) is the big file's, the rest is the small files'.
struct PhaseSplit
{
    qint64 bigStart = -1;
    qint64 bigEnd = -1;

    void fileStarted(const QString &path, const QString &bigPath, qint64 now)
    {
        if (bigStart >= 0 && bigEnd < 0)
            bigEnd = now;
        if (path == bigPath)
            bigStart = now;
    }
    void finished(qint64 now)
    {
        if (bigStart >= 0 && bigEnd < 0)
            bigEnd = now;
    }
    qint64 big() const { return bigStart >= 0 ? bigEnd - bigStart : 0; }
};
} // namespace

namespace {
// Samples the resident memory every 2 ms on a thread of its own and keeps the largest figure
// seen in each phase of the check (0 up to the verification, 1 verification, 2 download), so
// that the peak can be placed.
// Samples the resident memory every 2 ms on a thread of its own. Each sample is one pread() of
// /proc/self/statm into a small array (no file object, no allocation), so the sampler takes as
// little processor time as it can from the measured work beside it.
class MemorySampler
{
public:
    MemorySampler() :
        statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC)), thread([this] {
            while (!stop.load()) {
                const qint64 kib = residentKiB();
                const int p = phase.load();
                if (kib > peaks[p].load())
                    peaks[p].store(kib);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~MemorySampler()
    {
        stop.store(true);
        thread.join();
        if (statm >= 0)
            ::close(statm);
    }

    std::atomic<int> phase {0};
    std::atomic<qint64> peaks[3] {{0}, {0}, {0}};

private:
    // The second field of statm: resident pages.
    qint64 residentKiB() const
    {
        char text[128];
        const ssize_t n = statm >= 0 ? ::pread(statm, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return 0;
        text[n] = 0;
        const char *field = std::strchr(text, ' ');
        return field ? std::strtoll(field + 1, nullptr, 10) * 4 : 0;
    }

    const int statm;
    std::atomic<bool> stop {false};
    std::thread thread;
};
} // namespace

int runServiceCheck(const QString &siteHost, const QString &clientDir, bool fast,
    const QString &bigPath, int downloadAhead)
{
    // Not for the fast path, whose whole process is timed.
    std::optional<MemorySampler> memory;
    if (!fast)
        memory.emplace();
    setTestSiteHost(siteHost);
    if (downloadAhead >= 0)
        setTestDownloadAhead(downloadAhead);
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, clientDir);

    QElapsedTimer clock;
    qint64 verifyStart = -1;
    qint64 downloadStart = -1;
    qint64 end = -1;
    PhaseSplit split;
    int result = 2;
    int files = 0;

    QObject::connect(&service, &UpdaterService::statusChanged, qApp,
        [&](const QString &status, const QString &detail) {
            const qint64 now = clock.nsecsElapsed();
            if (status == QStringLiteral("CONFERINDO SEU JOGO...") && verifyStart < 0) {
                verifyStart = now;
                if (memory)
                    memory->phase.store(1);
            }
            if (status == QStringLiteral("BAIXANDO ATUALIZAÇÃO...")) {
                if (memory)
                    memory->phase.store(2);
                if (downloadStart < 0)
                    downloadStart = now;
                split.fileStarted(detail, bigPath, now);
            }
        });
    QObject::connect(&service, &UpdaterService::updateCompleted, qApp, [&](const QString &, int n) {
        end = clock.nsecsElapsed();
        files = n;
        result = 0;
        QCoreApplication::quit();
    });
    QObject::connect(&service, &UpdaterService::failed, qApp, [&](const QString &message) {
        std::fprintf(stderr, "check failed: %s\n", qPrintable(message));
        result = 1;
        QCoreApplication::quit();
    });

    clock.start();
    service.startCheck(!fast);
    QCoreApplication::exec();
    if (result != 0)
        return result;
    split.finished(end);

    const qint64 verifyEnd = downloadStart >= 0 ? downloadStart : end;
    const qint64 download = downloadStart >= 0 ? end - downloadStart : 0;
    std::printf("total=%.6f verify=%.6f download=%.6f big=%.6f small=%.6f files=%d "
                "rssBefore=%lld rssVerify=%lld rssDownload=%lld\n",
        seconds(end), verifyStart >= 0 ? seconds(verifyEnd - verifyStart) : 0.0, seconds(download),
        seconds(split.big()), seconds(download - split.big()), files,
        memory ? memory->peaks[0].load() : 0, memory ? memory->peaks[1].load() : 0,
        memory ? memory->peaks[2].load() : 0);
    return 0;
}

namespace {
// The paths of `listFile`, one a line; false when it cannot be read.
bool readPathList(const QString &listFile, QStringList &paths)
{
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (!line.isEmpty())
            paths.append(QString::fromUtf8(line));
    }
    return true;
}

// Both bare downloaders: every path fetched one after another, its body read and discarded
// when `targetDir` is empty, otherwise saved as the update service saves a file.
class BareDownload
{
public:
    BareDownload(const QUrl &baseUrl, const QStringList &paths, const QString &bigPath,
        const QString &targetDir, BareSaveOptions options) :
        baseUrl(baseUrl),
        paths(paths),
        bigPath(bigPath),
        targetDir(targetDir),
        options(options),
        buffer(new char[readBufferBytes])
    {
    }

    // Fetches every path and prints total, big, small, bytes and files.
    int run()
    {
        clock.start();
        startNext();
        if (result == 0)
            QCoreApplication::exec();
        if (result != 0)
            return result;
        const qint64 end = clock.nsecsElapsed();
        split.finished(end);
        std::printf("total=%.6f big=%.6f small=%.6f bytes=%lld files=%lld\n", seconds(end),
            seconds(split.big()), seconds(end - split.big()), bytes, static_cast<long long>(next));
        return 0;
    }

private:
    void fail(const QString &message)
    {
        std::fprintf(stderr, "bare download failed: %s\n", qPrintable(message));
        result = 1;
        QCoreApplication::quit();
    }

    // The next path: its save file opened (when saving), then its request sent. The event loop
    // ends after the last one.
    void startNext()
    {
        if (next == paths.size()) {
            QCoreApplication::quit();
            return;
        }
        const QString path = paths.at(next++);
        if (!targetDir.isEmpty() && !openSaveFile(path))
            return;
        // Where the update service announces the file: after its save file is open.
        split.fileStarted(path, bigPath, clock.nsecsElapsed());
        request(path);
    }

    // A QSaveFile beside the target, as the update service opens it.
    bool openSaveFile(const QString &path)
    {
        const QString target = targetDir + u'/' + path;
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            fail(QStringLiteral("cannot create the folder of ") + path);
            return false;
        }
        save = std::make_unique<QSaveFile>(target);
        save->setDirectWriteFallback(false);
        if (!save->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            fail(QStringLiteral("cannot open ") + path);
            return false;
        }
        fill = written = writeBackOffset = 0;
        return true;
    }

    void request(const QString &path)
    {
        QUrl relative;
        relative.setPath(path, QUrl::DecodedMode);
        QNetworkRequest request = updaterRequest(baseUrl.resolved(relative), transferTimeoutMs);
        request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply *reply = manager.get(request);
        reply->setReadBufferSize(readBufferBytes);
        QObject::connect(reply, &QIODevice::readyRead, reply, [this, reply, path] {
            if (result == 0 && !take(reply)) {
                reply->abort();
                fail(QStringLiteral("cannot write ") + path);
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, qApp,
            [this, reply, path] { finishFile(reply, path); });
    }

    // What has arrived of the body: discarded, or gathered in the buffer and written in the
    // service's blocks.
    bool take(QNetworkReply *reply)
    {
        if (!save) {
            for (qint64 n; (n = reply->read(buffer.get(), readBufferBytes)) > 0;)
                bytes += n;
            return true;
        }
        for (qint64 n; (n = reply->read(buffer.get() + fill, writeBlockBytes - fill)) > 0;) {
            bytes += n;
            fill += n;
            if (fill == writeBlockBytes && !writeBuffer())
                return false;
        }
        return true;
    }

    // The gathered bytes written, hashed when asked, and the write-back started every 8 MiB.
    bool writeBuffer()
    {
        if (save->write(buffer.get(), fill) != fill)
            return false;
        if (options.hash)
            hash.addData(buffer.get(), std::size_t(fill));
        written += fill;
        fill = 0;
        if (options.writeBack && written - writeBackOffset >= writeBackBytes) {
            WriteBack::startWriteBack(save->handle(), writeBackOffset, written - writeBackOffset);
            writeBackOffset = written;
        }
        return true;
    }

    // The end of one transfer: the rest written, the digest finished, the file committed, and
    // the next path started.
    void finishFile(QNetworkReply *reply, const QString &path)
    {
        reply->deleteLater();
        if (result != 0)
            return;
        if (reply->error() != QNetworkReply::NoError)
            return fail(reply->errorString());
        if (!take(reply) || (save && fill > 0 && !writeBuffer()))
            return fail(QStringLiteral("cannot write ") + path);
        // Finished as the service finishes it; nothing to compare it with here.
        if (options.hash && save)
            hash.resultHex();
        if (save && !save->commit())
            return fail(QStringLiteral("cannot commit ") + path);
        save.reset();
        startNext();
    }

    const QUrl baseUrl;
    const QStringList paths;
    const QString bigPath;
    const QString targetDir;
    const BareSaveOptions options;
    QNetworkAccessManager manager;
    const std::unique_ptr<char[]> buffer;
    QElapsedTimer clock;
    PhaseSplit split;
    qsizetype next = 0;
    qint64 bytes = 0;
    int result = 0;
    // Saving: the file in flight, the bytes gathered in the buffer, where write-back is.
    std::unique_ptr<QSaveFile> save;
    qint64 fill = 0;
    qint64 written = 0;
    qint64 writeBackOffset = 0;
    Sha256 hash;
};

int runBareDownload(const QUrl &baseUrl, const QString &listFile, const QString &bigPath,
    const QString &targetDir, BareSaveOptions options)
{
    QStringList paths;
    if (!readPathList(listFile, paths))
        return 1;
    BareDownload download(baseUrl, paths, bigPath, targetDir, options);
    return download.run();
}
} // namespace

int runBareQtDownload(const QUrl &baseUrl, const QString &listFile, const QString &bigPath)
{
    return runBareDownload(baseUrl, listFile, bigPath, QString(), BareSaveOptions());
}

int runBareQtSave(const QUrl &baseUrl, const QString &listFile, const QString &bigPath,
    const QString &targetDir, BareSaveOptions options)
{
    return runBareDownload(baseUrl, listFile, bigPath, targetDir, options);
}

// The fast path's network stack alone: one POST of `body` to `url` with the update service's
// request settings, the answer read whole. With `stateFile`, also the two steps the fast path
// cannot leave out, done as plainly as Qt and libcrypto allow: the signed answer verified
// (Protocol::verifyEnvelope, the service's own call) and the state file written again through
// QSaveFile. Prints total.
int runBareQtPost(const QUrl &url, const QByteArray &body, const QString &stateFile)
{
    QNetworkAccessManager manager;
    QNetworkRequest request = updaterRequest(url, transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = manager.post(request, body);
    QString error;
    QObject::connect(reply, &QNetworkReply::finished, qApp, [&] {
        QCoreApplication::quit();
        QByteArray answer = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || answer.isEmpty()) {
            error = reply->errorString();
            return;
        }
        if (stateFile.isEmpty())
            return;
        QJsonObject payload;
        Protocol::EnvelopeRefusal refusal;
        if (!Protocol::verifyEnvelope(std::move(answer),
                QStringLiteral(":/assets/security/launcher-public.pem"), payload, refusal)) {
            error = refusal.detail;
            return;
        }
        QJsonObject state;
        state.insert(
            QStringLiteral("clientVersion"), payload.value(Protocol::Member::clientVersion));
        state.insert(QStringLiteral("schemaVersion"), 1);
        const QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Compact);
        QSaveFile save(stateFile);
        save.setDirectWriteFallback(false);
        if (!save.open(QIODevice::WriteOnly) || save.write(text) != text.size() || !save.commit())
            error = QStringLiteral("cannot write ") + stateFile;
    });
    QCoreApplication::exec();
    delete reply;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "bare post failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("total=%.6f\n", seconds(clock.nsecsElapsed()));
    return 0;
}
