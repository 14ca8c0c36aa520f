/*
 * Runs a connection as a state machine: input gathers until a header block and its body are
 * complete, the handler turns the request into a response, and that goes out from memory or in
 * chunks from a file. Socket signals and two timers drive it through readInput() and pumpFile(),
 * which use `state` to ignore calls that come in the wrong phase. finishResponse() ends each
 * answer and chooses between the next request, draining a refused body and closing.
 */
#include "httpconnection.h"

#include "clientfolder.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QUrl>

#include <cstdio>

namespace {
constexpr qsizetype maxHeaderBytes = 32 * 1024;
constexpr qint64 maxBodyBytes = 1024 * 1024;
// Of a refused body, at most this much is read and dropped before the connection is closed.
constexpr qint64 maxDrainBytes = 4 * maxBodyBytes;
// A chunk is added only while less than 512 KiB waits, so about 768 KiB of file data is the most
// that can be queued.
constexpr qint64 chunkSize = 256 * 1024;
// Refill the socket only while less than this is waiting to be encrypted or sent.
constexpr qint64 writeHighWater = 512 * 1024;
constexpr int idleTimeoutMs = 60000;
} // namespace

HttpResponse errorResponse(int status, const QString &message)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(
        QJsonObject {{QStringLiteral("error"),
            message}}).toJson(QJsonDocument::Compact);
    response.note = message;
    return response;
}

QByteArray httpReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

HttpConnection::HttpConnection(
    QSslSocket *socket, Handler handler, qint64 bytesPerSecond, QObject *parent) :
    QObject(parent), socket(socket), handler(std::move(handler)), bytesPerSecond(bytesPerSecond)
{
    socket->setParent(this);
    peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    rateTimer.setSingleShot(true);
    connect(&rateTimer, &QTimer::timeout, this, &HttpConnection::pumpFile);
    idleTimer.setSingleShot(true);
    idleTimer.setInterval(idleTimeoutMs);
    // Restarted by input and by each pumpFile() call during a file body. abort() discards unsent
    // data; a connection that idles between requests is dropped without a log line.
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        if (state == State::Responding)
            logLine(QStringLiteral("timed out after %1 bytes").arg(bodyBytes));
        this->socket->abort();
    });
    connect(socket, &QSslSocket::readyRead, this, &HttpConnection::readInput);
    connect(socket, &QSslSocket::bytesWritten, this, &HttpConnection::pumpFile);
    // Both signals are needed because pumpFile() counts the plain and the encrypted queue, and
    // either one shrinking can make room.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::pumpFile);
    connect(socket, &QSslSocket::disconnected, this, &HttpConnection::closed);
    idleTimer.start();
    // Data or a disconnect may have come before the signals were connected and would not be
    // announced again. The queued call makes up for it once the constructor is done.
    if (socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &HttpConnection::closed, Qt::QueuedConnection);
    else if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::closed()
{
    if (state == State::Responding)
        logLine(QStringLiteral("connection closed by the peer after %1 body bytes").arg(bodyBytes));
    state = State::Closing;
    idleTimer.stop();
    // Deferred because this can run inside a signal of the socket, which is a child and would be
    // destroyed while still emitting.
    deleteLater();
}

void HttpConnection::readInput()
{
    // While a response is in flight a further request waits in the socket's buffer.
    if (state == State::Draining) {
        idleTimer.start();
        drainBytes -= socket->readAll().size();
        if (drainBytes <= 0) {
            state = State::Closing;
            socket->disconnectFromHost();
        }
        return;
    }
    if (state == State::Responding || state == State::Closing)
        return;
    idleTimer.start();
    input += socket->readAll();

    // Serves requests that arrived back to back: an answer from memory returns to Headers at once,
    // and the next round parses what is left in `input`.
    for (;;) {
        if (state == State::Headers && !parseHeaders())
            return;
        if (state != State::Body)
            return;
        // Without Content-Length the length is 0, so a plain GET passes straight on.
        if (input.size() < bodyLength)
            return;
        request.body = input.left(bodyLength);
        input.remove(0, bodyLength);
        const bool headOnly = request.method == "HEAD";
        respond(handler(request), headOnly);
        if (state != State::Headers)
            return; // streaming a file, or closing
    }
}

bool HttpConnection::parseHeaders()
{
    const qsizetype end = input.indexOf("\r\n\r\n");
    if (end < 0) {
        if (input.size() > maxHeaderBytes)
            refuse(431, QStringLiteral("request header block over %1 bytes").arg(maxHeaderBytes));
        return false;
    }
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes below.
    const QList<QByteArray> lines = input.left(end).split('\n');
    input.remove(0, end + 4);

    request = HttpRequest();
    // Starts when the header block is complete, so idle time between requests counts neither in
    // the log nor towards the rate limit.
    clock.start();
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.") || !parts.at(1).startsWith('/')) {
        // value() gives an empty array for a missing part, so the log line shows whatever did
        // arrive.
        request.method = parts.value(0);
        request.target = parts.value(1);
        refuse(400, QStringLiteral("malformed request line"));
        return false;
    }
    request.method = parts.at(0);
    request.target = parts.at(1);
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?c" becomes "/a?b".
    const QByteArray rawPath = request.target.left(
        request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    request.path = QUrl::fromPercentEncoding(rawPath);
    // HTTP/1.1 keeps the connection open by default, HTTP/1.0 does not; a Connection header below
    // can change either.
    keepAlive = parts.at(2) == "HTTP/1.1";

    bodyLength = 0;
    bool hasLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            bodyLength = value.toLongLong(&ok);
            // A number too large for 64 bits also clears `ok` and ends here.
            if (!ok || bodyLength < 0) {
                refuse(400, QStringLiteral("malformed Content-Length"));
                return false;
            }
            hasLength = true;
        } else if (name == "transfer-encoding") {
            // Without a known length, the body's bytes would be taken for the next request.
            refuse(501, QStringLiteral("Transfer-Encoding is not supported; send Content-Length"));
            return false;
        } else if (name == "connection") {
            const QByteArray token = value.toLower();
            if (token.contains("close"))
                keepAlive = false;
            else if (token.contains("keep-alive"))
                keepAlive = true;
        }
    }
    if (request.method == "POST" && !hasLength) {
        refuse(411, QStringLiteral("a POST needs Content-Length"));
        return false;
    }
    if (bodyLength > maxBodyBytes) {
        // The body the client is still sending is read and dropped before the connection is
        // closed: closing with unread input resets it, and the client would lose the answer.
        drainBytes = qMin(bodyLength, maxDrainBytes) - input.size();
        // These bytes are already taken off the drain count: with 10 MiB announced and 64 KiB
        // here, 4 MiB less 64 KiB remain to be dropped.
        input.clear();
        refuse(413, QStringLiteral("request body over %1 bytes").arg(maxBodyBytes));
        return false;
    }
    state = State::Body;
    return true;
}

void HttpConnection::refuse(int status, const QString &message)
{
    // Must come before respond(), which writes the Connection header from it and may finish the
    // response in the same call.
    keepAlive = false;
    respond(errorResponse(status, message), false);
}

void HttpConnection::respond(HttpResponse response, bool headOnly)
{
    // A refused oversized header block gets here before parseHeaders() has started the clock.
    if (!clock.isValid())
        clock.start();
    file = std::move(response.file);
    // HEAD announces this length too, though no body follows.
    const qint64 length = file ? file->size() : response.body.size();

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + httpReason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    for (const auto &header : std::as_const(response.extraHeaders))
        head += header.first + ": " + header.second + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);

    status = response.status;
    note = response.note;
    bodyBytes = 0;
    // Set before pumpFile(), which returns at once in any other state.
    state = State::Responding;
    if (file && !headOnly) {
        fileRemaining = length;
        chunk.resize(chunkSize);
        pumpFile();
        return;
    }
    file.reset();
    if (!headOnly) {
        socket->write(response.body);
        bodyBytes = response.body.size();
    }
    finishResponse();
}

void HttpConnection::pumpFile()
{
    if (state != State::Responding || !file)
        return;
    // Calls from the rate timer count as activity, so a slow rate limit does not run into the idle
    // timeout.
    idleTimer.start();
    while (fileRemaining > 0
        && socket->bytesToWrite() + socket->encryptedBytesToWrite() < writeHighWater) {
        qint64 budget = qMin(chunkSize, fileRemaining);
        if (bytesPerSecond > 0) {
            // One chunk of head start, then the rate since the request arrived.
            const qint64 allowed = chunkSize + bytesPerSecond * clock.elapsed() / 1000;
            // At 100000 bytes per second and 0 ms elapsed, 262144 bytes may go. Once they are
            // queued, the wait works out as 1 * 1000 / 100000 = 0 ms and is raised to 5, after
            // which about 500 more bytes are allowed.
            if (allowed <= bodyBytes) {
                if (!rateTimer.isActive())
                    rateTimer.start(int(qBound(qint64(5),
                        (bodyBytes - allowed + 1) * 1000 / bytesPerSecond, qint64(1000))));
                return;
            }
            budget = qMin(budget, allowed - bodyBytes);
        }
        const qint64 got = file->read(chunk.data(), std::size_t(budget));
        // The promised Content-Length can no longer be met, so the connection is cut to let the
        // peer notice the short body.
        if (got <= 0) {
            logLine(
                QStringLiteral("read failed after %1 body bytes: %2")
                    .arg(bodyBytes)
                    .arg(got < 0 ? QStringLiteral("read error") : QStringLiteral("file shrank")));
            // Set before abort(), whose disconnected signal would otherwise make closed() log this
            // request again.
            state = State::Closing;
            socket->abort();
            return;
        }
        socket->write(chunk.constData(), got);
        fileRemaining -= got;
        bodyBytes += got;
    }
    // The loop also ends when the queue is full; then bytes remain and the next written signal
    // resumes. An empty file finishes here at once.
    if (fileRemaining == 0)
        finishResponse();
}

void HttpConnection::finishResponse()
{
    // Logged first, as the clock is invalidated below. The body has been handed to the socket but
    // may not have been sent yet.
    logLine(QString());
    rateTimer.stop();
    file.reset();
    chunk = QByteArray();
    clock.invalidate();
    if (!keepAlive && drainBytes > 0) {
        state = State::Draining;
        // Bytes that have already arrived bring no new readyRead, so the read is scheduled here.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
        return;
    }
    if (!keepAlive) {
        state = State::Closing;
        socket->disconnectFromHost(); // after what is still waiting has been sent
        return;
    }
    // Input held back during the response is picked up by a queued call; if the loop in
    // readInput() gets to it first, that call finds nothing to do.
    state = State::Headers;
    if (!input.isEmpty() || socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

void HttpConnection::logLine(const QString &outcome) const
{
    QString line
        = QStringLiteral("%1 %2 \"%3 %4\" %5 %6 bytes %7 ms")
              .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), peer)
              .arg(QString::fromLatin1(request.method), QString::fromLatin1(request.target))
              .arg(status)
              .arg(bodyBytes)
              .arg(clock.isValid() ? clock.elapsed() : 0);
    // The note comes from the response, while `outcome` is set only when a response was cut short.
    if (!note.isEmpty())
        line += QStringLiteral(" (%1)").arg(note);
    if (!outcome.isEmpty())
        line += QStringLiteral(" - %1").arg(outcome);
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}
