/*
 * Turns each HTTPS request into a response built from the current published release: a POST to the
 * API path gets a version or manifest envelope, a GET or HEAD for a listed path gets the file. An
 * accepted socket goes to an HttpConnection, which reads the request, calls back into handle() and
 * sends what it returns, so no response is written to a socket here. Each request asks the store
 * for the release anew, and the pointer is used only until the handler returns.
 */
#include "devserver.h"

#include "clientfolder.h"
#include "protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

#include <algorithm>
#include <cstdio>

namespace {
const QString apiPath = Protocol::apiPath;
const QString notPublished = QStringLiteral("not a published file");

// Overwrites the note that errorResponse() copied from the message, so the log gets the detail
// while the body keeps its general text.
HttpResponse withNote(HttpResponse response, const QString &note)
{
    response.note = note;
    return response;
}

// False when a string anywhere in `value`, member names included, holds a lone surrogate: Qt
// reads a JSON escape of a lone surrogate (D800 to DFFF) as that code unit, where PHP's reader
// refuses the whole body.
bool surrogatesPaired(const QJsonValue &value)
{
    if (value.isString())
        return QStringView(value.toString()).isValidUtf16();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(
            array.begin(), array.end(), [](const QJsonValue &v) { return surrogatesPaired(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!QStringView(it.key()).isValidUtf16() || !surrogatesPaired(it.value()))
                return false;
        }
    }
    return true;
}

// Covers failures during the TLS handshake, when no HttpConnection exists yet to log them.
void logTls(QSslSocket *socket, const QString &what)
{
    std::fprintf(stderr, "TLS %s:%u %s\n", qPrintable(socket->peerAddress().toString()),
        unsigned(socket->peerPort()), qPrintable(what));
    std::fflush(stderr);
}
} // namespace

DevServer::DevServer(const QString &publishDirectory, const QString &clientDirectory,
    const QSslConfiguration &tls, QObject *parent) :
    QObject(parent), store(publishDirectory, clientDirectory)
{
    server.setSslConfiguration(tls);
    connect(&server, &QSslServer::pendingConnectionAvailable, this, &DevServer::acceptConnections);
    connect(&server, &QSslServer::errorOccurred, this,
        [](QSslSocket *socket, QAbstractSocket::SocketError) {
            logTls(socket, QStringLiteral("error: %1").arg(socket->errorString()));
        });
    connect(&server, &QSslServer::handshakeInterruptedOnError, this,
        [](QSslSocket *socket, const QSslError &error) {
            logTls(socket, QStringLiteral("handshake interrupted: %1").arg(error.errorString()));
        });
}

// `error` is written only on failure. With port 0 the system picks a free port, which port() then
// reports.
bool DevServer::listen(const QHostAddress &address, quint16 port, QString &error)
{
    if (!server.listen(address, port)) {
        error = server.errorString();
        return false;
    }
    return true;
}

void DevServer::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        if (!socket)
            continue;
        // No pointer is kept: the connection is a child of this object and deletes itself when the
        // peer goes. The rate is passed by value, so setRateLimit() affects only connections
        // accepted later.
        new HttpConnection(
            socket, [this](const HttpRequest &request) { return handle(request); }, rateLimit,
            this);
    }
}

HttpResponse DevServer::handle(const HttpRequest &request)
{
    if (request.path == apiPath) {
        if (request.method != "POST") {
            HttpResponse response
                = errorResponse(405, QStringLiteral("the updater API takes POST"));
            response.extraHeaders.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
            return response;
        }
        return answerApi(request);
    }
    // HEAD takes the same way as GET, file opening included, because its Content-Length comes from
    // the opened file; HttpConnection leaves out the body.
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse response = errorResponse(405, QStringLiteral("files are read with GET"));
        response.extraHeaders.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return response;
    }

    // The error bodies are fixed texts, the same that the nginx site of deploy/ answers with;
    // the details go to the log only.
    QString error;
    const PublishedRelease *release = store.current(error);
    if (!release)
        return withNote(errorResponse(404, notPublished),
            QStringLiteral("no release is published: %1").arg(error));
    // The requested path serves only as a lookup key. What is opened below is the relativePath of
    // the entry found, so a path that is not listed never reaches the file system.
    const auto file = release->files.constFind(request.path);
    if (file == release->files.constEnd())
        return withNote(errorResponse(404, notPublished),
            QStringLiteral("not a file of release %1").arg(release->clientVersion));
    // Opened as nginx opens it with "disable_symlinks on": no link on the way below the client
    // folder, and a regular file only. A FIFO is never opened for reading, so it cannot hold up
    // the server.
    auto opened = std::make_shared<ClientFolder::InputFile>();
    ClientFolder::Folder folder;
    if (ClientFolder::Folder::open(store.clientFolder().toStdWString(), folder)
            != ClientFolder::Status::Done
        || folder.openFile(file->relativePath.toStdWString(), *opened)
            != ClientFolder::Status::Done)
        return withNote(errorResponse(404, notPublished),
            QStringLiteral("listed in release %1, but no regular file in the client folder")
                .arg(release->clientVersion));
    HttpResponse response;
    response.contentType = "application/octet-stream";
    response.file = std::move(opened);
    return response;
}

HttpResponse DevServer::answerApi(const HttpRequest &request)
{
    // What PHP's json_decode() refuses besides Qt's reader: a byte-order mark and lone
    // surrogates.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // The reader also accepts an array at the top level, so "[]" parses without error and is
    // refused by isObject().
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || request.body.startsWith("\xEF\xBB\xBF") || !surrogatesPaired(document.object()))
        return errorResponse(400, QStringLiteral("the request body is not a JSON object"));
    const QJsonObject body = document.object();
    const QJsonValue apiVersion = body.value(Protocol::Member::apiVersion);
    if (apiVersion.toInt() != Protocol::apiVersion
        || apiVersion.toDouble() != double(Protocol::apiVersion))
        return errorResponse(400, QStringLiteral("unsupported apiVersion"));
    // Compared as JSON values, so a missing member or one of another type differs as well.
    if (body.value(Protocol::Member::platform) != QJsonValue(Protocol::platform))
        return errorResponse(400, QStringLiteral("unsupported platform"));
    const QString responseType = body.value(Protocol::Member::responseType).toString();
    if (responseType != Protocol::versionResponse && responseType != Protocol::manifestResponse)
        return errorResponse(400, QStringLiteral("unknown responseType"));

    QString error;
    const PublishedRelease *release = store.current(error);
    // Looked up after the checks above, so a malformed request gets its 400 even while nothing is
    // published.
    if (!release)
        return withNote(errorResponse(503, QStringLiteral("no release is published")),
            QStringLiteral("no release is published: %1").arg(error));
    HttpResponse response;
    response.body = responseType == Protocol::versionResponse ? release->versionEnvelope
                                                              : release->manifestEnvelope;
    response.note = QStringLiteral("%1 %2").arg(responseType, release->clientVersion);
    return response;
}
