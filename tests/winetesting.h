#pragma once

// What the tests that drive Windows programs under Wine share: wine64, the prefix that the
// wine_setup fixture made, the environment a program runs in there, and the start of the
// prefix's services.

#include "testfiles.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

// wine64 on the PATH or where Debian keeps it outside; empty when there is none.
inline QString findWine64()
{
    for (const QString &candidate : {QStandardPaths::findExecutable(QStringLiteral("wine64")),
             QStringLiteral("/usr/lib/wine/wine64")}) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

// The prefix named by $ZARVENOR_WINE_WORK_DIR/prefix-path (tests/wine/run-wine-tests.sh
// setup), or an empty text when there is none.
inline QString testWinePrefix()
{
    const QString work = qEnvironmentVariable("ZARVENOR_WINE_WORK_DIR");
    if (work.isEmpty())
        return {};
    const QString prefix
        = QString::fromUtf8(readFile(work + QStringLiteral("/prefix-path")).trimmed());
    return QFileInfo(prefix).isDir() ? prefix : QString();
}

// `base` with the settings of a program run in `prefix`: no debug output, no Mono or Gecko
// installers, no menu entries written into this machine's home folder, and UTF-8 as the
// locale, in which Wine converts the Unix paths of folders with non-ASCII names.
inline QProcessEnvironment wineEnvironment(QProcessEnvironment base, const QString &prefix)
{
    base.insert(QStringLiteral("WINEPREFIX"), prefix);
    base.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    base.insert(QStringLiteral("WINEDLLOVERRIDES"),
        QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    base.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return base;
}

// The first Wine program of a wineserver starts the prefix's services, which inherit its
// output and live as long as the server: started here with no output of the test's, CTest's
// pipe is not held open after the test has ended, and no case pays for them. True when it
// finished within `timeoutMs`.
inline bool startWineServices(
    const QString &wine, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess warmUp;
    warmUp.setProcessEnvironment(environment);
    warmUp.setStandardOutputFile(QProcess::nullDevice());
    warmUp.setStandardErrorFile(QProcess::nullDevice());
    warmUp.start(wine, {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("exit")});
    return warmUp.waitForFinished(timeoutMs);
}
