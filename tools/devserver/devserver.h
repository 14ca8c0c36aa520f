#pragma once

#include "httpconnection.h"
#include "publishedrelease.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>

// The updater API and download server of one published release, over HTTPS:
//   POST /update/api/updater.php  {"responseType":"version"} -> version.json,
//                                 {"responseType":"manifest"} -> manifest.json,
//                                 anything else -> 400 {"error":"..."}
//   GET/HEAD <manifest base URL path><file path> -> the file, streamed from the client folder
// Only files the manifest lists are served. Main thread only.
class DevServer : public QObject
{
    Q_OBJECT

public:
    DevServer(const QString &publishDirectory, const QString &clientDirectory,
        const QSslConfiguration &tls, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 port() const { return server.serverPort(); }
    // Bytes per second of each file download (0, the default: no limit).
    void setRateLimit(qint64 bytesPerSecond) { rateLimit = bytesPerSecond; }
    ReleaseStore &releases() { return store; }

private:
    void acceptConnections();
    HttpResponse handle(const HttpRequest &request);
    HttpResponse answerApi(const HttpRequest &request);

    QSslServer server;
    ReleaseStore store;
    qint64 rateLimit = 0;
};
