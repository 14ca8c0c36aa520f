#pragma once

#include "clientfolder.h"
#include "manifestformat.h"
#include "manifestrules.h"
#include "sha256.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QJsonObject;
class QNetworkReply;

// Brings the game client in the client directory up to the version that the updater API
// publishes, one check at a time, and reports through four signals.
//
// Lives on the thread that created it (the main thread): network replies, parsing, file
// replacement and the state file all run there; only the hashing of local files runs on a
// pool thread, which posts back to this thread. Every started check ends with exactly one
// updateCompleted() or one failed(). Destroying the service ends a running check silently.
class UpdaterService : public QObject
{
    Q_OBJECT

public:
    // One file of the client as the signed manifest describes it: path (exactly as the
    // manifest writes it), size in bytes and lower-case hexadecimal SHA-256. The protocol's own
    // record, so that what the publisher writes and what the service reads are one type.
    using ManifestFile = Protocol::ManifestFile;

    explicit UpdaterService(QObject *parent = nullptr);
    ~UpdaterService() override;

    // Full check. fullManifest false asks for the short version answer first, so an
    // installation already recorded at the current version completes without the manifest.
    // Ignored while a check is running.
    void startCheck(bool fullManifest);
    // Asks for the signed manifest and validates it; touches no local file and emits nothing
    // but the final updateCompleted(version, 0) or failed(). Ignored while a check is running.
    void startApiCheck();

    // The folder that the checks work on (absolute, clean): the launcher's folder, or its
    // parent for a "launcher" sub-folder beside the game.
    QString clientDirectoryPath() const { return clientDirectory; }

signals:
    void statusChanged(const QString &status, const QString &detail);
    void progressChanged(int percent);
    void updateCompleted(const QString &clientVersion, int updatedFiles);
    void failed(const QString &message);

private:
    friend class UpdaterServiceTestAccess; // tests/support: reaches the steps one by one

    // check core (updaterservice.cpp)
    void failCheck(const QString &message);
    // Records the manifest client version in the state file, then reportCompletion(); a
    // record that cannot be written fails the check instead.
    void completeCheck();
    // Ends the check as completed: progress 100, then updateCompleted.
    void reportCompletion();
    void abandonDownload();
    // The client directory opened for the running check, or, outside a check (a step driven
    // on its own), opened now for the caller alone. Null when it cannot be opened.
    std::shared_ptr<const ClientFolder::Folder> openedClientFolder() const;

    // updater API exchange (updaterapi.cpp)
    void sendUpdaterRequest(bool requestManifest);
    void handleUpdaterReply(QNetworkReply *reply);
    bool parseVersionAnswer(const QByteArray &body, QString &error);

    // signed envelope (signedenvelope.cpp)
    bool verifySignedEnvelope(const QByteArray &body, QJsonObject &payload, QString &error) const;
    // The same for a body the caller gives up: each form (body, payload bytes) is released as
    // soon as the next one exists, so a large manifest is never held twice.
    bool verifySignedEnvelope(QByteArray &&body, QJsonObject &payload, QString &error) const;

    // manifest (manifest.cpp)
    bool parseManifest(const QByteArray &body, QString &error);
    bool parseManifest(QByteArray &&body, QString &error); // releases the body early

    // path and installation-folder rules (pathrules.cpp)
    bool validateManifestPath(const QString &path, QString &error) const;
    // The same with the rule that refused (the manifest parse keeps it with the entry).
    bool validateManifestPath(const QString &path, Protocol::PathRefusal &refusal) const;
    bool validateClientDirectory(QString &error) const;

    // update state file (updatestate.cpp)
    QString readStoredClientVersion() const;
    bool writeUpdateState(QString &error);

    // local verification (localverification.cpp)
    // True when the client directory holds "cliente.exe" as a regular file and "data",
    // "modules" and "mods" as folders. Nothing is opened or hashed.
    bool isInstallationPresent() const;
    void verifyLocalFiles();

    // download and apply (download.cpp)
    void startDownloads();
    void downloadNextFile();
    // Makes the folders of the file in flight, opens the folder of its target and makes the
    // new file there (currentTargetFolder, currentOutputFile). False with the message.
    bool prepareOutputFile(QString &error);
    void writeDownloadedData();
    bool writeDownloadBlock();
    void updateDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void finishDownload();
    // Puts the verified file in flight in place of its target: backup of what is there, the
    // commit, then the backup removed, or the target restored from it after a failed commit.
    // False with the message of the step that failed.
    bool installDownloadedFile(QString &error);
    void releaseDownload();
    // The address of a manifest path below the download base URL; false when it is not https
    // or leaves the base URL's host.
    bool downloadAddress(const QString &path, QUrl &address) const;
    // Sends the GET of one file with the download manager. `heldAhead`: the file is requested
    // ahead of its turn, over HTTP/2 where the server offers it, and its reply may hold the
    // whole body until the file is current; otherwise over HTTP/1.1 with a bounded read buffer.
    QNetworkReply *sendDownloadRequest(const QUrl &address, qint64 size, bool heldAhead);
    // Connects the current reply to writeDownloadedData, updateDownloadProgress and
    // finishDownload.
    void connectCurrentReply();
    // False for an answer other than 200 (an error page): its body is not the file, and is
    // neither written nor counted; the end of the transfer reports the status.
    static bool carriesFileBody(const QNetworkReply *reply);

    // requests ahead (downloadahead.cpp): with a download setting above 0, the requests of the
    // next files of the queue are in flight while the current file is installed.
    void sendRequestsAhead();
    // Makes the reply of the file just taken off the queue the current reply when its request
    // was sent ahead: the received byte count in `received`, its end in `finished`. False
    // when there was none.
    bool takeRequestAhead(qint64 &received, bool &finished);
    // Takes in what an ahead reply has already buffered, and its end.
    void catchUpCurrentReply(qint64 received, bool finished);
    void connectAheadReply(QNetworkReply *reply);
    void handleAheadData(QNetworkReply *reply);
    void handleAheadProgress(QNetworkReply *reply, qint64 bytesReceived);
    void handleAheadFinished(QNetworkReply *reply);
    // The current reply sent again on a new connection when the server refused it unanswered
    // and it has not been sent again before. True when it was.
    bool resendRefusedCurrentReply();
    void leaveConnection(QNetworkReply *refused);
    // Later download requests go to a new manager (a new connection) when `manager` is the one
    // in use; false when it is not.
    bool retireDownloadManager(QNetworkAccessManager *manager);
    // Numbers a download request in the order made and notes when Qt has put it on the wire.
    void watchDownloadRequest(QNetworkReply *reply);
    // Neither on the wire nor answered nor ended.
    static bool lostRequest(const QNetworkReply *reply);
    // `answered` has its answer's header over HTTP/2: a request made before it with the same
    // manager and still not on the wire was lost by Qt (see downloadahead.cpp); sent again.
    void resendDroppedRequests(const QNetworkReply *answered);
    // The current request still not on the wire after a while: sent again on a new connection
    // with the others of its manager that are not.
    void watchCurrentRequestOnWire();
    void resendLostRequest(QNetworkReply *reply);
    // The request of requestsAhead[index], or of the current file, sent again with the
    // download manager; `refused`: as the file's one resend of a refused request.
    void resendAhead(qsizetype index, bool refused);
    void resendCurrentReply(bool refused);
    void giveUpReply(QNetworkReply *reply);
    void releaseRequestsAhead();
    void releaseIdleDownloadManagers();

    QNetworkAccessManager networkManager;
    QUrl updaterApiUrl;
    QUrl downloadBaseUrl;
    QString clientDirectory;
    QString manifestClientVersion;
    QList<ManifestFile> manifestFiles;
    QList<ManifestFile> downloadQueue;
    // The body of the updater API reply awaited, as far as it has arrived.
    QByteArray updaterReplyBody;
    // Opened by startCheck() for the check's life and released at its end. Every file of the
    // client directory is reached relative to it, never by its path again.
    std::shared_ptr<const ClientFolder::Folder> clientFolder;
    QNetworkReply *currentReply = nullptr;
    // The folder of the file in flight, and its new content, which installs in that folder;
    // both closed between transfers.
    ClientFolder::Folder currentTargetFolder;
    ClientFolder::OutputFile currentOutputFile;
    Sha256 downloadHash;
    QString currentFilePath;
    qint64 currentFileSize = 0;
    QByteArray currentFileDigest;
    qint64 totalDownloadBytes = 0;
    qint64 finishedDownloadBytes = 0;
    qint64 currentReceivedBytes = 0;
    // Body bytes of the file in flight taken from the reply so far (written or in the block).
    qint64 currentTakenBytes = 0;
    // Received bytes not yet written: the first downloadBlockFill bytes of downloadBlock, a
    // buffer of 1 MiB made at the first download and kept for the service's life.
    std::unique_ptr<char[]> downloadBlock;
    qint64 downloadBlockFill = 0;
    // Bytes of the file in flight whose write-back to the disk has been started.
    qint64 writeBackOffset = 0;
    int updatedFileCount = 0;

    // One request sent ahead of its turn: downloadQueue[i] for requestsAhead[i].
    struct RequestAhead
    {
        QNetworkReply *reply = nullptr;
        qint64 size = 0; // the manifest size
        qint64 received = 0; // body bytes received so far
        bool finished = false;
        bool resent = false; // already sent again once on a new connection
    };
    // BuildConfig::downloadAhead() at the start of the download phase.
    int downloadAheadLimit = 0;
    QList<RequestAhead> requestsAhead;
    // Sum of the manifest sizes of requestsAhead: at most the byte budget of what is held.
    qint64 bytesRequestedAhead = 0;
    // The current file's request has been sent again once.
    bool currentRequestResent = false;
    // The current file's request has once been sent again for not going out in time.
    bool currentRequestWaitedLong = false;
    // Where download requests go: the network manager, or after a connection refused
    // requests, a manager of its own whose connection is new. Earlier ones, children of the
    // service, are deleted once no reply of theirs is held.
    QNetworkAccessManager *downloadManager = &networkManager;
    QList<QNetworkAccessManager *> retiredDownloadManagers;
    // Download requests sent so far in this service's life (watchDownloadRequest).
    quint64 downloadRequestCount = 0;

    bool checkRunning = false;
    bool apiOnlyCheck = false;
    qint32 manifestRequested = 1;
};

// The client directory that a service constructed now works on (see clientDirectoryPath()).
QString launcherClientDirectory();

// Lower-case hexadecimal SHA-256 of the file at `path` (64 characters), read in 1 MiB chunks.
// `shouldContinue` is called after every chunk with the bytes hashed so far; false stops.
// Empty when the file cannot be opened, a read fails or the hashing was stopped.
// Safe to call from any thread.
QByteArray hashLocalFile(const QString &path, const std::function<bool(qint64)> &shouldContinue);
