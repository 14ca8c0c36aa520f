#include "updaterservice.h"

#include "buildconfig.h"
#include "clientfolder.h"
#include "clientlayout.h"
#include "refusals.h"
#include "requests.h"
#include "transferfailure.h"
#include "writeback.h"

#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {
constexpr int downloadTransferTimeoutMs = 300000;
// Bytes a reply may hold before the network waits for the disk: without a limit a reply
// buffers whatever the server sends faster than it is written.
constexpr qint64 downloadReadBufferBytes = 4 * 1024 * 1024;
// Received bytes are gathered into blocks of this size before they are written and hashed:
// the network hands them over in pieces of a few kilobytes, and one write per piece would cost
// a system call each.
constexpr qint64 downloadWriteBlockBytes = 1024 * 1024;
// Every time this much more of a file has been written, its write-back to the disk is started,
// so that the flush before the file is installed finds little left to write. Smaller files are
// left to that flush alone.
constexpr qint64 downloadWriteBackBytes = 8 * 1024 * 1024;
// A reply sent ahead holds its whole body until its file is current: its read buffer is at
// least that large (also when HTTP/1.1 is all the server offers), so that it completes instead
// of stalling into the transfer time-out while earlier files are installed. What the replies
// ahead hold together is bounded by the byte budget of the requests ahead.
constexpr qint64 heldAheadMinimumBufferBytes = 64 * 1024;
// The largest number of requests ahead; above it the setting is taken as this.
constexpr int downloadAheadMaximum = 128;

const std::wstring backupSuffix
    = Protocol::ClientLayout::wide(Protocol::ClientLayout::backupSuffix);

// The manifest path in the '/' form that the client folder takes (on Windows the manifest may
// write '\'), split into its folder part ("" at the top) and its name.
void splitManifestPath(const QString &path, std::wstring &folder, std::wstring &name)
{
    const QString relative = QDir::fromNativeSeparators(path);
    const qsizetype slash = relative.lastIndexOf(u'/');
    folder = slash < 0 ? std::wstring() : relative.left(slash).toStdWString();
    name = relative.mid(slash + 1).toStdWString();
}

QString escapesClientDirectory()
{
    return Protocol::launcherMessage(Protocol::PathCode::OutsideClientDirectory);
}

QString messageFor(const char *text, const QString &path)
{
    return QString::fromUtf8(text).arg(path);
}
} // namespace

bool UpdaterService::carriesFileBody(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || status.toInt() == 200;
}

void UpdaterService::startDownloads()
{
    totalDownloadBytes = 0;
    for (const ManifestFile &file : std::as_const(downloadQueue))
        totalDownloadBytes += file.size;
    finishedDownloadBytes = 0;
    updatedFileCount = 0;
    downloadAheadLimit = std::clamp(BuildConfig::downloadAhead(), 0, downloadAheadMaximum);
    if (downloadManager != &networkManager) {
        retiredDownloadManagers.append(downloadManager);
        downloadManager = &networkManager;
    }
    emit progressChanged(0);
    sendRequestsAhead();
    downloadNextFile();
}

void UpdaterService::downloadNextFile()
{
    if (downloadQueue.isEmpty()) {
        completeCheck();
        return;
    }

    const ManifestFile file = downloadQueue.takeFirst();
    currentFilePath = file.path;
    currentFileSize = file.size;
    currentFileDigest = file.sha256;
    currentReceivedBytes = 0;
    currentTakenBytes = 0;
    downloadBlockFill = 0;
    writeBackOffset = 0;
    downloadHash.reset();
    currentRequestResent = false;
    currentRequestWaitedLong = false;
    // Its request may have been sent ahead: its reply is then current from here on (and aborted
    // by failCheck() like any current reply), but only read once the file is prepared below.
    qint64 receivedAhead = 0;
    bool finishedAhead = false;
    const bool sentAhead = takeRequestAhead(receivedAhead, finishedAhead);

    QString error;
    if (!prepareOutputFile(error)) {
        failCheck(error);
        return;
    }

    QUrl address;
    if (!downloadAddress(currentFilePath, address)) {
        failCheck(Protocol::fileAddressMessage(currentFilePath));
        return;
    }

    emit statusChanged(QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), currentFilePath);

    if (!sentAhead)
        currentReply = sendDownloadRequest(address, currentFileSize, false);
    connectCurrentReply();
    if (downloadAheadLimit > 0)
        watchCurrentRequestOnWire();
    sendRequestsAhead();
    if (sentAhead)
        catchUpCurrentReply(receivedAhead, finishedAhead);
}

void UpdaterService::connectCurrentReply()
{
    connect(currentReply, &QIODevice::readyRead, this, &UpdaterService::writeDownloadedData);
    connect(currentReply, &QNetworkReply::downloadProgress, this,
        &UpdaterService::updateDownloadProgress);
    connect(currentReply, &QNetworkReply::finished, this, &UpdaterService::finishDownload);
    if (downloadAheadLimit > 0) {
        connect(currentReply, &QNetworkReply::metaDataChanged, this,
            [this, reply = currentReply] { resendDroppedRequests(reply); });
    }
}

bool UpdaterService::downloadAddress(const QString &path, QUrl &address) const
{
    QUrl relative;
    relative.setPath(path, QUrl::DecodedMode);
    address = downloadBaseUrl.resolved(relative);
    // The base URL's rules once more on the resolved address: https, the base URL's host, the
    // download prefix and no dot segment.
    Protocol::UrlRefusal refusal;
    return ManifestRules::checkFileAddress(address, downloadBaseUrl, refusal);
}

QNetworkReply *UpdaterService::sendDownloadRequest(const QUrl &address, qint64 size, bool heldAhead)
{
    QNetworkRequest request = updaterRequest(address, downloadTransferTimeoutMs);
    // The file as stored, which the manifest's size and SHA-256 describe: a web server that
    // compresses every type must not send it encoded. (Qt's own decoding would otherwise take
    // a large compressible file for a decompression bomb and abort it.) A header set here also
    // switches Qt's decoding off, so an encoded body that a server sends anyway arrives as it
    // is and fails the size and digest checks; no more than the manifest size is written.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // A file streamed to the disk as it arrives goes over HTTP/1.1 only: Qt's HTTP/2 stream
    // keeps its receive window open whatever the reply has buffered, so the read buffer limit
    // would not hold. A file held ahead is small enough to be buffered whole, and takes
    // HTTP/2 where the server offers it, many requests on one connection.
    if (!heldAhead)
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply *reply = downloadManager->get(request);
    watchDownloadRequest(reply);
    reply->setReadBufferSize(
        heldAhead ? std::max(size, heldAheadMinimumBufferBytes) : downloadReadBufferBytes);
    return reply;
}

// The target's folder, made where missing, each folder relative to its parent's handle and none
// of them a link; the target examined in that folder, and the new file made there, which
// installDownloadedFile() later puts in the target's place. The folder stays open until then.
bool UpdaterService::prepareOutputFile(QString &error)
{
    std::wstring folderPart;
    std::wstring name;
    splitManifestPath(currentFilePath, folderPart, name);
    const std::shared_ptr<const ClientFolder::Folder> folder = openedClientFolder();
    const ClientFolder::Status folderMade = folder
        ? folder->makeFolders(folderPart, currentTargetFolder)
        : ClientFolder::Status::Failed;
    if (folderMade != ClientFolder::Status::Done) {
        error = folderMade == ClientFolder::Status::Escapes
            ? escapesClientDirectory()
            : messageFor("Não foi possível criar a pasta de %1.", currentFilePath);
        return false;
    }
    const ClientFolder::EntryType targetType = currentTargetFolder.entryType(name);
    if (targetType == ClientFolder::EntryType::Link) {
        error = escapesClientDirectory();
        return false;
    }
    // No writing in place: where no new file can be made beside the target (or the target is
    // a folder), the update fails instead of overwriting a game file.
    const ClientFolder::Status made = targetType == ClientFolder::EntryType::Folder
            || targetType == ClientFolder::EntryType::Unknown
        ? ClientFolder::Status::WrongType
        : currentTargetFolder.createFile(name, currentOutputFile);
    if (made != ClientFolder::Status::Done) {
        // Escapes: the folder was taken out of the client directory since it was opened.
        error = made == ClientFolder::Status::Escapes
            ? escapesClientDirectory()
            : messageFor("Não foi possível preparar %1 para atualização.", currentFilePath);
        return false;
    }
    return true;
}

// Aborting a reply delivers its last readyRead() and downloadProgress() synchronously, while
// failCheck() still holds the reply: the handlers below do nothing once the check has ended, so
// an abandoned transfer can neither write, report progress nor fail a second time.
//
// The body is read straight into the write block, with no array per piece; a full block is
// written and hashed at once, the rest by finishDownload().
void UpdaterService::writeDownloadedData()
{
    if (!checkRunning || !currentReply || !currentOutputFile.isOpen())
        return;
    if (!carriesFileBody(currentReply)) {
        currentReply->skip(currentReply->bytesAvailable());
        return;
    }
    if (!downloadBlock)
        downloadBlock.reset(new char[downloadWriteBlockBytes]);

    for (;;) {
        const qint64 count = currentReply->read(
            downloadBlock.get() + downloadBlockFill, downloadWriteBlockBytes - downloadBlockFill);
        if (count <= 0)
            return;
        // More than the manifest announces can never pass the content check: stop at once
        // instead of writing a hostile server's stream until the disk is full.
        if (currentTakenBytes + count > currentFileSize) {
            failCheck(Protocol::fileDigestMessage(currentFilePath));
            return;
        }
        currentTakenBytes += count;
        downloadBlockFill += count;
        if (downloadBlockFill == downloadWriteBlockBytes && !writeDownloadBlock())
            return;
    }
}

// Writes the bytes gathered in the write block to the current output file and adds them to the
// download hash. A short or failed write ends the check with "Falha ao gravar %1." (failCheck()
// aborts the reply; the end notification that follows reports nothing) and returns false.
bool UpdaterService::writeDownloadBlock()
{
    if (!currentOutputFile.write(downloadBlock.get(), std::size_t(downloadBlockFill))) {
        failCheck(messageFor("Falha ao gravar %1.", currentFilePath));
        return false;
    }
    downloadHash.addData(downloadBlock.get(), std::size_t(downloadBlockFill));
    downloadBlockFill = 0;
    // Every taken byte is written now. Only advice to the system: its refusal changes nothing.
    if (currentTakenBytes - writeBackOffset >= downloadWriteBackBytes) {
        WriteBack::startWriteBack(
            currentOutputFile.nativeHandle(), writeBackOffset, currentTakenBytes - writeBackOffset);
        writeBackOffset = currentTakenBytes;
    }
    return true;
}

void UpdaterService::updateDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesTotal);
    if (!checkRunning || !currentReply)
        return;
    currentReceivedBytes = std::max<qint64>(bytesReceived, 0);
    if (currentReceivedBytes > currentFileSize && carriesFileBody(currentReply)) {
        failCheck(Protocol::fileDigestMessage(currentFilePath));
        return;
    }
    if (totalDownloadBytes <= 0) {
        emit progressChanged(100);
        return;
    }
    const qint64 percent
        = (finishedDownloadBytes + currentReceivedBytes) * 100 / totalDownloadBytes;
    emit progressChanged(int(std::min<qint64>(percent, 100)));
}

// Every failure below goes straight to failCheck(), which aborts the reply (a no-op for one that
// has finished), discards the new file, so that nothing of it is left, and releases both.
void UpdaterService::finishDownload()
{
    if (!checkRunning || !currentReply || !currentOutputFile.isOpen())
        return;

    writeDownloadedData();
    if (checkRunning && currentOutputFile.isOpen() && downloadBlockFill > 0)
        writeDownloadBlock();
    // Taking in the last data may itself have ended the check.
    if (!checkRunning || !currentReply || !currentOutputFile.isOpen())
        return;
    if (resendRefusedCurrentReply())
        return;

    const int status = currentReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = currentReply->error();
    if (error != QNetworkReply::NoError || status != 200) {
        const QString errorText = transferFailureText(*currentReply);
        failCheck(Protocol::fileDownloadMessage(currentFilePath, errorText));
        return;
    }

    if (currentReceivedBytes != currentFileSize
        || QByteArray::fromStdString(downloadHash.resultHex()) != currentFileDigest) {
        failCheck(Protocol::fileDigestMessage(currentFilePath));
        return;
    }

    QString installError;
    if (!installDownloadedFile(installError)) {
        failCheck(installError);
        return;
    }
    finishedDownloadBytes += currentFileSize;
    ++updatedFileCount;
    releaseDownload();
    downloadNextFile();
}

// Everything here happens in the target's folder through the handle held since the transfer
// began: if that folder has been moved or replaced by a link meanwhile, the link is not
// followed and nothing outside the folder that was examined is written.
bool UpdaterService::installDownloadedFile(QString &error)
{
    std::wstring folderPart;
    std::wstring name;
    splitManifestPath(currentFilePath, folderPart, name);
    const std::wstring backup = name + backupSuffix;

    // Anything at the target is backed up first, except a FIFO, socket or device: that is
    // never opened, holds nothing to keep and is replaced as a missing file would be.
    const ClientFolder::EntryType targetType = currentTargetFolder.entryType(name);
    if (targetType == ClientFolder::EntryType::Link) {
        error = escapesClientDirectory();
        return false;
    }
    bool backupMade = false;
    if (targetType != ClientFolder::EntryType::Missing
        && targetType != ClientFolder::EntryType::Other) {
        currentTargetFolder.removeFile(backup);
        const ClientFolder::Status copied = currentTargetFolder.copyFile(name, backup);
        if (copied != ClientFolder::Status::Done) {
            error = copied == ClientFolder::Status::Escapes
                ? escapesClientDirectory()
                : messageFor("Não foi possível criar backup de %1.", currentFilePath);
            return false;
        }
        backupMade = true;
    }

    // The data reaches the disk before the file takes the target's name.
    if (currentOutputFile.install() == ClientFolder::Status::Done) {
        if (backupMade)
            currentTargetFolder.removeFile(backup);
        return true;
    }

    if (backupMade && currentTargetFolder.entryType(name) == ClientFolder::EntryType::Missing)
        currentTargetFolder.copyFile(backup, name);
    error = messageFor("Não foi possível substituir %1.", currentFilePath);
    return false;
}

void UpdaterService::releaseDownload()
{
    if (currentReply) {
        currentReply->deleteLater();
        currentReply = nullptr;
    }
    // A new file that was not installed is discarded.
    currentOutputFile.discard();
    currentTargetFolder = ClientFolder::Folder();
    currentReceivedBytes = 0;
    currentTakenBytes = 0;
    downloadBlockFill = 0;
}
