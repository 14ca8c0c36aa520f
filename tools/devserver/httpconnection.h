#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSslSocket;

namespace ClientFolder {
class InputFile;
}

// One request as the connection read it.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as sent, e.g. "/update/cliente/data/a%20b.bin?x"
    QString path; // the target's path, fully percent-decoded
    QByteArray body;
};

// One answer: a body in memory, or a file streamed from disk.
struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // When set, the body is this open file, read while sending.
    std::shared_ptr<ClientFolder::InputFile> file;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    QString note; // added to the log line
};

// `status` with the JSON body {"error":<message>}; the message is also the log note.
HttpResponse errorResponse(int status, const QString &message);

// Serves HTTP/1.1 requests, one after another (keep-alive), on an encrypted socket, which it
// owns. A file body is read in chunks only while the socket has less than a few hundred KiB
// waiting, so memory stays constant whatever the size of the file and the speed of the peer.
// Writes one log line per request to stderr. Deletes itself when the connection ends.
// Main thread only.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // `bytesPerSecond` limits the rate of each file body (0: as fast as the peer reads).
    HttpConnection(
        QSslSocket *socket, Handler handler, qint64 bytesPerSecond, QObject *parent = nullptr);
    ~HttpConnection() override;

private:
    void readInput();
    bool parseHeaders(); // false: no complete header block yet, or a refusal was sent
    void respond(HttpResponse response, bool headOnly);
    void refuse(int status, const QString &message); // answers and closes
    void pumpFile();
    void finishResponse();
    void logLine(const QString &outcome) const;
    void closed();

    QSslSocket *socket;
    QString peer; // "address:port", kept for the log after the socket has gone
    Handler handler;
    QTimer idleTimer;
    QTimer rateTimer; // resumes a file body held back by the rate limit
    qint64 bytesPerSecond = 0;
    QByteArray input;

    // Draining: a refusal was sent; the rest of the refused body is read and dropped, then
    // the connection is closed.
    enum class State { Headers, Body, Responding, Draining, Closing } state = State::Headers;
    HttpRequest request;
    qint64 bodyLength = 0;
    qint64 drainBytes = 0; // still to drop while Draining
    bool keepAlive = true;

    // response in flight
    QElapsedTimer clock;
    int status = 0;
    QString note;
    std::shared_ptr<ClientFolder::InputFile> file;
    qint64 fileRemaining = 0;
    qint64 bodyBytes = 0;
    QByteArray chunk;
};

QByteArray httpReason(int status);
