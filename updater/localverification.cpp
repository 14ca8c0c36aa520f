#include "updaterservice.h"

#include "clientfolder.h"
#include "clientlayout.h"
#include "localverification.h"
#include "sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <optional>

namespace {
constexpr qint64 hashChunkBytes = 1048576;
constexpr qint64 progressIntervalMs = 250;
constexpr double bytesPerMegabyte = 1048576.0;

QString verifyingStatus()
{
    return QStringLiteral("CONFERINDO SEU JOGO...");
}

qint64 fileWeight(const UpdaterService::ManifestFile &file)
{
    return verificationFileWeight(file.size);
}

// The SHA-256 of the open `file` (a QFile or a ClientFolder::InputFile) from its current
// position to its end, read in chunks of hashChunkBytes into `buffer`; `hash` is reset first.
// Empty on a read error or when `shouldContinue` returned false.
template <typename File>
QByteArray hashOpenFile(
    File &file, Sha256 &hash, char *buffer, const std::function<bool(qint64)> &shouldContinue)
{
    hash.reset();
    qint64 hashedBytes = 0;
    for (;;) {
        const qint64 count = file.read(buffer, hashChunkBytes);
        if (count < 0)
            return QByteArray();
        if (count == 0)
            return QByteArray::fromStdString(hash.resultHex());
        hash.addData(buffer, std::size_t(count));
        hashedBytes += count;
        if (!shouldContinue(hashedBytes))
            return QByteArray();
    }
}

// Compares every manifest entry with the file of the same path under the client directory
// and returns copies of the entries that need download, in manifest order.
//
// Runs on a pool thread. It works only on its own copies, taken on the service's thread
// when it is built, and never touches the service: the QPointer is only tested for null and
// handed to the progress calls it posts.
class VerificationTask
{
public:
    // `folder`: the client directory, opened; null when it could not be opened, and then
    // every entry needs download.
    VerificationTask(QList<UpdaterService::ManifestFile> files,
        std::shared_ptr<const ClientFolder::Folder> folder, QPointer<UpdaterService> service) :
        files(std::move(files)), folder(std::move(folder)), service(std::move(service))
    {
    }

    QList<UpdaterService::ManifestFile> operator()()
    {
        QList<UpdaterService::ManifestFile> result;
        result.reserve(files.size());

        totalWeight = 0;
        for (const UpdaterService::ManifestFile &file : std::as_const(files))
            totalWeight += fileWeight(file);
        processedWeight = 0;
        throttle.start();

        // One digest context, one chunk buffer and one reader (which keeps the folder of the
        // last file open) for every file of the run.
        std::optional<ClientFolder::FileReader> reader;
        if (folder)
            reader.emplace(*folder);
        Sha256 hash;
        const std::unique_ptr<char[]> buffer(new char[hashChunkBytes]);
        const std::function<bool(qint64)> hashProgress
            = [this](qint64 hashedBytes) { return reportProgress(hashedBytes, false); };

        for (currentIndex = 0; currentIndex < files.size(); ++currentIndex) {
            if (service.isNull())
                return result;
            current = &files.at(currentIndex);
            reportProgress(0, currentIndex == 0);

            if (!reader || !isInOrder(*reader, *current, hash, buffer.get(), hashProgress))
                result.append(*current);

            reportProgress(fileWeight(*current), currentIndex == files.size() - 1);
            processedWeight += fileWeight(*current);
        }
        return result;
    }

private:
    static bool isInOrder(ClientFolder::FileReader &reader,
        const UpdaterService::ManifestFile &file, Sha256 &hash, char *buffer,
        const std::function<bool(qint64)> &hashProgress)
    {
        // A file reached through a link is never in order, and nothing behind the link is
        // read: its download then refuses the path. The reader's open stands for
        // QFileInfo::isFile and the open of the local path (the manifest's path below the
        // client directory, in the '/' form the reader takes; on Windows the manifest may
        // write '\'): a FIFO or device is never opened, and the size comes from the opened
        // file.
        ClientFolder::InputFile content;
        return reader.open(QDir::fromNativeSeparators(file.path).toStdWString(), content)
            == ClientFolder::Status::Done
            && content.size() == file.size
            && hashOpenFile(content, hash, buffer, hashProgress) == file.sha256;
    }

    // Posts one progress line unless the last one left less than 250 ms ago (a forced
    // report is always posted). False once the service is gone, which also stops hashing.
    bool reportProgress(qint64 currentFileBytes, bool force)
    {
        if (service.isNull())
            return false;
        if (!force && throttle.elapsed() < progressIntervalMs)
            return true;
        throttle.restart();

        const qint64 doneWeight
            = processedWeight + std::min(fileWeight(*current), currentFileBytes);
        const int percent = verificationPercent(doneWeight, totalWeight);
        const QString text = verificationProgressText(
            currentIndex, files.size(), current->path, doneWeight, totalWeight);

        // The service may be destroyed between the test above and the delivery, so the call
        // is addressed to the application object, which outlives every task (its destructor
        // waits for the global pool), and the service is tested again on its own thread,
        // which is the application's thread.
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return false;
        QMetaObject::invokeMethod(
            application,
            [service = service, percent, text] {
                if (service.isNull())
                    return;
                emit service->statusChanged(verifyingStatus(), text);
                emit service->progressChanged(percent);
            },
            Qt::QueuedConnection);
        return true;
    }

    const QList<UpdaterService::ManifestFile> files;
    const std::shared_ptr<const ClientFolder::Folder> folder;
    const QPointer<UpdaterService> service;

    qint64 totalWeight = 0;
    qint64 processedWeight = 0;
    qint64 currentIndex = 0;
    const UpdaterService::ManifestFile *current = nullptr;
    QElapsedTimer throttle;
};
} // namespace

qint64 verificationFileWeight(qint64 size)
{
    return std::max<qint64>(size, 1);
}

int verificationPercent(qint64 doneWeight, qint64 totalWeight)
{
    return totalWeight < 1 ? 100 : int(doneWeight * 100 / totalWeight);
}

QString verificationProgressText(
    qint64 index, qint64 count, const QString &manifestPath, qint64 doneWeight, qint64 totalWeight)
{
    // Numbers as a Portuguese reader writes them: "1.834 de 4.210", "12,5 MB".
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("Arquivo %1 de %2: %3 | %4 / %5 MB conferidos")
        .arg(portuguese.toString(index + 1), portuguese.toString(count),
            QFileInfo(manifestPath).fileName(),
            portuguese.toString(doneWeight / bytesPerMegabyte, 'f', 1),
            portuguese.toString(totalWeight / bytesPerMegabyte, 'f', 1));
}

bool UpdaterService::isInstallationPresent() const
{
    // As the rest of the check sees the client directory: a link in the place of one of
    // these is not the installation.
    using ClientFolder::EntryType;
    const std::shared_ptr<const ClientFolder::Folder> folder = openedClientFolder();
    using Protocol::ClientLayout::wide;
    return folder
        && folder->entryType(wide(Protocol::ClientLayout::clientExecutable))
        == EntryType::RegularFile
        && std::all_of(Protocol::ClientLayout::installationFolders.cbegin(),
            Protocol::ClientLayout::installationFolders.cend(),
            [&](QLatin1String name) { return folder->entryType(wide(name)) == EntryType::Folder; });
}

void UpdaterService::verifyLocalFiles()
{
    // The task posts its progress to the application object (see VerificationTask).
    Q_ASSERT(QCoreApplication::instance() && thread() == QCoreApplication::instance()->thread());

    emit statusChanged(verifyingStatus(),
        QStringLiteral("Verificando os arquivos no computador. Arquivos grandes "
                       "podem levar mais tempo."));
    emit progressChanged(0);

    VerificationTask task(manifestFiles, openedClientFolder(), QPointer<UpdaterService>(this));

    // A child of the service: when the service goes first, the watcher goes with it and the
    // completion below never runs.
    auto *watcher = new QFutureWatcher<QList<ManifestFile>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        downloadQueue = watcher->result();
        watcher->deleteLater();
        if (downloadQueue.isEmpty())
            completeCheck();
        else
            startDownloads();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
}

QByteArray hashLocalFile(const QString &path, const std::function<bool(qint64)> &shouldContinue)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    Sha256 hash;
    const std::unique_ptr<char[]> buffer(new char[hashChunkBytes]);
    return hashOpenFile(file, hash, buffer.get(), shouldContinue);
}
