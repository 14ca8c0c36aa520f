#pragma once

#include "envelopesigner.h"
#include "updaterservice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One answer of the fixture server, with the faults a test may ask for. All sizes and offsets
// count body bytes (after the header block). Aggregate: FixtureResponse{404, "{\"error\":\"x\"}"}.
struct FixtureResponse
{
    int status = 200;
    QByteArray body = {};
    // Extra header lines, sent after the fixture's own. A "Content-Length" or "Content-Type"
    // given here replaces the fixture's own one (so a test can announce any length).
    HttpHeaders headers = {};

    // Body from a file, read in chunks while sending (for files of any size); `body` is then
    // unused. A file that cannot be opened is answered with 500.
    QString bodyFile = {};
    // When >= 0: the body is `body` followed by `fill` bytes up to `totalSize` bytes in all,
    // generated while sending (e.g. an over-long API reply without holding it in memory).
    qint64 totalSize = -1;
    // The body is `body` followed by `fill` bytes without end and no Content-Length is sent;
    // it stops when the client closes the connection.
    bool endless = false;
    char fill = ' ';

    int delayMs = 0; // pause after the request was read, before the status line
    qint64 chunkSize = 65536; // bytes per write
    int chunkDelayMs = 0; // pause after every chunk
    qint64 bytesPerSecond = 0; // body rate limit; 0 for none
    // Closes the connection (after flushing) once this many body bytes were sent, while
    // Content-Length still announces the whole body.
    qint64 cutAfter = -1;
    // Sends this many body bytes and then nothing more, leaving the connection open until the
    // client closes it (transfer time-outs).
    qint64 stallAfter = -1;
    // The body byte at this offset is sent inverted (XOR 0xFF).
    qint64 corruptOffset = -1;
    // Compression as a web server that compresses every type does: the whole body (`body`,
    // `bodyFile` or `totalSize`, up to 256 MiB; not `endless`) is sent gzip-compressed with
    // "Content-Encoding: gzip" when the request's Accept-Encoding admits gzip, and as it is
    // otherwise. With `gzipUnasked` it is compressed whatever the request asks for. Sizes and
    // offsets above then count compressed bytes.
    bool gzip = false;
    bool gzipUnasked = false;

    // 3xx with "Location: <location>" (any URL, also http:// to the plain listener).
    static FixtureResponse redirect(const QString &location, int status = 302);
    // 200 with a signed envelope of `payload` as the body, Content-Type application/json.
    static FixtureResponse signedEnvelope(
        const QByteArray &payload, const EnvelopeOptions &options = {});
};

// One request as the fixture received it.
struct RecordedRequest
{
    QByteArray method; // "GET", "POST"
    QByteArray target; // request target as sent, percent-encoded, with any query
    QString path; // target without query, percent-decoded (UTF-8)
    HttpHeaders headers; // in arrival order, names as sent
    QByteArray body = {};
    bool secure = false; // arrived on the TLS listener

    // First value of the header `name` (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    // "responseType" of a JSON object body, or empty.
    QString responseType() const;
};

// The "responseType" of each request, in order.
QStringList responseTypes(const QList<RecordedRequest> &requests);

class FixtureWorker;
struct FixtureState;

// Local update server for tests: HTTPS (and optionally plain HTTP) on 127.0.0.1, answering the
// updater API (POST "/update/api/updater.php") and client downloads (GET "/update/cliente/...")
// from a route table that the test fills, and recording every request.
//
// Serves from its own thread, so it keeps answering while the test thread blocks (e.g. in
// QProcess::waitForFinished). Every member function may be called from the thread that created
// the server; route changes apply to requests that arrive afterwards. HTTP/1.1, one request
// per connection ("Connection: close"). The server never verifies clients and never relaxes
// the client's verification: clients trust tests/data/tls/ca.pem through the test
// configuration's extra CA (updaterSslConfiguration()).
class FixtureServer : public QObject
{
    Q_OBJECT

public:
    // Certificate served on the TLS listener (tests/data/tls), always followed by its issuing CA:
    // Trusted   server-cert.pem, issued by the test CA for 127.0.0.1 and localhost;
    // WrongHost wronghost-cert.pem, issued by the test CA for another host only;
    // Untrusted untrusted-cert.pem, for 127.0.0.1 but chaining to a CA that no build trusts.
    enum class Certificate { Trusted, WrongHost, Untrusted };

    explicit FixtureServer(
        Certificate certificate = Certificate::Trusted, QObject *parent = nullptr);
    ~FixtureServer() override; // closes every connection and stops the serving thread

    // Why the TLS listener cannot serve on this system, or empty. Under Wine (8) it cannot:
    // Qt's Schannel back-end imports the server's key without CRYPT_EXPORTABLE, and Wine's
    // Schannel has to export it to hand it to GnuTLS, so every handshake fails. Real Windows
    // serves. Tests that need the listener skip with this reason (SKIP_WITHOUT_FIXTURE_TLS).
    static QString tlsUnavailableReason();

    // Starts the TLS listener on 127.0.0.1: `port` 0 picks a free port. False with
    // errorString() when the port cannot be bound or the certificate cannot be loaded.
    bool listen(quint16 port = 0);
    // Starts a plain-HTTP listener on 127.0.0.1 with the same routes (redirect targets).
    bool listenPlain(quint16 port = 0);
    QString errorString() const;

    quint16 port() const; // TLS listener; 0 before listen()
    quint16 plainPort() const; // plain listener; 0 before listenPlain()
    QString hostAndPort() const; // "127.0.0.1:<port>", for setTestSiteHost()
    QString baseUrl() const; // "https://127.0.0.1:<port>"
    QString plainBaseUrl() const; // "http://127.0.0.1:<plainPort>"

    static QString apiPath(); // "/update/api/updater.php"
    static QString clientPath(const QString &version); // "/update/cliente/<version>/"
    QString clientBaseUrl(const QString &version) const; // baseUrl() + clientPath(version)

    // ---- route table ----
    // Routes match the method exactly and the percent-decoded request path (no query).
    // For a request, the first of these answers it: the queue of (method, path), then the
    // fixed response of (method, path); for the API path the queue and the fixed response
    // of the request body's "responseType" come before those without one. Unmatched: 404.
    void setResponse(
        const QByteArray &method, const QString &path, const FixtureResponse &response);
    // Appends a one-shot response; queued responses are consumed in order.
    void queueResponse(
        const QByteArray &method, const QString &path, const FixtureResponse &response);
    // The API route for requests whose body has "responseType" `responseType` ("version",
    // "manifest"); an empty `responseType` answers every API request without a specific one.
    void setApiResponse(const QString &responseType, const FixtureResponse &response);
    void queueApiResponse(const QString &responseType, const FixtureResponse &response);
    void clearResponses(); // fixed and queued

    // ---- client files and releases ----
    // Serves `content` at GET clientPath(version) + relativePath (taken literally, as the
    // service resolves a manifest path) and returns the manifest entry for it.
    UpdaterService::ManifestFile addFile(
        const QString &version, const QString &relativePath, const QByteArray &content);
    // Same for a file on disk, streamed in chunks when requested. `sha256` (lower-case hex)
    // saves hashing a big file here; empty means it is computed now.
    UpdaterService::ManifestFile addFileFromDisk(const QString &version,
        const QString &relativePath, const QString &filePath, const QByteArray &sha256 = {});
    // addFileFromDisk for every regular file under `rootDir` (relative paths with '/'),
    // sorted by path; returns the entries in that order.
    QList<UpdaterService::ManifestFile> serveClientFiles(
        const QString &version, const QString &rootDir);
    // Signed API answers for a release: "version" gets versionAnswer(version), "manifest" a
    // manifest of `files` with baseUrl clientBaseUrl(version); `overrides`/`omit` change the
    // manifest payload as in manifestPayload(). Serves no files itself.
    void publishRelease(const QString &version, const QList<UpdaterService::ManifestFile> &files,
        const QJsonObject &overrides = {}, const QStringList &omit = {});
    // addFile() for each (relative path -> content) and publishRelease(); returns the entries
    // in path order.
    QList<UpdaterService::ManifestFile> publishClient(
        const QString &version, const QMap<QString, QByteArray> &files);

    // ---- recorded requests ----
    QList<RecordedRequest> requests() const; // every request since start or clearRequests()
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    QList<RecordedRequest> apiRequests() const; // POST apiPath()
    void clearRequests();

signals:
    // Emitted on the server's (creating) thread after the request was recorded and before
    // it is answered.
    void requestReceived(const QByteArray &method, const QString &path);

private:
    bool startListener(bool secure, quint16 port);

    Certificate certificate;
    std::unique_ptr<FixtureState> state;
    QThread thread;
    FixtureWorker *worker = nullptr; // lives on `thread`
    quint16 securePort = 0;
    quint16 insecurePort = 0;
    QString error;
};

// Skips the calling test function (all of them, in initTestCase()) where the fixture's TLS
// listener cannot serve.
#define SKIP_WITHOUT_FIXTURE_TLS()                                                                 \
    do {                                                                                           \
        const QString fixtureTlsUnavailable = FixtureServer::tlsUnavailableReason();               \
        if (!fixtureTlsUnavailable.isEmpty())                                                      \
            QSKIP(qPrintable(fixtureTlsUnavailable));                                              \
    } while (false)
