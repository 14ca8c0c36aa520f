#pragma once

// A full update check against the HTTPS fixture server, for the download tests: one fixture
// server, one fresh client directory and one service pointed at both, with the service's
// signals recorded (SignalRecorder).

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "signalrecorder.h"
#include "testconfig.h"
#include "testfiles.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class UpdateFixture : public SignalRecorder
{
public:
    static constexpr int checkTimeoutMs = 30000;

    // `clientDirectory` empty: a fresh temporary folder.
    explicit UpdateFixture(const QString &clientDirectory = {})
    {
        if (!server.listen()) {
            qWarning("fixture: %s", qPrintable(server.errorString()));
            return;
        }
        setTestSiteHost(server.hostAndPort());
        if (clientDirectory.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            if (!temporary->isValid())
                return;
            directory = temporary->path();
        } else {
            directory = clientDirectory;
        }
        service = std::make_unique<UpdaterService>();
        UpdaterServiceTestAccess::setClientDirectory(*service, directory);
        watch(*service);
        ready = true;
    }

    // Starts a full check that asks for the manifest at once and waits for its one end.
    bool runCheck(bool fullManifest = true, int timeoutMs = checkTimeoutMs)
    {
        clear();
        service->startCheck(fullManifest);
        return waitForEnd(timeoutMs);
    }

    bool waitForEnd(int timeoutMs = checkTimeoutMs)
    {
        if (!QTest::qWaitFor([this] { return ends > 0; }, timeoutMs))
            return false;
        // A second end would arrive through the event loop.
        QTest::qWait(50);
        return ends == 1;
    }

    QString path(const QString &relative) const { return QDir(directory).filePath(relative); }

    bool write(const QString &relative, const QByteArray &content) const
    {
        return writeFile(path(relative), content);
    }

    // The content of a client file, or a null array when it cannot be read.
    QByteArray read(const QString &relative) const { return readFile(path(relative)); }

    // Every entry under the client directory (hidden ones too), relative, sorted.
    QStringList entries() const { return treeOf(directory); }

    // The manifest paths of the files fetched since the last clearRequests(), in order.
    QStringList downloads(const QString &version) const
    {
        QStringList paths;
        const QString prefix = FixtureServer::clientPath(version);
        for (const RecordedRequest &request : server.requests()) {
            if (request.method == "GET" && request.path.startsWith(prefix))
                paths.append(request.path.mid(prefix.size()));
        }
        return paths;
    }

    FixtureServer server;
    std::unique_ptr<QTemporaryDir> temporary;
    QString directory;
    std::unique_ptr<UpdaterService> service;
    bool ready = false;
};
