#include "updaterservice.h"

#include "clientfiles.h"
#include "transferfailure.h"
#include "trustedroots.h"
#include "writeback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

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
// so that the flush in QSaveFile::commit() finds little left to write. Smaller files are left
// to that flush alone.
constexpr qint64 downloadWriteBackBytes = 8 * 1024 * 1024;

// mkpath, QSaveFile and QFile::copy follow links, so no folder between the client directory
// and the target, nor the target itself, may be one. Asked afresh right before each step that
// writes, since a folder may have been replaced meanwhile. When true and `target` is set, it
// receives what the entry itself is (Missing when nothing is there).
bool isReachedWithoutLinks(
    const QString &clientDirectory, const QString &path, ClientFiles::EntryType *target = nullptr)
{
    return ClientFiles::LinkCheck(clientDirectory.toStdWString())
        .isLinkFree(QDir::fromNativeSeparators(path).toStdWString(), target);
}

QString escapesClientDirectory()
{
    return QStringLiteral("O caminho do manifesto escapa da pasta do cliente.");
}

QString messageFor(const char *text, const QString &path)
{
    return QString::fromUtf8(text).arg(path);
}

// The body of any answer other than 200 (an error page) is not the file: it is neither written
// nor counted, and the end of the transfer reports the status.
bool carriesFileBody(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || status.toInt() == 200;
}
} // namespace

void UpdaterService::startDownloads()
{
    totalDownloadBytes = 0;
    for (const ManifestFile &file : std::as_const(downloadQueue))
        totalDownloadBytes += file.size;
    finishedDownloadBytes = 0;
    updatedFileCount = 0;
    emit progressChanged(0);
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

    const QString target = clientFilePath(currentFilePath);
    if (!isReachedWithoutLinks(clientDirectory, currentFilePath)) {
        failCheck(escapesClientDirectory());
        return;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        failCheck(messageFor("Não foi possível criar a pasta de %1.", currentFilePath));
        return;
    }
    // Again over the folders that mkpath has just made or found.
    if (!isReachedWithoutLinks(clientDirectory, currentFilePath)) {
        failCheck(escapesClientDirectory());
        return;
    }

    // Direct-write fallback off: where no temporary file can be made beside the target, the
    // update fails instead of overwriting a game file in place. Unbuffered, so that a write
    // that the disk refuses fails at once in writeDownloadedData() rather than later inside
    // a flush.
    currentOutputFile = new QSaveFile(target, this);
    currentOutputFile->setDirectWriteFallback(false);
    if (!currentOutputFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failCheck(messageFor("Não foi possível preparar %1 para atualização.", currentFilePath));
        return;
    }

    QUrl relative;
    relative.setPath(currentFilePath, QUrl::DecodedMode);
    const QUrl address = downloadBaseUrl.resolved(relative);
    // The base URL's rules once more on the resolved address: https, the base URL's host, the
    // download prefix and no dot segment.
    Protocol::UrlRefusal addressRefusal;
    if (!ManifestRules::checkFileAddress(address, downloadBaseUrl, addressRefusal)) {
        failCheck(messageFor("URL de download inválida para %1.", currentFilePath));
        return;
    }

    emit statusChanged(QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), currentFilePath);

    QNetworkRequest request = updaterRequest(address, downloadTransferTimeoutMs);
    // The file as stored, which the manifest's size and SHA-256 describe: a web server that
    // compresses every type must not send it encoded. (Qt's own decoding would otherwise take
    // a large compressible file for a decompression bomb and abort it.) A header set here also
    // switches Qt's decoding off, so an encoded body that a server sends anyway arrives as it
    // is and fails the size and digest checks; no more than the manifest size is written.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // HTTP/1.1 only: Qt's HTTP/2 stream keeps its receive window open whatever the reply has
    // buffered, so the read buffer limit below would not hold.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    currentReply = networkManager.get(request);
    currentReply->setReadBufferSize(downloadReadBufferBytes);
    connect(currentReply, &QIODevice::readyRead, this, &UpdaterService::writeDownloadedData);
    connect(currentReply, &QNetworkReply::downloadProgress, this,
        &UpdaterService::updateDownloadProgress);
    connect(currentReply, &QNetworkReply::finished, this, &UpdaterService::finishDownload);
}

// Aborting a reply delivers its last readyRead() and downloadProgress() synchronously, while
// failCheck() still holds the reply: the handlers below do nothing once the check has ended, so
// an abandoned transfer can neither write, report progress nor fail a second time.
//
// The body is read straight into the write block, with no array per piece; a full block is
// written and hashed at once, the rest by finishDownload().
void UpdaterService::writeDownloadedData()
{
    if (!checkRunning || !currentReply || !currentOutputFile)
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
            failCheck(messageFor("A validação SHA-256 falhou para %1.", currentFilePath));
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
    if (currentOutputFile->write(downloadBlock.get(), downloadBlockFill) != downloadBlockFill) {
        failCheck(messageFor("Falha ao gravar %1.", currentFilePath));
        return false;
    }
    downloadHash.addData(downloadBlock.get(), std::size_t(downloadBlockFill));
    downloadBlockFill = 0;
    // Every taken byte is written now. Only advice to the system: its refusal changes nothing.
    if (currentTakenBytes - writeBackOffset >= downloadWriteBackBytes) {
        WriteBack::startWriteBack(
            currentOutputFile->handle(), writeBackOffset, currentTakenBytes - writeBackOffset);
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
        failCheck(messageFor("A validação SHA-256 falhou para %1.", currentFilePath));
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
// has finished), cancels the save file, so that its temporary file is discarded, and releases
// both.
void UpdaterService::finishDownload()
{
    if (!checkRunning || !currentReply || !currentOutputFile)
        return;

    writeDownloadedData();
    if (checkRunning && currentOutputFile && downloadBlockFill > 0)
        writeDownloadBlock();
    // Taking in the last data may itself have ended the check.
    if (!checkRunning || !currentReply || !currentOutputFile)
        return;

    const int status = currentReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = currentReply->error();
    if (error != QNetworkReply::NoError || status != 200) {
        const QString errorText = transferFailureText(*currentReply);
        failCheck(QString::fromUtf8("Falha ao baixar %1: %2").arg(currentFilePath, errorText));
        return;
    }

    if (currentReceivedBytes != currentFileSize
        || QByteArray::fromStdString(downloadHash.resultHex()) != currentFileDigest) {
        failCheck(messageFor("A validação SHA-256 falhou para %1.", currentFilePath));
        return;
    }

    // The walk also tells whether anything is at the target, which decides the backup: no
    // second look at the same entry.
    ClientFiles::EntryType targetType = ClientFiles::EntryType::Unknown;
    if (!isReachedWithoutLinks(clientDirectory, currentFilePath, &targetType)) {
        failCheck(escapesClientDirectory());
        return;
    }

    const QString target = clientFilePath(currentFilePath);
    const QString backup = target + QLatin1String(".launcher-backup");
    bool backupMade = false;
    if (targetType != ClientFiles::EntryType::Missing) {
        QFile::remove(backup);
        if (!QFile::copy(target, backup)) {
            failCheck(messageFor("Não foi possível criar backup de %1.", currentFilePath));
            return;
        }
        backupMade = true;
    }

    if (currentOutputFile->commit()) {
        if (backupMade)
            QFile::remove(backup);
        finishedDownloadBytes += currentFileSize;
        ++updatedFileCount;
        releaseDownload();
        downloadNextFile();
        return;
    }

    if (backupMade && !QFileInfo::exists(target))
        QFile::copy(backup, target);
    failCheck(messageFor("Não foi possível substituir %1.", currentFilePath));
}

void UpdaterService::releaseDownload()
{
    if (currentReply) {
        currentReply->deleteLater();
        currentReply = nullptr;
    }
    if (currentOutputFile) {
        currentOutputFile->deleteLater();
        currentOutputFile = nullptr;
    }
    currentReceivedBytes = 0;
    currentTakenBytes = 0;
    downloadBlockFill = 0;
}

QString UpdaterService::clientFilePath(const QString &path) const
{
    return QDir(clientDirectory).absoluteFilePath(QDir::toNativeSeparators(path));
}
