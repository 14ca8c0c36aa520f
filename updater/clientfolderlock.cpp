#include "clientfolderlock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include <utility>

namespace {
constexpr int pollIntervalMs = 250;
} // namespace

ClientFolderLock::ClientFolderLock(QObject *parent) : QObject(parent), poll(new QTimer(this))
{
    poll->setInterval(pollIntervalMs);
    connect(poll, &QTimer::timeout, this, [this] {
        if (!tryTake())
            return;
        poll->stop();
        const std::function<void()> ready = std::exchange(pending, nullptr);
        if (ready)
            ready();
    });
}

ClientFolderLock::~ClientFolderLock()
{
    release();
}

QString ClientFolderLock::lockFilePath(const QString &clientDirectory)
{
    // Two spellings of one folder (a link, a trailing separator) are one folder.
    const QString canonical = QFileInfo(clientDirectory).canonicalFilePath();
    const QString folder = QDir::cleanPath(canonical.isEmpty() ? clientDirectory : canonical);
    const QByteArray key = (QDir::homePath() + QLatin1Char('\n') + folder.toCaseFolded()).toUtf8();
    const QByteArray digest
        = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("zarvenor-launcher-%1.lock").arg(QString::fromLatin1(digest)));
}

void ClientFolderLock::acquire(const QString &clientDirectory, std::function<void()> ready)
{
    if (held) {
        ready();
        return;
    }
    poll->stop();
    pending = nullptr;
    lock = std::make_unique<QLockFile>(lockFilePath(clientDirectory));
    // A check may take longer than any fixed time: only a lock whose process has ended is
    // stale, never an old one.
    lock->setStaleLockTime(0);
    if (tryTake()) {
        ready();
        return;
    }
    pending = std::move(ready);
    poll->start();
}

bool ClientFolderLock::tryTake()
{
    if (lock->tryLock(0)) {
        held = true;
        return true;
    }
    // Held by another launcher: wait. Any other fault means no lock can be had here at all.
    return lock->error() != QLockFile::LockFailedError;
}

void ClientFolderLock::release()
{
    poll->stop();
    pending = nullptr;
    if (held && lock)
        lock->unlock();
    held = false;
}

bool ClientFolderLock::isHeld() const
{
    return held;
}
