#include "launcherpresence.h"

#include "clientfolderlock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace {
const QByteArray frontRequest = "front\n";
const QByteArray frontAnswer = "ok\n";
constexpr int connectAttemptMs = 250;
constexpr int retryPauseMs = 100;
} // namespace

LauncherPresence::LauncherPresence(const QString &clientDirectory, QObject *parent) :
    QObject(parent)
{
    // The check lock's name with "-window" before its extension: one digest names the folder.
    const QFileInfo lock(ClientFolderLock::lockFilePath(clientDirectory));
    serverName = lock.completeBaseName() + QStringLiteral("-window");
    claimFile
        = std::make_unique<QLockFile>(lock.dir().filePath(serverName + QStringLiteral(".lock")));
    // A window stays open for hours: only a claim whose process has ended is stale.
    claimFile->setStaleLockTime(0);
}

LauncherPresence::~LauncherPresence()
{
    if (server)
        server->close();
    claimFile->unlock();
}

bool LauncherPresence::claim()
{
    if (!claimFile->tryLock(0))
        return claimFile->error() != QLockFile::LockFailedError;

    // Only the holder of the claim listens, so a socket left behind by a launcher that ended
    // without closing it is stale and may go.
    QLocalServer::removeServer(serverName);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine();
                if (request == frontRequest) {
                    emit frontRequested();
                    socket->write(frontAnswer);
                }
                socket->disconnectFromServer();
            });
        }
    });
    // Without the socket the window still runs; a second launcher then finds no one to ask.
    server->listen(serverName);
    return true;
}

bool LauncherPresence::bringHolderToFront(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (socket.waitForConnected(connectAttemptMs)) {
            socket.write(frontRequest);
            socket.waitForBytesWritten(connectAttemptMs);
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
                && !deadline.hasExpired()) {
                socket.waitForReadyRead(connectAttemptMs);
            }
            if (socket.canReadLine() && socket.readLine() == frontAnswer)
                return true;
        }
        QThread::msleep(retryPauseMs);
    }
    return false;
}
