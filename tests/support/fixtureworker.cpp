/*
 * Accepts connections, reads one HTTP request from each and sends the configured response with its
 * faults. The worker creates a connection object per socket, which collects input until header and
 * body are complete, records the request, takes a response from the shared state and writes the
 * header block. From then on pump() sends the body in pieces, resumed by the socket's write
 * signals or by a timer, until a limit is reached. All of this is event-driven on the worker's
 * thread; the state is also used by the test's thread and needs its mutex. A connection deletes
 * itself through close().
 */
#include "fixtureworker.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace {
// Limits on what one client can make the fixture hold in memory. Exceeding either closes the
// connection without an HTTP answer.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
constexpr qint64 maxRequestBody = 64 * 1024 * 1024;
// Bytes (plain and encrypted) kept queued in the socket; more is written as it drains.
constexpr qint64 writeHighWater = 1024 * 1024;

// Any other status still gets a non-empty phrase; clients decide by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The compressed body is built in memory from the whole plain body, hence a cap. It also keeps the
// sizes within the 32-bit counters that zlib uses.
constexpr qint64 maxCompressedInput = 256 * 1024 * 1024;

// Whether an Accept-Encoding value admits gzip: "gzip" or "*" without "q=0".
bool admitsGzip(const QByteArray &acceptEncoding)
{
    // For "br, gzip;q=0.5" the first item is skipped and the second admits gzip, as 0.5 is not
    // zero. "gzip;q=0" alone is refused. A missing header arrives as an empty value, matches
    // neither name and gives false.
    for (const QByteArray &item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        if (coding != "gzip" && coding != "*")
            continue;
        bool refused = false;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed().toLower();
            if (parameter.startsWith("q=") && parameter.mid(2).toDouble() == 0.0)
                refused = true;
        }
        if (!refused)
            return true;
    }
    return false;
}

// `data` as one gzip member (RFC 1952), or empty when zlib fails.
QByteArray gzipCompressed(const QByteArray &data)
{
    z_stream stream {};
    constexpr int gzipWindowBits = 15 + 16; // the largest window, with a gzip wrapper
    if (deflateInit2(
            &stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return {};
    // deflateBound() is an upper limit for the output, so a single deflate() call with Z_FINISH
    // can complete the stream without a loop that enlarges the buffer.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper limit to the bytes really written; the rest is uninitialized.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    return std::any_of(headers.begin(), headers.end(),
        [&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}
} // namespace

// ---- FixtureState ----

QString FixtureState::key(
    const QByteArray &method, const QString &path, const QString &responseType)
{
    // The parts are joined by line feeds, as in "POST", path, "manifest". Without a response type
    // the key still ends in the second line feed, so both kinds of route fit in the same maps.
    return QString::fromLatin1(method) + QLatin1Char('\n') + path + QLatin1Char('\n')
        + responseType;
}

FixtureResponse FixtureState::take(
    const QByteArray &method, const QString &path, const QString &responseType)
{
    // Tries the specific key completely before the general one. With a fixed "version" response
    // and a queued general one, a "version" request gets the fixed one and the queue stays
    // untouched. The caller must hold the mutex, since taking from a queue changes it.
    QStringList keys;
    if (!responseType.isEmpty())
        keys << key(method, path, responseType);
    keys << key(method, path, QString());
    for (const QString &k : std::as_const(keys)) {
        auto queue = queued.find(k);
        // A used-up queue remains in the map as an empty list, so finding the key is not enough.
        if (queue != queued.end() && !queue->isEmpty())
            return queue->takeFirst();
        auto route = fixed.constFind(k);
        if (route != fixed.constEnd())
            return *route;
    }
    return FixtureResponse {404, {}};
}

// ---- FixtureWorker ----

FixtureWorker::FixtureWorker(
    FixtureState *state, FixtureServer *owner, const QSslConfiguration &tls) :
    state(state), owner(owner), tls(tls)
{
}

quint16 FixtureWorker::listen(bool secure, quint16 port, QString &error)
{
    // Owned by the worker, so a successful listener lives as long as it does. A failed one is
    // deleted at once, after its error text was copied.
    auto *listener = new FixtureListener(secure, this);
    connect(listener, &FixtureListener::connectionArrived, this, &FixtureWorker::accept);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        error = listener->errorString();
        delete listener;
        return 0;
    }
    // The port really bound, which differs from `port` when that was 0.
    return listener->serverPort();
}

void FixtureWorker::accept(qintptr descriptor, bool secure)
{
    // Not stored anywhere: the connection deletes itself when it closes, and the worker as its
    // parent deletes those still open at the end.
    new FixtureConnection(descriptor, secure ? &tls : nullptr, state, owner, this);
}

// ---- FixtureConnection ----

FixtureConnection::FixtureConnection(qintptr descriptor, const QSslConfiguration *tls,
    FixtureState *state, FixtureServer *owner, QObject *parent) :
    QObject(parent), socket(new QSslSocket(this)), state(state), owner(owner)
{
    pumpTimer.setSingleShot(true);
    connect(&pumpTimer, &QTimer::timeout, this, &FixtureConnection::pump);
    connect(socket, &QSslSocket::readyRead, this, &FixtureConnection::readRequest);
    // TLS: bytesWritten reports plain bytes taken by the encryption, encryptedBytesWritten
    // bytes taken by the network; both may make room below the high-water mark.
    const auto resume = [this] {
        // An active timer means a deliberate pause, for chunkDelayMs or the rate limit. Pumping on
        // a write signal would cut that pause short.
        if (!pumpTimer.isActive())
            pump();
    };
    connect(socket, &QSslSocket::bytesWritten, this, resume);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, resume);
    connect(socket, &QSslSocket::disconnected, this, &FixtureConnection::close);
    connect(socket, &QSslSocket::errorOccurred, this, &FixtureConnection::close);

    if (!socket->setSocketDescriptor(descriptor)) {
        deleteLater();
        return;
    }
    request.secure = tls != nullptr;
    if (tls) {
        // The key and chain must be in place before the handshake starts.
        socket->setSslConfiguration(*tls);
        socket->startServerEncryption();
    }
}

void FixtureConnection::readRequest()
{
    // Only one request is served per connection, so anything after it is read and dropped.
    if (requestDone) {
        socket->readAll();
        return;
    }
    input += socket->readAll();
    if (!headerRead) {
        // Searches all the input so far, because the blank line may be split between two reads.
        const qsizetype end = input.indexOf("\r\n\r\n");
        if (end < 0) {
            if (input.size() > maxHeaderBytes)
                close();
            return;
        }
        if (!parseHeader(end)) {
            close();
            return;
        }
        // Removes the header and its four terminator bytes; what is left is the start of the body.
        input.remove(0, end + 4);
        headerRead = true;
    }
    // With no Content-Length the required size is 0, so a GET passes at once. Otherwise later
    // reads come back here until the body is complete.
    if (input.size() < contentLength)
        return;
    request.body = input.left(contentLength);
    input.clear();
    requestDone = true;
    handleRequest();
}

bool FixtureConnection::parseHeader(qsizetype end)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = input.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3)
        return false;
    request.method = requestLine[0];
    request.target = requestLine[1];
    // The query is cut off before decoding, so an encoded question mark stays part of the path:
    // "/a%3Fb?x=1" becomes "/a?b".
    const qsizetype query = request.target.indexOf('?');
    request.path
        = QUrl::fromPercentEncoding(query < 0 ? request.target : request.target.left(query));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon or without a name are ignored instead of failing the request.
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing length counts as 0, while text that is not a number clears `ok` and rejects the
    // request, as do negative and too large values.
    bool ok = true;
    const QByteArray length = request.header("Content-Length");
    contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    return ok && contentLength >= 0 && contentLength <= maxRequestBody;
}

void FixtureConnection::handleRequest()
{
    const QString responseType
        = request.path == FixtureServer::apiPath() ? request.responseType() : QString();
    {
        // Recording and choosing the response share one lock, so queued responses are handed out
        // in the order in which requests are recorded.
        QMutexLocker lock(&state->mutex);
        state->requests.append(request);
        response = state->take(request.method, request.path, responseType);
    }
    // Queued, so the signal is emitted on the owner's thread and this one does not wait for it.
    // Method and path are copied because the connection may be gone by then.
    QMetaObject::invokeMethod(
        owner,
        [server = owner, method = request.method, path = request.path] {
            emit server->requestReceived(method, path);
        },
        Qt::QueuedConnection);

    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, &FixtureConnection::startResponse);
    else
        startResponse();
}

void FixtureConnection::startResponse()
{
    // The client may have disconnected during the delay, with deletion of this object still
    // pending.
    if (closed)
        return;
    if (!response.bodyFile.isEmpty()) {
        bodyFile.setFileName(response.bodyFile);
        if (bodyFile.open(QIODevice::ReadOnly)) {
            bodyLength = bodyFile.size();
        } else {
            // Replaces the whole response, so delays, cuts and compression asked for with the file
            // do not apply to the 500.
            response = FixtureResponse {500, "cannot open " + response.bodyFile.toUtf8()};
            bodyLength = response.body.size();
        }
    } else if (response.endless) {
        bodyLength = -1;
    } else if (response.totalSize >= 0) {
        bodyLength = response.totalSize;
    } else {
        bodyLength = response.body.size();
    }

    if (response.gzip && bodyLength >= 0
        && (response.gzipUnasked || admitsGzip(request.header("Accept-Encoding")))) {
        if (bodyLength > maxCompressedInput) {
            close();
            return;
        }
        // Nothing has been sent yet, so produce() starts at offset 0 and returns the entire plain
        // body, from whichever source. Closing the file afterwards makes later calls read the
        // compressed bytes in `response.body` instead.
        const QByteArray plain = produce(bodyLength);
        bodyFile.close();
        response.body = gzipCompressed(plain);
        response.totalSize = -1;
        bodyLength = response.body.size();
        response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    if (!hasHeader(response.headers, "Content-Type"))
        head += "Content-Type: application/octet-stream\r\n";
    if (bodyLength >= 0 && !hasHeader(response.headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &header : std::as_const(response.headers))
        head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    socket->write(head);

    // `limit` is where sending stops, while the header announces `bodyLength`. A 1000-byte body
    // with cutAfter 300 announces 1000 and stops at 300. With both cutAfter and stallAfter set,
    // the smaller one counts.
    limit = bodyLength < 0 ? std::numeric_limits<qint64>::max() : bodyLength;
    if (response.cutAfter >= 0)
        limit = std::min(limit, response.cutAfter);
    if (response.stallAfter >= 0)
        limit = std::min(limit, response.stallAfter);
    sending = true;
    clock.start();
    pump();
}

void FixtureConnection::pump()
{
    while (sending && !closed) {
        // Also true at once for an empty body or a cut at 0, so the response ends after its
        // header.
        if (sent >= limit) {
            finishBody();
            return;
        }
        if (socket->bytesToWrite() + socket->encryptedBytesToWrite() >= writeHighWater)
            return; // resumed by bytesWritten or encryptedBytesWritten
        // At least one byte per step, as a chunk size of 0 would never advance.
        qint64 length = std::min(std::max<qint64>(response.chunkSize, 1), limit - sent);
        if (response.bytesPerSecond > 0) {
            // The allowance is what should have been sent by now minus what was. At 1000 bytes per
            // second, after 500 ms with 300 sent, it is 200. With nothing allowed, the timer tries
            // again in 10 ms.
            const qint64 allowed = response.bytesPerSecond * clock.elapsed() / 1000 - sent;
            if (allowed <= 0) {
                pumpTimer.start(10);
                return;
            }
            length = std::min(length, allowed);
        }
        QByteArray chunk = produce(length);
        if (chunk.size() != length) { // file shrank or failed: end like a cut connection
            close();
            return;
        }
        const qint64 corrupt = response.corruptOffset;
        // The offset counts from the start of the body. With 65536-byte chunks, offset 70000 falls
        // in the second chunk, at index 4464.
        if (corrupt >= sent && corrupt < sent + length)
            chunk[qsizetype(corrupt - sent)] = char(chunk[qsizetype(corrupt - sent)] ^ 0xFF);
        socket->write(chunk);
        sent += length;
        if (response.chunkDelayMs > 0) {
            pumpTimer.start(response.chunkDelayMs);
            return;
        }
    }
}

QByteArray FixtureConnection::produce(qint64 length)
{
    // Reads on from the file's own position, which keeps step with `sent` because each piece is
    // read once and in order.
    if (bodyFile.isOpen())
        return bodyFile.read(length);
    QByteArray chunk;
    const qint64 bodySize = response.body.size();
    // Takes what is left of `body`, then fills up. With a 3-byte body, 2 sent and a length of 5,
    // the chunk is 1 body byte and 4 fill bytes.
    if (sent < bodySize)
        chunk = response.body.mid(qsizetype(sent), qsizetype(std::min(length, bodySize - sent)));
    if (chunk.size() < length)
        chunk.append(qsizetype(length - chunk.size()), response.fill);
    return chunk;
}

void FixtureConnection::finishBody()
{
    sending = false;
    bodyFile.close();
    // A stall counts only if its offset was really reached. A 100-byte body with stallAfter 200
    // ends normally, and a cut at the same or a lower offset wins. When stalled, the socket stays
    // open until the client's disconnect leads to close().
    const bool stalled = response.stallAfter >= 0 && sent == response.stallAfter
        && (response.cutAfter < 0 || response.cutAfter > sent);
    if (!stalled)
        socket->disconnectFromHost(); // after the queued bytes are written
}

void FixtureConnection::close()
{
    if (closed)
        return;
    // Set before abort(), which can emit disconnected and so call this function again. Deletion is
    // deferred because callers such as pump() and the socket's signals are still running in this
    // object.
    closed = true;
    sending = false;
    pumpTimer.stop();
    socket->abort();
    deleteLater();
}
