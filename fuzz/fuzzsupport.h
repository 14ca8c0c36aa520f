#pragma once

#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Shared pieces of the libFuzzer targets. Each target is one process that runs its input
// function millions of times on the main thread, so everything expensive is made once.

// The application object the service expects; made on the first call, kept until exit.
inline void startFuzzApplication(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
}

// Stops the run with a report that libFuzzer records as a crash, together with the input.
[[noreturn]] inline void propertyViolated(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "property violated: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The service's answer to one updater reply body, as the reply handler judges it: first as a
// version answer, then as a full manifest. Every refusal must carry its one message.
inline void judgeReplyBody(UpdaterService &service, const QByteArray &body)
{
    using Access = UpdaterServiceTestAccess;
    Access::manifestFiles(service).clear();
    QString error;
    if (Access::parseVersionAnswer(service, body, error))
        return;
    if (error.isEmpty())
        propertyViolated("version answer refused without a message");
    error.clear();
    if (!Access::parseManifest(service, body, error) && error.isEmpty())
        propertyViolated("manifest refused without a message");
}
