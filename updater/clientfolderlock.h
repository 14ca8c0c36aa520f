#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;
class QTimer;

// Lets one update check at a time work on a client folder, across processes: every launcher
// of the same user that checks that folder takes its lock first, so that a second launcher
// started for it (a double click twice, a script beside the window) never hashes or
// downloads the files alongside the first one.
//
// The lock is a QLockFile in the system's temporary folder (never in the client folder, where
// a manifest could name it), named after a digest of the user's home folder and the client
// folder; the folder's letter case is ignored, as on Windows. A lock left by a process that
// has ended counts as free. Where no lock file can be made at all (no writable temporary
// folder) the check goes ahead unguarded: a launcher that cannot play is worse than two
// checks. Main thread; not thread-safe.
class ClientFolderLock : public QObject
{
public:
    explicit ClientFolderLock(QObject *parent = nullptr);
    ~ClientFolderLock() override; // releases the lock

    // Calls `ready` once this object holds the lock of `clientDirectory`: before returning
    // when it is free, otherwise from the event loop as soon as another process lets it go
    // (looked at every 250 ms). A call while the lock is held calls `ready` at once; a call
    // while waiting replaces the waiting one.
    void acquire(const QString &clientDirectory, std::function<void()> ready);
    // Lets the lock go, or stops waiting for it.
    void release();
    bool isHeld() const;

    // The path of the lock file for `clientDirectory`.
    static QString lockFilePath(const QString &clientDirectory);

private:
    bool tryTake();

    std::unique_ptr<QLockFile> lock;
    QTimer *poll = nullptr;
    std::function<void()> pending;
    bool held = false;
};
