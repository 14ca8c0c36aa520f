#pragma once

// The test client of the launch tests ("zarvenor-testclient", installed as "cliente.exe"):
// putting it in place, telling it how to behave, and reading what it reported.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <cstring>

#include <sys/wait.h>

namespace LaunchTestClient {

inline QString reportPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("testclient-report.txt"));
}

// "confirm", "confirm-exit", "confirm-after <ms>", "exit" or "never".
inline bool setMode(const QString &folder, const QByteArray &mode)
{
    QFile file(QDir(folder).filePath(QStringLiteral("testclient-mode.txt")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write("mode " + mode + '\n') > 0;
}

// Copies the test client into `folder` as "cliente.exe" and sets its mode.
inline bool install(const QString &folder, const QByteArray &mode)
{
    const QString target = QDir(folder).filePath(QStringLiteral("cliente.exe"));
    QFile::remove(target);
    return QFile::copy(QStringLiteral(ZARVENOR_TESTCLIENT), target) && setMode(folder, mode);
}

// Ends every test client of `folder` that is still waiting (within 50 ms).
inline void stopClients(const QString &folder)
{
    QFile stop(QDir(folder).filePath(QStringLiteral("testclient-stop")));
    stop.open(QIODevice::WriteOnly);
}

inline void clearReport(const QString &folder)
{
    QFile::remove(reportPath(folder));
}

// key=value lines; empty when there is no report (yet).
inline QMap<QString, QString> readReport(const QString &folder)
{
    QMap<QString, QString> report;
    QFile file(reportPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return report;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            report.insert(
                QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return report;
}

// Whether an ended child of this process waits to be reaped.
inline bool hasZombieChild()
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

} // namespace LaunchTestClient
