/*
 * Runs the release checks in a fixed order and stops at the first failure: the version answer, the
 * manifest unless that answer already was one, then the chosen files. Each document and file comes
 * from the site or from local folders, depending on whether a publication directory is set, and
 * from there on the documents take the same path. Reading the manifest fills the file list, base
 * URL and client version that the file checks rely on, so it has to come first. Every step reports
 * through ok or fail, and its bool result decides whether the run goes on.
 */
#include "sitecheck.h"

#include "envelope.h"
#include "manifestrules.h"
#include "protocol.h"
#include "refusals.h"
#include "sha256.h"
#include "versionanswer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
// The launcher's transfer time-outs: no data moving for this long aborts a request.
constexpr int apiTransferTimeoutMs = 60000;
constexpr int fileTransferTimeoutMs = 300000;
// Local files are hashed in pieces of 1 MiB, so memory use does not grow with the file.
constexpr qint64 fileReadChunk = 1024 * 1024;

// The request every launcher of this version sends: its User-Agent, no redirect to a less safe
// scheme, the transfer time-out, and TLS with peer verification on.
QNetworkRequest launcherRequest(const QUrl &url, const QSslConfiguration &tls, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("ZarvenorLauncher/%1").arg(QStringLiteral(ZARVENOR_VERSION)));
    // A redirect from https to http ends the reply with InsecureRedirectError, which networkHint
    // explains.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A stalled transfer is aborted and still emits finished, so waitFor returns and the caller
    // sees an error.
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Runs until `reply` has finished. `onData` takes what has arrived; it may abort the reply.
template <typename OnData>
void waitFor(QNetworkReply *reply, OnData onData)
{
    // The loop is also the context object of both connections. They end with it when this function
    // returns, so no later signal can reach onData, which is captured by reference.
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, &loop, [reply, &onData] { onData(reply); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // finished is emitted once. Entering the loop for a reply that has already finished would wait
    // forever.
    if (!reply->isFinished())
        loop.exec();
    // Takes what arrived after the last readyRead. This call may find nothing new or may follow an
    // abort, so onData has to cope with both.
    if (reply->isOpen())
        onData(reply);
}

// Gives 0 when no HTTP status was received, since the attribute is then an invalid variant.
// Callers use 0 in that sense.
int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// What the network library's error means for an operator.
QString networkHint(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral(" (launchers verify the site's certificate: where it is issued by "
                              "a CA of your own, give the CA the launchers are built with as "
                              "--ca)");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral(" (is the site host right, and is the web server running?)");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral(" (a redirect to http, which launchers do not follow)");
    default:
        return QString();
    }
}

// Cuts to 200 bytes before decoding, so a large body costs little; a character split by the cut
// shows as a replacement character. simplified() folds line breaks into spaces, which keeps the
// report on one line.
QString bodyExcerpt(const QByteArray &body)
{
    return Protocol::quotedText(QString::fromUtf8(body.left(200)).simplified());
}
} // namespace

// Offline, the client folder is made absolute and cleaned before the path rules see it:
// "../client/" given in /srv/tools becomes "/srv/client". Live, no such folder is needed, since
// only its name enters the path checks.
SiteCheck::SiteCheck(const Options &options, std::FILE *out) :
    options(options),
    out(out),
    updaterApiUrl(ManifestRules::updaterApiUrl(options.siteHost)),
    // Any plain absolute folder gives the rules' answer for the live site: its paths are
    // judged for every client folder alike, as long as it has none of the launcher's names.
    pathClientDirectory(options.clientDirectory.isEmpty()
            ? QDir::rootPath() + QStringLiteral("zarvenor-client")
            : QDir::cleanPath(QFileInfo(options.clientDirectory).absoluteFilePath()))
{
}

// Flushes after each line, so progress is visible during long downloads even when the output goes
// to a pipe.
void SiteCheck::ok(const QString &step, const QString &text)
{
    std::fprintf(out, "ok: %s: %s\n", qPrintable(step), qPrintable(text));
    std::fflush(out);
}

// The result is false in every case, so a check can report and stop with return fail(...). An
// empty rule or launcher message leaves out its line, as for faults that match no launcher rule.
bool SiteCheck::fail(const QString &step, const QString &explanation, const QString &rule,
    const QString &launcherMessage)
{
    std::fprintf(out, "failed: %s: %s\n", qPrintable(step), qPrintable(explanation));
    if (!rule.isEmpty())
        std::fprintf(out, "  rule: %s\n", qPrintable(rule));
    if (!launcherMessage.isEmpty())
        std::fprintf(out, "  launcher: %s\n", qPrintable(launcherMessage));
    std::fflush(out);
    return false;
}

bool SiteCheck::run()
{
    // The version answer goes first because it sets announcedVersion, which readManifest compares
    // with the manifest's own version.
    Body versionBody;
    bool gotManifest = false;
    if (!fetchDocument(false, versionBody)
        || !readVersionAnswer(std::move(versionBody), gotManifest))
        return false;
    // When the version request was answered with a full manifest, readVersionAnswer has already
    // passed it through readManifest, so a second request would be redundant.
    if (!gotManifest) {
        Body manifestBody;
        if (!fetchDocument(true, manifestBody)
            || !readManifest(std::move(manifestBody), QStringLiteral("manifest")))
            return false;
    }
    return checkFiles();
}

// On success body holds the raw envelope and, in source, the address or file path that later
// failure messages name.
bool SiteCheck::fetchDocument(bool requestManifest, Body &body)
{
    return options.publicationDirectory.isEmpty() ? postToApi(requestManifest, body)
                                                  : readPublished(requestManifest, body);
}

// The launcher's judgement of an updater API reply, in its order: a body growing past the
// bound, an HTTP status other than 0 and 200, a network error, no status, an empty body.
bool SiteCheck::postToApi(bool requestManifest, Body &body)
{
    const QString step
        = requestManifest ? QStringLiteral("manifest request") : QStringLiteral("version request");
    QNetworkRequest request = launcherRequest(updaterApiUrl, options.tls, apiTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.post(
        request, Protocol::updaterRequestBody(requestManifest, QStringLiteral(ZARVENOR_VERSION)));
    bool tooLarge = false;
    waitFor(reply, [&](QNetworkReply *r) {
        // waitFor calls once more at the end if the reply is still open, and that must not add
        // data after the abort.
        if (tooLarge)
            return;
        // Compares before reading, so the collected body never exceeds the bound. With 10 bytes of
        // room left, 10 more are taken, while 11 abort the request.
        if (body.bytes.size() + r->bytesAvailable() > Protocol::maxEnvelopeSize) {
            tooLarge = true;
            r->abort();
            return;
        }
        body.bytes += r->readAll();
    });
    // Deletes the reply on every return below. Direct deletion works here because the event loop
    // has ended and no signal of the reply is being handled.
    const std::unique_ptr<QNetworkReply> owner(reply);
    body.source = updaterApiUrl.toString();
    const QString from = QStringLiteral("POST %1").arg(body.source);

    // Has to come before the other tests: the abort leaves a cancellation error on the reply,
    // which would otherwise be reported as a network failure.
    if (tooLarge)
        return fail(step,
            QStringLiteral("the answer to %1 grows past %2 bytes, the most launchers read")
                .arg(from, QString::number(Protocol::maxEnvelopeSize)),
            QStringLiteral("reply.size"), Protocol::replySizeMessage());
    const int status = statusOf(reply);
    // Tested before error(), because Qt also sets an error for statuses such as 404 or 500, and
    // the status with the body says more. The arguments go to arg() together, so a "%2" inside the
    // server's body is not replaced.
    if (status != 0 && status != 200)
        return fail(step,
            QStringLiteral("%1 answered HTTP %2 (body %3)")
                .arg(from, QString::number(status), bodyExcerpt(body.bytes)),
            QStringLiteral("reply.http-status"), Protocol::httpStatusMessage(status, body.bytes));
    // Status 0 was let through above so that failures without any answer, such as a refused
    // connection, are reported here with their cause.
    if (reply->error() != QNetworkReply::NoError)
        return fail(step,
            QStringLiteral("%1 failed: %2%3")
                .arg(from, reply->errorString(), networkHint(reply->error())),
            QStringLiteral("reply.network-error"),
            Protocol::networkErrorMessage(reply->errorString()));
    if (status == 0)
        return fail(step, QStringLiteral("%1 gave no HTTP status").arg(from),
            QStringLiteral("reply.no-status"), Protocol::noHttpStatusMessage());
    if (body.bytes.isEmpty())
        return fail(step, QStringLiteral("%1 answered HTTP 200 with an empty body").arg(from),
            QStringLiteral("reply.size"), Protocol::replySizeMessage());
    ok(step, QStringLiteral("HTTP 200, %1 bytes from %2").arg(body.bytes.size()).arg(from));
    return true;
}

bool SiteCheck::readPublished(bool requestManifest, Body &body)
{
    const QString name = requestManifest ? Protocol::manifestFileName : Protocol::versionFileName;
    body.source = QDir(options.publicationDirectory).filePath(name);
    QFile file(body.source);
    if (!file.open(QIODevice::ReadOnly))
        return fail(name,
            QStringLiteral("cannot read %1: %2; the updater API would have nothing to serve")
                .arg(body.source, file.errorString()),
            QString(), QString());
    // Applies the same bounds as the live reply, and does so before reading, so an oversized file
    // is not loaded.
    if (file.size() > Protocol::maxEnvelopeSize || file.size() == 0)
        return fail(name,
            QStringLiteral("%1 holds %2 bytes; launchers read 1 to %3")
                .arg(body.source, QString::number(file.size()),
                    QString::number(Protocol::maxEnvelopeSize)),
            QStringLiteral("reply.size"), Protocol::replySizeMessage());
    body.bytes = file.readAll();
    ok(name, QStringLiteral("%1 bytes in %2").arg(body.bytes.size()).arg(body.source));
    return true;
}

// As the launcher does: a body that is no version answer is tried as a full manifest, and
// only when it is neither is the version answer's refusal reported.
bool SiteCheck::readVersionAnswer(Body &&body, bool &gotManifest)
{
    const QString step = QStringLiteral("version answer");
    QJsonObject payload;
    Protocol::EnvelopeRefusal envelopeRefusal;
    // Verifies a copy, because the body has to stay whole: if the payload turns out to be a
    // manifest, the same bytes go on to readManifest.
    if (!Protocol::verifyEnvelope(
            QByteArray(body.bytes), options.publicKeyPath, payload, envelopeRefusal))
        return fail(step,
            QStringLiteral("the envelope from %1: %2").arg(body.source, envelopeRefusal.detail),
            Protocol::codeName(envelopeRefusal.code),
            Protocol::launcherMessage(envelopeRefusal.code));

    Protocol::VersionAnswerRefusal refusal;
    if (Protocol::readVersionAnswer(payload, announcedVersion, refusal)) {
        ok(step,
            QStringLiteral("signature verified with %1; the site announces client version %2")
                .arg(options.publicKeyPath, announcedVersion));
        return true;
    }
    // Kept only because the call needs it. If this attempt fails too, the refusal reported is the
    // one from the version answer.
    Protocol::ManifestRefusal manifestRefusal;
    const auto checkPath = [this](const QString &path, Protocol::PathRefusal &pathRefusal) {
        return ManifestRules::checkManifestPath(path, pathClientDirectory, pathRefusal);
    };
    // A scratch list for the attempt. The files member is filled by readManifest below, which
    // verifies and reads the same body again.
    QList<Protocol::ManifestFile> asManifest;
    if (Protocol::readManifest(QJsonObject(payload), updaterApiUrl, checkPath, baseUrl,
            clientVersion, asManifest, manifestRefusal)) {
        ok(step,
            QStringLiteral("signature verified with %1; the version request is answered with a "
                           "full manifest, which launchers accept")
                .arg(options.publicKeyPath));
        // Tells run() not to request a manifest. The return value still decides whether the run
        // goes on, so a failure in readManifest stops it.
        gotManifest = true;
        return readManifest(std::move(body), QStringLiteral("manifest"));
    }
    return fail(step,
        QStringLiteral("the version answer from %1: %2").arg(body.source, refusal.detail),
        Protocol::codeName(refusal.code), Protocol::launcherMessage(refusal.code));
}

bool SiteCheck::readManifest(Body &&body, const QString &step)
{
    // Taken now because the bytes are moved into the verification below, and the closing report
    // still needs their number.
    const qsizetype bytes = body.bytes.size();
    QJsonObject payload;
    Protocol::EnvelopeRefusal envelopeRefusal;
    if (!Protocol::verifyEnvelope(
            std::move(body.bytes), options.publicKeyPath, payload, envelopeRefusal))
        return fail(step,
            QStringLiteral("the envelope from %1: %2").arg(body.source, envelopeRefusal.detail),
            Protocol::codeName(envelopeRefusal.code),
            Protocol::launcherMessage(envelopeRefusal.code));

    // Gives the manifest reader the path rules bound to this run's client folder, so each listed
    // path is judged against pathClientDirectory.
    const auto checkPath = [this](const QString &path, Protocol::PathRefusal &pathRefusal) {
        return ManifestRules::checkManifestPath(path, pathClientDirectory, pathRefusal);
    };
    // The list has to hold this manifest's entries alone, since checkFiles picks from it by index.
    files.clear();
    Protocol::ManifestRefusal refusal;
    if (!Protocol::readManifest(
            std::move(payload), updaterApiUrl, checkPath, baseUrl, clientVersion, files, refusal))
        return fail(step,
            QStringLiteral("the manifest from %1: %2").arg(body.source, refusal.detail),
            Protocol::codeName(refusal), Protocol::launcherMessage(refusal));
    // An empty announcedVersion means there is nothing to compare. Otherwise the two must be
    // equal: an answer announcing 1.4.1 beside a manifest of 1.4.0 stops the run, although both
    // signatures were verified.
    if (!announcedVersion.isEmpty() && announcedVersion != clientVersion)
        return fail(step,
            QStringLiteral("the version answer announces %1, but the manifest is of %2: the two "
                           "files are of different releases; launchers would install %2 and "
                           "never take the fast path")
                .arg(announcedVersion, clientVersion),
            QString(), QString());

    // Used only in the report. 64 bits are needed because a release can pass 2 GiB in sum.
    qint64 total = 0;
    for (const Protocol::ManifestFile &file : std::as_const(files))
        total += file.size;
    ok(step,
        QStringLiteral("%1 bytes, signature verified; client version %2, %3 files, %4 bytes, "
                       "base URL %5")
            .arg(QString::number(bytes), clientVersion, QString::number(files.size()),
                QString::number(total), baseUrl.toString()));
    return true;
}

bool SiteCheck::checkFiles()
{
    const int count = int(files.size());
    // A negative sample takes the whole list, and a larger one is cut to its length. With 0, or an
    // empty list, the loop does not run, so the division by checked is never reached with zero.
    const int checked = options.sample < 0 ? count : std::min(options.sample, count);
    for (int k = 0; k < checked; ++k) {
        // Spread over the list: the first file, then evenly up to near the last.
        const int index = int(qint64(k) * count / checked);
        if (!checkFile(files.at(index), k + 1, checked))
            return false;
    }
    // Reached with no file checked as well, so the line states how many of the listed files the
    // result rests on.
    ok(QStringLiteral("done"),
        QStringLiteral("release %1 passes every check launchers make (%2 of %3 files checked)")
            .arg(clientVersion)
            .arg(checked)
            .arg(count));
    return true;
}

bool SiteCheck::checkFile(const Protocol::ManifestFile &file, int number, int count)
{
    const QString step = QStringLiteral("file %1/%2 %3")
                             .arg(QString::number(number), QString::number(count),
                                 Protocol::quotedText(file.path));
    return options.publicationDirectory.isEmpty() ? fetchFile(file, step)
                                                  : readLocalFile(file, step);
}

// The launcher's download of one file: the address resolved and judged, a GET that asks for
// the file as stored, then its size and SHA-256 against the manifest's.
bool SiteCheck::fetchFile(const Protocol::ManifestFile &file, const QString &step)
{
    // Set as a decoded path, the name is taken literally: "maps/a#1.dat" stays one path and is
    // sent as "maps/a%231.dat", instead of losing everything after "#" to a fragment.
    QUrl relative;
    relative.setPath(file.path, QUrl::DecodedMode);
    const QUrl address = baseUrl.resolved(relative);
    Protocol::UrlRefusal addressRefusal;
    // Judged after resolving, because the final address is what counts, and before any request is
    // sent.
    if (!ManifestRules::checkFileAddress(address, baseUrl, addressRefusal))
        return fail(step, addressRefusal.detail, Protocol::codeName(addressRefusal.code),
            Protocol::fileAddressMessage(file.path));

    QNetworkRequest request = launcherRequest(address, options.tls, fileTransferTimeoutMs);
    // Asks for the bytes uncompressed. Setting this header by hand also turns off Qt's own
    // decompression, so the size and digest are those of the bytes received.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = network.get(request);
    Sha256 hash;
    qint64 received = 0;
    bool tooLong = false;
    waitFor(reply, [&](QNetworkReply *r) {
        // The body of an error page is read and dropped, so received and hash cover only data that
        // came with status 200.
        if (tooLong || statusOf(r) != 200) {
            r->readAll();
            return;
        }
        const QByteArray data = r->readAll();
        received += data.size();
        // Checked before hashing. For a listed size of 10, a piece of 8 followed by one of 5 makes
        // 13 and ends the transfer. The flag is set before abort() so that any further call
        // returns early.
        if (received > file.size) {
            // No more than the manifest's size is taken, as by the launcher.
            tooLong = true;
            r->abort();
            return;
        }
        hash.addData(data.constData(), std::size_t(data.size()));
    });
    const std::unique_ptr<QNetworkReply> owner(reply);
    const QString from = QStringLiteral("GET %1").arg(address.toString());

    // After an abort for length the reply carries a cancellation error, so this test is skipped
    // and the size failure below is reported instead.
    if (!tooLong) {
        const int status = statusOf(reply);
        // Any status but 200 fails, even one that Qt does not count as an error, such as 204.
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return fail(step,
                QStringLiteral("%1 answered %2%3")
                    .arg(from,
                        status != 0 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString(),
                        networkHint(reply->error())),
                QStringLiteral("file.download"),
                Protocol::fileDownloadMessage(file.path, reply->errorString()));
    }
    // Catches both directions: tooLong for surplus data, and the comparison for a transfer that
    // ended early without a network error.
    if (tooLong || received != file.size)
        return fail(step,
            QStringLiteral("%1 sent %2 bytes; the manifest lists %3")
                .arg(from,
                    tooLong ? QStringLiteral("more than %1").arg(file.size)
                            : QString::number(received),
                    QString::number(file.size)),
            QStringLiteral("file.size"), Protocol::fileDigestMessage(file.path));
    // Both digests are hexadecimal text and are compared byte for byte.
    const QByteArray digest = QByteArray::fromStdString(hash.resultHex());
    if (digest != file.sha256)
        return fail(step,
            QStringLiteral("%1 sent %2 bytes whose SHA-256 is %3; the manifest lists %4")
                .arg(from, QString::number(received), QString::fromLatin1(digest),
                    QString::fromLatin1(file.sha256)),
            QStringLiteral("file.sha256"), Protocol::fileDigestMessage(file.path));
    ok(step, QStringLiteral("%1 bytes, SHA-256 matches").arg(received));
    return true;
}

// The published client folder's copy of one file, as the web server would serve it: a
// regular file of the listed size and digest.
bool SiteCheck::readLocalFile(const Protocol::ManifestFile &file, const QString &step)
{
    const QString path = QDir(options.clientDirectory).filePath(file.path);
    // What launchers show when the web server cannot serve the file; the error text is the
    // network library's for the server's answer.
    const QString notServed = Protocol::fileDownloadMessage(file.path, QStringLiteral("..."));
    const QFileInfo info(path);
    // The link test comes first because exists() and isFile() follow links: a link to a file would
    // pass as a regular file, and a dangling one would be reported as missing.
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return fail(step,
            QStringLiteral("%1 is not a regular file (%2); publish the file itself")
                .arg(path,
                    info.isSymLink() ? QStringLiteral("a symbolic link")
                                     : QStringLiteral("a folder or special file")),
            QStringLiteral("file.not-regular"), notServed);
    if (!info.exists())
        return fail(step, QStringLiteral("%1 is missing from the client folder").arg(path),
            QStringLiteral("file.missing"), notServed);
    QFile local(path);
    if (!local.open(QIODevice::ReadOnly))
        return fail(step, QStringLiteral("cannot read %1: %2").arg(path, local.errorString()),
            QStringLiteral("file.unreadable"), notServed);
    // A wrong size is found without reading the content, which saves hashing a large file that
    // cannot match.
    if (local.size() != file.size)
        return fail(step,
            QStringLiteral("%1 holds %2 bytes; the manifest lists %3")
                .arg(path, QString::number(local.size()), QString::number(file.size)),
            QStringLiteral("file.size"), Protocol::fileDigestMessage(file.path));
    Sha256 hash;
    // Left uninitialized because read() fills it. Only the first count bytes are valid after each
    // read, so only those are hashed.
    QByteArray chunk(fileReadChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 count = local.read(chunk.data(), chunk.size());
        // A negative count is a read error and 0 is the end of the file. Treating both as the end
        // would report a failing disk as a wrong digest.
        if (count < 0)
            return fail(step, QStringLiteral("cannot read %1: %2").arg(path, local.errorString()),
                QStringLiteral("file.unreadable"), notServed);
        if (count == 0)
            break;
        hash.addData(chunk.constData(), std::size_t(count));
        total += count;
    }
    const QByteArray digest = QByteArray::fromStdString(hash.resultHex());
    // total is compared again because the file can change between the size test above and the last
    // read.
    if (total != file.size || digest != file.sha256)
        return fail(step,
            QStringLiteral("%1 holds %2 bytes whose SHA-256 is %3; the manifest lists %4 bytes "
                           "of %5")
                .arg(path, QString::number(total), QString::fromLatin1(digest),
                    QString::number(file.size), QString::fromLatin1(file.sha256)),
            QStringLiteral("file.sha256"), Protocol::fileDigestMessage(file.path));
    ok(step, QStringLiteral("%1 bytes, SHA-256 matches").arg(total));
    return true;
}
