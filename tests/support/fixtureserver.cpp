/*
 * Runs a local HTTP and HTTPS server for tests on a thread of its own. The first listen call loads
 * the certificate files, creates the worker and starts the thread; a later one only adds a
 * listener to the same worker. Test code and worker meet in one shared state object: the functions
 * here put responses in it and read the recorded requests from it, holding its mutex each time.
 * The file and release helpers end in ordinary routes, plus manifest entries describing what is
 * served. Listen before publishing a release, because the manifest contains the port.
 */
#include "fixtureserver.h"

#include "fixtureworker.h"
#include "protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>

#include <algorithm>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {
QString tlsFile(const QString &name)
{
    return QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/") + name;
}

// The CA file that issued the certificate of `certificate`.
QString issuerFileName(FixtureServer::Certificate certificate)
{
    return certificate == FixtureServer::Certificate::Untrusted ? QStringLiteral("untrusted-ca.pem")
                                                                : QStringLiteral("ca.pem");
}

// The result is a stem: startListener() adds "-cert.pem" and "-key.pem" to it, so both files of a
// pair must share it. Trusted leaves the switch and gets "server".
QString certificateBaseName(FixtureServer::Certificate certificate)
{
    switch (certificate) {
    case FixtureServer::Certificate::WrongHost:
        return QStringLiteral("wronghost");
    case FixtureServer::Certificate::Untrusted:
        return QStringLiteral("untrusted");
    case FixtureServer::Certificate::Trusted:
        break;
    }
    return QStringLiteral("server");
}
} // namespace

// ---- FixtureResponse, RecordedRequest ----

FixtureResponse FixtureResponse::redirect(const QString &location, int status)
{
    FixtureResponse response {status, {}};
    response.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return response;
}

FixtureResponse FixtureResponse::signedEnvelope(
    const QByteArray &payload, const EnvelopeOptions &options)
{
    FixtureResponse response {200, makeEnvelope(payload, options)};
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

// When a header was sent twice, the earlier value wins; the whole list stays available in
// `headers`.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Needs no error check: a body that is not JSON, or not an object, gives an empty object here, and
// a missing or non-string member then gives an empty string.
QString RecordedRequest::responseType() const
{
    return QJsonDocument::fromJson(body).object().value(Protocol::Member::responseType).toString();
}

QStringList responseTypes(const QList<RecordedRequest> &requests)
{
    QStringList types;
    for (const RecordedRequest &request : requests)
        types.append(request.responseType());
    return types;
}

// ---- FixtureServer ----

FixtureServer::FixtureServer(Certificate certificate, QObject *parent) :
    QObject(parent), certificate(certificate), state(std::make_unique<FixtureState>())
{
    thread.setObjectName(QStringLiteral("FixtureServer"));
}

// The worker holds a raw pointer to `state`, so the thread has to be finished before the members
// are destroyed. Destroying a QThread that still runs would also abort the process. When no listen
// call got as far as starting the thread, there is nothing to stop.
FixtureServer::~FixtureServer()
{
    if (thread.isRunning()) {
        thread.quit(); // the worker and its connections go with the thread (deleteLater)
        thread.wait();
    }
}

bool FixtureServer::startListener(bool secure, quint16 port)
{
    // Done once, by whichever listen call comes first. A plain listener therefore needs readable
    // certificate files too, and a call that fails in here leaves `worker` null, so the next one
    // tries again.
    if (!worker) {
        const QString base = certificateBaseName(certificate);
        QFile certFile(tlsFile(base + QStringLiteral("-cert.pem")));
        QFile keyFile(tlsFile(base + QStringLiteral("-key.pem")));
        QFile issuerFile(tlsFile(issuerFileName(certificate)));
        // Evaluation stops at the first file that fails to open, so the message below names all
        // three candidates.
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)
            || !issuerFile.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1/%2/%3")
                        .arg(certFile.fileName(), keyFile.fileName(), issuerFile.fileName());
            return false;
        }
        const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
        const QSslCertificate issuer(issuerFile.readAll(), QSsl::Pem);
        const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        if (cert.isNull() || issuer.isNull() || key.isNull()) {
            error = QStringLiteral("invalid certificate or key %1").arg(base);
            return false;
        }
        // The whole chain, the issuing CA after the server's certificate: Wine's Schannel
        // cannot build the chain from the client's extra CA alone and then reports the issuer
        // as missing. Clients still decide on trust themselves: the CA sent here counts only
        // when the client trusts it already.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain({cert, issuer});
        tls.setPrivateKey(key);

        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread.
        worker = new FixtureWorker(state.get(), this, tls);
        worker->moveToThread(&thread);
        // Connected before the thread starts, so that its end cannot be missed. Qt still carries
        // out deferred deletions while the thread finishes, which destroys the worker there.
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }
    // The lambda writes to these locals from the worker's thread. That works because the blocking
    // call returns only after the lambda has run; it would deadlock if made from the worker's
    // thread itself. `bound` stays 0 when listening fails.
    quint16 bound = 0;
    QString listenError;
    QMetaObject::invokeMethod(
        worker, [&] { bound = worker->listen(secure, port, listenError); },
        Qt::BlockingQueuedConnection);
    // Returning before the assignment keeps the port of an earlier successful call.
    if (!bound) {
        error = listenError;
        return false;
    }
    (secure ? securePort : insecurePort) = bound;
    return true;
}

QString FixtureServer::tlsUnavailableReason()
{
#if defined(Q_OS_WIN)
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        return QStringLiteral("under Wine the fixture's TLS listener cannot serve: Qt's Schannel "
                              "back-end imports the server key unexportable and Wine's Schannel "
                              "must export it for GnuTLS");
#endif
    return {};
}

bool FixtureServer::listen(quint16 port)
{
    return startListener(true, port);
}

bool FixtureServer::listenPlain(quint16 port)
{
    return startListener(false, port);
}

QString FixtureServer::errorString() const
{
    return error;
}

quint16 FixtureServer::port() const
{
    return securePort;
}

quint16 FixtureServer::plainPort() const
{
    return insecurePort;
}

// Refers to the TLS listener, even when only the plain one was started; the port is then 0.
QString FixtureServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(securePort);
}

QString FixtureServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(securePort);
}

QString FixtureServer::plainBaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(insecurePort);
}

QString FixtureServer::apiPath()
{
    return Protocol::apiPath;
}

// The version goes in as it is, without percent-encoding, since routes are compared with decoded
// paths. The closing slash lets callers append a relative path directly.
QString FixtureServer::clientPath(const QString &version)
{
    return Protocol::downloadPathPrefix + version + u'/';
}

QString FixtureServer::clientBaseUrl(const QString &version) const
{
    return baseUrl() + clientPath(version);
}

// A second call for the same method and path replaces the first response. The empty third key part
// marks a route that does not depend on the request body.
void FixtureServer::setResponse(
    const QByteArray &method, const QString &path, const FixtureResponse &response)
{
    QMutexLocker lock(&state->mutex);
    state->fixed.insert(FixtureState::key(method, path, QString()), response);
}

// The first use of a key creates its list. Queued responses come before the fixed one of the same
// key, which takes over again once the list is used up.
void FixtureServer::queueResponse(
    const QByteArray &method, const QString &path, const FixtureResponse &response)
{
    QMutexLocker lock(&state->mutex);
    state->queued[FixtureState::key(method, path, QString())].append(response);
}

// With an empty `responseType` the key equals that of setResponse("POST", apiPath(), ...), so the
// two calls overwrite each other's response.
void FixtureServer::setApiResponse(const QString &responseType, const FixtureResponse &response)
{
    QMutexLocker lock(&state->mutex);
    state->fixed.insert(FixtureState::key("POST", apiPath(), responseType), response);
}

void FixtureServer::queueApiResponse(const QString &responseType, const FixtureResponse &response)
{
    QMutexLocker lock(&state->mutex);
    state->queued[FixtureState::key("POST", apiPath(), responseType)].append(response);
}

// Requests already being answered are not affected, as each connection works on its own copy of
// the response.
void FixtureServer::clearResponses()
{
    QMutexLocker lock(&state->mutex);
    state->fixed.clear();
    state->queued.clear();
}

UpdaterService::ManifestFile FixtureServer::addFile(
    const QString &version, const QString &relativePath, const QByteArray &content)
{
    setResponse("GET", clientPath(version) + relativePath, FixtureResponse {200, content});
    return manifestFile(relativePath, content);
}

UpdaterService::ManifestFile FixtureServer::addFileFromDisk(const QString &version,
    const QString &relativePath, const QString &filePath, const QByteArray &sha256)
{
    UpdaterService::ManifestFile entry;
    entry.path = relativePath;
    // Size and hash are taken now, but the content is read when a request arrives. A file changed
    // in between no longer matches its manifest entry.
    entry.size = QFileInfo(filePath).size();
    entry.sha256 = sha256;
    // A given hash is used unchecked. If the file cannot be read, only a warning is printed, and
    // the entry keeps an empty hash while the route is still registered.
    if (entry.sha256.isEmpty()) {
        QFile file(filePath);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            entry.sha256 = hash.result().toHex();
        else
            qWarning("FixtureServer: cannot hash %s", qPrintable(filePath));
    }
    FixtureResponse response;
    response.bodyFile = filePath;
    setResponse("GET", clientPath(version) + relativePath, response);
    return entry;
}

QList<UpdaterService::ManifestFile> FixtureServer::serveClientFiles(
    const QString &version, const QString &rootDir)
{
    const QDir root(rootDir);
    QStringList paths;
    QDirIterator it(
        rootDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(root.relativeFilePath(it.next()));
    // QDirIterator promises no order, so sorting is what makes the manifest the same on every run.
    paths.sort();
    QList<UpdaterService::ManifestFile> entries;
    for (const QString &path : std::as_const(paths))
        entries.append(addFileFromDisk(version, path, root.filePath(path)));
    return entries;
}

// Call after listen(): clientBaseUrl() contains the TLS port, which would otherwise be signed into
// the manifest as 0. The two answers are set under separate locks, so a request between them can
// see the new version with the previous manifest.
void FixtureServer::publishRelease(const QString &version,
    const QList<UpdaterService::ManifestFile> &files, const QJsonObject &overrides,
    const QStringList &omit)
{
    setApiResponse(
        QStringLiteral("version"), FixtureResponse::signedEnvelope(versionAnswer(version)));
    setApiResponse(QStringLiteral("manifest"),
        FixtureResponse::signedEnvelope(
            manifestPayload(version, clientBaseUrl(version), files, overrides, omit)));
}

// QMap iterates in key order, which gives the entries their path order. The files get their routes
// before the release is announced, so a client never learns of a file that is not served yet.
QList<UpdaterService::ManifestFile> FixtureServer::publishClient(
    const QString &version, const QMap<QString, QByteArray> &files)
{
    QList<UpdaterService::ManifestFile> entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries.append(addFile(version, it.key(), it.value()));
    publishRelease(version, entries);
    return entries;
}

// The returned list is a snapshot, made before the lock is released; requests recorded later do
// not appear in it.
QList<RecordedRequest> FixtureServer::requests() const
{
    QMutexLocker lock(&state->mutex);
    return state->requests;
}

// `path` is compared with the decoded path without query, so "/a b" also finds a request sent as
// "/a%20b?x=1". The method is case-sensitive.
QList<RecordedRequest> FixtureServer::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> matching;
    QMutexLocker lock(&state->mutex);
    std::copy_if(state->requests.begin(), state->requests.end(), std::back_inserter(matching),
        [&](const RecordedRequest &r) { return r.method == method && r.path == path; });
    return matching;
}

QList<RecordedRequest> FixtureServer::apiRequests() const
{
    return requests("POST", apiPath());
}

// Forgets the recorded requests only; fixed and queued responses stay.
void FixtureServer::clearRequests()
{
    QMutexLocker lock(&state->mutex);
    state->requests.clear();
}
