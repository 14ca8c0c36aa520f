#pragma once

// Internals of FixtureServer: the shared route table and the objects that serve on the
// server's thread. Not for use by tests.

#include "fixtureserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

class QSslSocket;

// Shared between the test thread and the serving thread; every access holds `mutex`.
struct FixtureState
{
    static QString key(const QByteArray &method, const QString &path, const QString &responseType);

    // The response for a request, consuming a queued one; 404 when nothing matches.
    FixtureResponse take(
        const QByteArray &method, const QString &path, const QString &responseType);

    mutable QMutex mutex;
    QHash<QString, FixtureResponse> fixed;
    QHash<QString, QList<FixtureResponse>> queued;
    QList<RecordedRequest> requests;
};

// Accepts connections for one listener; the worker turns them into FixtureConnections.
class FixtureListener : public QTcpServer
{
    Q_OBJECT

public:
    FixtureListener(bool secure, QObject *parent) : QTcpServer(parent), secure(secure) { }
    const bool secure;

signals:
    void connectionArrived(qintptr descriptor, bool secure);

protected:
    void incomingConnection(qintptr descriptor) override
    {
        emit connectionArrived(descriptor, secure);
    }
};

// Owns the listeners and the connections; lives on the serving thread.
class FixtureWorker : public QObject
{
    Q_OBJECT

public:
    FixtureWorker(FixtureState *state, FixtureServer *owner, const QSslConfiguration &tls);

    // Run on the serving thread. The port actually bound, or 0 with `error` set.
    quint16 listen(bool secure, quint16 port, QString &error);

private:
    void accept(qintptr descriptor, bool secure);

    FixtureState *const state;
    FixtureServer *const owner;
    const QSslConfiguration tls;
};

// One accepted connection: reads one request, records it, answers from the route table.
class FixtureConnection : public QObject
{
    Q_OBJECT

public:
    FixtureConnection(qintptr descriptor, const QSslConfiguration *tls, FixtureState *state,
        FixtureServer *owner, QObject *parent);

private:
    void readRequest();
    bool parseHeader(qsizetype end);
    void handleRequest();
    void startResponse();
    void pump();
    QByteArray produce(qint64 length);
    void finishBody();
    void close();

    QSslSocket *socket;
    FixtureState *const state;
    FixtureServer *const owner;

    QByteArray input;
    bool headerRead = false;
    bool requestDone = false;
    qint64 contentLength = 0;
    RecordedRequest request;

    FixtureResponse response;
    QFile bodyFile;
    qint64 bodyLength = 0; // -1: endless
    qint64 limit = 0; // body bytes to send before finishBody()
    qint64 sent = 0;
    bool sending = false;
    bool closed = false;
    QElapsedTimer clock;
    QTimer pumpTimer;
};
