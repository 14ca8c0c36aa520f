#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One launcher window per client folder. The first window-mode launcher of a folder claims
// it and listens on a local socket (a named pipe on Windows) named after the folder; a second
// one finds the claim taken, asks the first to come to the front and ends.
//
// The claim is a QLockFile and the socket is named after the same digest as the folder's check
// lock (ClientFolderLock::lockFilePath()), both in the system's temporary folder, never in the
// client folder. A claim left by a launcher that has ended counts as free. Where no claim can be
// made at all (no writable temporary folder) claim() lets the launcher run as if it were
// the first. Main thread.
class LauncherPresence : public QObject
{
    Q_OBJECT

public:
    explicit LauncherPresence(const QString &clientDirectory, QObject *parent = nullptr);
    ~LauncherPresence() override;

    // True when this launcher may show its window: it now holds the folder's claim (or no
    // claim can be made), and answers other launchers until it is destroyed. False when
    // another launcher's window holds it.
    bool claim();
    // Asks the launcher that holds the claim to bring its window to the front; waits at most
    // `timeoutMs` for its answer (the holder may have only just started). True when it answered.
    bool bringHolderToFront(int timeoutMs);

signals:
    // Another launcher of the same folder was started: the window should come to the front.
    void frontRequested();

private:
    QString serverName;
    std::unique_ptr<QLockFile> claimFile;
    QLocalServer *server = nullptr;
};
