// Download and apply through full update checks against the HTTPS fixture server: installing a
// client, partial updates, progress, backups, and the failures of a single file. Every case
// runs with one transfer at a time and with 8 requests sent ahead of the file being installed.

#include "buildconfig.h"
#include "updatefixture.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using Access = UpdaterServiceTestAccess;
using ManifestFile = UpdaterService::ManifestFile;

Q_DECLARE_METATYPE(FixtureResponse)

namespace {
const QString downloadingStatus = QStringLiteral("BAIXANDO ATUALIZAÇÃO...");

FixtureResponse served(const QByteArray &body)
{
    FixtureResponse response;
    response.body = body;
    return response;
}

// What goes wrong with the second file of a two-file update.
enum class Fault {
    NotFound,
    RedirectToHttp,
    OneByteShort,
    CorruptedByte,
    LongerThanManifest,
    EndlessBody,
    ConnectionCut,
    FolderIsAFile,
    TargetIsAFolder,
    BackupBlocked,
};
} // namespace

Q_DECLARE_METATYPE(Fault)

namespace {
// The manifest paths of the download status lines, in order.
QStringList downloadStatuses(const SignalRecorder &fixture)
{
    QStringList paths;
    const QString prefix = downloadingStatus + QLatin1String(" | ");
    for (const QString &status : fixture.statuses) {
        if (status.startsWith(prefix))
            paths.append(status.mid(prefix.size()));
    }
    return paths;
}

// The percents reported from the first download status line on.
QList<int> downloadPercents(const SignalRecorder &fixture)
{
    QList<int> percents;
    bool downloading = false;
    for (const QString &line : fixture.lines) {
        downloading = downloading || line.startsWith(QLatin1String("status: ") + downloadingStatus);
        if (downloading && line.startsWith(QLatin1String("progress: ")))
            percents.append(line.mid(10).toInt());
    }
    return percents;
}
// Sends the requests of one path through an HTTP proxy that never answers (a listener that
// takes connections and says nothing), and every other request directly: that request waits,
// never on the wire, as a request that Qt lost would.
class BlackHoleForPath : public QNetworkProxyFactory
{
public:
    BlackHoleForPath(const QString &path, quint16 port) : path(path), port(port) { }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.url().path() == path)
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    const QString path;
    const quint16 port;
};
} // namespace

class tst_Download : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void fullUpdateCycle();
    void downloadProgress();
    void zeroSizeFiles();
    void replacesTarget_data();
    void replacesTarget();
    void failures_data();
    void failures();
    void invalidDownloadAddress();
    void laterFaultWaitsItsTurn_data();
    void laterFaultWaitsItsTurn();
    void answersOutOfOrder();
    void aheadWithinByteBudget();
    void requestNeverOnTheWireSentAgain();
};

void tst_Download::initTestCase_data()
{
    QTest::addColumn<int>("downloadAhead");
    QTest::newRow("one transfer at a time") << 0;
    QTest::newRow("8 requests ahead") << 8;
}

void tst_Download::initTestCase()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

void tst_Download::init()
{
    QFETCH_GLOBAL(int, downloadAhead);
    setTestDownloadAhead(downloadAhead);
}

// From an empty client directory to a complete client; a partial update; a check with
// everything in order; the fast path.
void tst_Download::fullUpdateCycle()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QMap<QString, QByteArray> release {
        {QStringLiteral("cliente.exe"), patterned(70000, 1)},
        {QStringLiteral("data/a.pak"), patterned(3 * 1048576 + 5, 2)},
        {QStringLiteral("data/b.pak"), patterned(2 * 1048576, 4)}, // whole write blocks only
        // Past the size at which the write-back of a file being written is started.
        {QStringLiteral("data/c.pak"), patterned(9 * 1048576 + 3, 6)},
        {QStringLiteral("data/empty.txt"), QByteArray()},
        {QStringLiteral("modules/m.dll"), patterned(4096, 3)},
        {QStringLiteral("mods/readme.txt"), "leia-me"},
    };
    fixture.server.publishClient(QStringLiteral("1.0"), release);

    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.completions, (QList<QPair<QString, int>> {{QStringLiteral("1.0"), 7}}));
    // Each file fetched once; requests sent ahead may reach the server in another order.
    QStringList fetched = fixture.downloads(QStringLiteral("1.0"));
    fetched.sort();
    QCOMPARE(fetched, QStringList(release.keys()));
    QCOMPARE(downloadStatuses(fixture), QStringList(release.keys()));
    for (auto it = release.cbegin(); it != release.cend(); ++it)
        QCOMPARE(fixture.read(it.key()), it.value());
    QCOMPARE(fixture.read(QLatin1String(stateFileName)), stateRecord(QStringLiteral("1.0")));
    QStringList expectedEntries {QLatin1String(stateFileName), QStringLiteral("data"),
        QStringLiteral("modules"), QStringLiteral("mods")};
    expectedEntries += release.keys();
    expectedEntries.sort();
    QCOMPARE(fixture.entries(), expectedEntries);
    for (const QString &path : release.keys())
        QCOMPARE(fixture.statuses.count(downloadingStatus + QLatin1String(" | ") + path), 1);

    // One file changed, one missing, the others in order: exactly two downloads.
    QMap<QString, QByteArray> next = release;
    next[QStringLiteral("data/a.pak")] = patterned(3 * 1048576 + 5, 9);
    fixture.server.publishClient(QStringLiteral("1.1"), next);
    QVERIFY(QFile::remove(fixture.path(QStringLiteral("mods/readme.txt"))));
    fixture.server.clearRequests();
    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.completions.last(), qMakePair(QStringLiteral("1.1"), 2));
    fetched = fixture.downloads(QStringLiteral("1.1"));
    fetched.sort();
    QCOMPARE(
        fetched, (QStringList {QStringLiteral("data/a.pak"), QStringLiteral("mods/readme.txt")}));
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        QCOMPARE(fixture.read(it.key()), it.value());
    QCOMPARE(fixture.read(QLatin1String(stateFileName)), stateRecord(QStringLiteral("1.1")));
    QCOMPARE(fixture.entries(), expectedEntries);

    // Everything in order: nothing is fetched.
    fixture.server.clearRequests();
    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.completions.last(), qMakePair(QStringLiteral("1.1"), 0));
    QVERIFY(fixture.downloads(QStringLiteral("1.1")).isEmpty());
    QCOMPARE(fixture.lines.last(), QStringLiteral("completed: 1.1 0"));
    QCOMPARE(fixture.percents.last(), 100);

    // The version answer confirms the recorded installation with one request.
    fixture.server.clearRequests();
    QVERIFY(fixture.runCheck(false));
    QCOMPARE(fixture.completions.last(), qMakePair(QStringLiteral("1.1"), 0));
    QCOMPARE(fixture.server.requests().size(), 1);
}

// Two files of 100 and 300 bytes: with the first installed and 150 bytes of the second in,
// the percent is 62.
void tst_Download::downloadProgress()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("2.0");
    const QByteArray first = patterned(100, 1);
    const QByteArray second = patterned(300, 2);
    const QList<ManifestFile> files {
        fixture.server.addFile(version, QStringLiteral("first.bin"), first),
        fixture.server.addFile(version, QStringLiteral("second.bin"), second)};
    // Qt reports a reply's progress at most every 100 ms from its start: the first half
    // arrives later than that, the second half 400 ms after it.
    FixtureResponse slow = served(second);
    slow.delayMs = 200;
    slow.chunkSize = 150;
    slow.chunkDelayMs = 400;
    fixture.server.setResponse(
        "GET", FixtureServer::clientPath(version) + QStringLiteral("second.bin"), slow);
    fixture.server.publishRelease(version, files);

    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.completions.last(), qMakePair(version, 2));

    const int downloadStart
        = int(fixture.lines.indexOf(QStringLiteral("status: BAIXANDO ATUALIZAÇÃO... | first.bin")));
    QVERIFY(downloadStart > 0);
    QCOMPARE(fixture.lines.at(downloadStart - 1), QStringLiteral("progress: 0"));
    const int secondStart = int(
        fixture.lines.indexOf(QStringLiteral("status: BAIXANDO ATUALIZAÇÃO... | second.bin")));
    QVERIFY(secondStart > downloadStart);

    QList<int> during;
    for (int i = downloadStart; i < fixture.lines.size() - 1; ++i) {
        if (fixture.lines.at(i).startsWith(QLatin1String("progress: ")))
            during.append(fixture.lines.at(i).mid(10).toInt());
    }
    QVERIFY2(during.contains(25), qPrintable(fixture.lines.join(QLatin1Char('\n'))));
    QVERIFY2(during.contains(62), qPrintable(fixture.lines.join(QLatin1Char('\n'))));
    QCOMPARE(during.last(), 100);
    QVERIFY(std::is_sorted(during.cbegin(), during.cend()));
    QCOMPARE(fixture.lines.last(), QStringLiteral("completed: 2.0 2"));
    QCOMPARE(fixture.lines.at(fixture.lines.size() - 2), QStringLiteral("progress: 100"));
}

// Empty files only: total download bytes is 0, so every download percent is 100; each file is
// still fetched, checked against the digest of no bytes and installed.
void tst_Download::zeroSizeFiles()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QMap<QString, QByteArray> release {{QStringLiteral("a.txt"), QByteArray()},
        {QStringLiteral("data/b.txt"), QByteArray()}, {QStringLiteral("data/c.txt"), QByteArray()}};
    fixture.server.publishClient(QStringLiteral("1.0"), release);

    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.completions.last(), qMakePair(QStringLiteral("1.0"), 3));
    QCOMPARE(fixture.downloads(QStringLiteral("1.0")), QStringList(release.keys()));
    for (const QString &path : release.keys()) {
        QVERIFY(QFileInfo(fixture.path(path)).isFile());
        QCOMPARE(QFileInfo(fixture.path(path)).size(), 0);
    }
    const int downloadStart
        = int(fixture.lines.indexOf(QStringLiteral("status: BAIXANDO ATUALIZAÇÃO... | a.txt")));
    QVERIFY(downloadStart > 0);
    for (int i = downloadStart; i < fixture.lines.size(); ++i) {
        const QString &line = fixture.lines.at(i);
        if (line.startsWith(QLatin1String("progress: ")))
            QCOMPARE(line, QStringLiteral("progress: 100"));
    }
}

void tst_Download::replacesTarget_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("staleBackup");

    QTest::newRow("new file: no backup") << false << false;
    QTest::newRow("existing target: backup made and removed") << true << false;
    QTest::newRow("existing target with a stale backup") << true << true;
}

void tst_Download::replacesTarget()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, staleBackup);

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString path = QStringLiteral("data/game.pak");
    const QString backup = path + QLatin1String(".launcher-backup");
    const QByteArray content = patterned(200000, 4);
    if (targetExists)
        QVERIFY(fixture.write(path, patterned(123456, 5)));
    if (staleBackup)
        QVERIFY(fixture.write(backup, "left from an earlier run"));
    fixture.server.publishClient(QStringLiteral("1.0"), {{path, content}});

    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.completions.last(), qMakePair(QStringLiteral("1.0"), 1));
    QCOMPARE(fixture.read(path), content);
    QVERIFY(!QFileInfo::exists(fixture.path(backup)));
    QCOMPARE(fixture.entries(),
        (QStringList {QLatin1String(stateFileName), QStringLiteral("data"), path}));
}

void tst_Download::failures_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("message"); // a message ending in ": " is a prefix
    QTest::addColumn<qint64>("size"); // of the second file; its faults lie in its middle

    const QString fetchFailed = QStringLiteral("Falha ao baixar sub/b.bin: ");
    const QString contentRefused = QStringLiteral("A validação SHA-256 falhou para sub/b.bin.");

    QTest::newRow("404 on the second file")
        << Fault::NotFound << false << fetchFailed << qint64(300000);
    QTest::newRow("404 over an existing target")
        << Fault::NotFound << true << fetchFailed << qint64(300000);
    QTest::newRow("redirect from https to http refused")
        << Fault::RedirectToHttp << false << fetchFailed << qint64(300000);
    QTest::newRow("body one byte short")
        << Fault::OneByteShort << true << contentRefused << qint64(300000);
    QTest::newRow("corrupted byte")
        << Fault::CorruptedByte << true << contentRefused << qint64(300000);
    QTest::newRow("longer than the manifest size")
        << Fault::LongerThanManifest << true << contentRefused << qint64(300000);
    QTest::newRow("endless body stopped at the manifest size")
        << Fault::EndlessBody << false << contentRefused << qint64(300000);
    QTest::newRow("connection cut in the middle")
        << Fault::ConnectionCut << true << fetchFailed << qint64(300000);
    QTest::newRow("a file where the folder must be")
        << Fault::FolderIsAFile << false
        << QStringLiteral("Não foi possível criar a pasta de sub/b.bin.") << qint64(300000);
    QTest::newRow("a folder where the file must be")
        << Fault::TargetIsAFolder << false
        << QStringLiteral("Não foi possível preparar sub/b.bin para atualização.")
        << qint64(300000);
    QTest::newRow("backup cannot be made")
        << Fault::BackupBlocked << true
        << QStringLiteral("Não foi possível criar backup de sub/b.bin.") << qint64(300000);
    // Received data is written in blocks of 1 MiB: faults in a later block and at the end of
    // a partly filled last block.
    QTest::newRow("corrupted byte in the second write block")
        << Fault::CorruptedByte << true << contentRefused << qint64(2 * 1048576 + 777);
    QTest::newRow("body one byte short of two whole blocks")
        << Fault::OneByteShort << true << contentRefused << qint64(2 * 1048576);
    QTest::newRow("connection cut after the first block")
        << Fault::ConnectionCut << true << fetchFailed << qint64(3 * 1048576);
    // The write-back of the temporary file has been started before the fault: it is still
    // discarded and the target kept.
    QTest::newRow("corrupted byte after the first write-back")
        << Fault::CorruptedByte << true << contentRefused << qint64(17 * 1048576);
}

// The first file is installed, the second fails: one failure with its message, the first file
// stays installed, the second target is untouched, no temporary file is left behind and the
// state file is not written.
void tst_Download::failures()
{
    QFETCH(Fault, fault);
    QFETCH(bool, targetExists);
    QFETCH(QString, message);
    QFETCH(qint64, size);

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    const QString bPath = QStringLiteral("sub/b.bin");
    const QByteArray aContent = patterned(50000, 1);
    const QByteArray bContent = patterned(size, 2);
    const QByteArray bOld = patterned(size, 3); // same size: only the digest differs
    const QList<ManifestFile> files {
        fixture.server.addFile(version, QStringLiteral("a.bin"), aContent),
        fixture.server.addFile(version, bPath, bContent)};
    fixture.server.publishRelease(version, files);
    if (targetExists)
        QVERIFY(fixture.write(bPath, bOld));

    const QString bRoute = FixtureServer::clientPath(version) + bPath;
    FixtureResponse response = served(bContent);
    switch (fault) {
    case Fault::NotFound:
        response = FixtureResponse {404, "<html>not here</html>"};
        break;
    case Fault::RedirectToHttp:
        QVERIFY(fixture.server.listenPlain());
        response = FixtureResponse::redirect(fixture.server.plainBaseUrl() + bRoute);
        break;
    case Fault::OneByteShort:
        response.body.chop(1);
        break;
    case Fault::CorruptedByte:
        response.corruptOffset = size / 2;
        break;
    case Fault::LongerThanManifest:
        response.body += patterned(65536, 7);
        break;
    case Fault::EndlessBody:
        response.endless = true;
        response.fill = 'x';
        break;
    case Fault::ConnectionCut:
        response.cutAfter = size > 1048576 ? 1048576 + 100000 : 100000;
        break;
    case Fault::FolderIsAFile:
        QVERIFY(fixture.write(QStringLiteral("sub"), "a file named like the folder"));
        break;
    case Fault::TargetIsAFolder:
        QVERIFY(QDir().mkpath(fixture.path(bPath)));
        QVERIFY(fixture.write(bPath + QLatin1String("/inside.txt"), "kept"));
        break;
    case Fault::BackupBlocked:
        QVERIFY(fixture.write(bPath + QLatin1String(".launcher-backup/inside.txt"), "kept"));
        break;
    }
    fixture.server.setResponse("GET", bRoute, response);
    QStringList expectedEntries = fixture.entries();
    expectedEntries << QStringLiteral("a.bin") << QStringLiteral("sub");
    expectedEntries.removeDuplicates();
    expectedEntries.sort();

    QVERIFY2(fixture.runCheck(), qPrintable(fixture.lines.join(QLatin1Char('\n'))));
    QCOMPARE(fixture.failures.size(), 1);
    if (message.endsWith(QLatin1String(": "))) {
        QVERIFY2(fixture.lastFailure().startsWith(message), qPrintable(fixture.lastFailure()));
        QVERIFY(fixture.lastFailure().size() > message.size());
    } else {
        QCOMPARE(fixture.lastFailure(), message);
    }

    QCOMPARE(fixture.read(QStringLiteral("a.bin")), aContent);
    if (targetExists)
        QCOMPARE(fixture.read(bPath), bOld);
    else if (fault != Fault::TargetIsAFolder)
        QVERIFY(!QFileInfo(fixture.path(bPath)).isFile());
    QVERIFY(!QFileInfo::exists(fixture.path(QLatin1String(stateFileName))));
    QTRY_COMPARE(fixture.entries(), expectedEntries);

    if (fault == Fault::RedirectToHttp) {
        for (const RecordedRequest &request : fixture.server.requests())
            QVERIFY(request.secure);
    }
}

// A resolved address that is not https is refused before any request is sent; the folder made
// for the file stays, its temporary file goes.
void tst_Download::invalidDownloadAddress()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    UpdaterService &service = *fixture.service;
    Access::downloadBaseUrl(service)
        = QUrl(QStringLiteral("http://%1/update/cliente/1.0/").arg(fixture.server.hostAndPort()));
    Access::downloadQueue(service) = {manifestFile(QStringLiteral("data/a.bin"), "abc")};
    Access::checkRunning(service) = true;

    Access::startDownloads(service);
    QCOMPARE(fixture.failures,
        QStringList {QStringLiteral("URL de download inválida para data/a.bin.")});
    QVERIFY(fixture.server.requests().isEmpty());
    QTRY_COMPARE(fixture.entries(), QStringList {QStringLiteral("data")});
}

void tst_Download::laterFaultWaitsItsTurn_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message"); // a message ending in ": " is a prefix

    const QString fetchFailed = QStringLiteral("Falha ao baixar data/3.bin: ");
    QTest::newRow("404") << Fault::NotFound << fetchFailed;
    QTest::newRow("connection cut") << Fault::ConnectionCut << fetchFailed;
    QTest::newRow("wrong digest") << Fault::CorruptedByte
                                  << QStringLiteral("A validação SHA-256 falhou para data/3.bin.");
}

// Five files, and the third one's answer fails while the first is still awaited (its answer
// waits 300 ms): the failure names the third file only once the first two are installed, and
// nothing of the two after it is written. With requests ahead, theirs had been sent.
void tst_Download::laterFaultWaitsItsTurn()
{
    QFETCH_GLOBAL(int, downloadAhead);
    QFETCH(Fault, fault);
    QFETCH(QString, message);

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    QStringList paths;
    QList<QByteArray> contents;
    QList<ManifestFile> files;
    for (int i = 1; i <= 5; ++i) {
        paths.append(QStringLiteral("data/%1.bin").arg(i));
        contents.append(patterned(40000 + i, i));
        files.append(fixture.server.addFile(version, paths.last(), contents.last()));
    }
    const auto route
        = [&](int index) { return FixtureServer::clientPath(version) + paths.at(index); };
    FixtureResponse first = served(contents.at(0));
    first.delayMs = 300;
    fixture.server.setResponse("GET", route(0), first);
    FixtureResponse third = served(contents.at(2));
    switch (fault) {
    case Fault::NotFound:
        third = FixtureResponse {404, "<html>not here</html>"};
        break;
    case Fault::ConnectionCut:
        third.cutAfter = 20000;
        break;
    case Fault::CorruptedByte:
        third.corruptOffset = 20000;
        break;
    default:
        QFAIL("no such case");
    }
    fixture.server.setResponse("GET", route(2), third);
    fixture.server.publishRelease(version, files);
    // What the client directory holds when the failure is reported.
    QStringList atFailure;
    connect(fixture.service.get(), &UpdaterService::failed, this,
        [&] { atFailure = fixture.entries(); });

    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.failures.size(), 1);
    if (message.endsWith(QLatin1String(": ")))
        QVERIFY2(fixture.lastFailure().startsWith(message), qPrintable(fixture.lastFailure()));
    else
        QCOMPARE(fixture.lastFailure(), message);
    QCOMPARE(downloadStatuses(fixture), paths.mid(0, 3));
    QCOMPARE(atFailure, (QStringList {QStringLiteral("data"), paths.at(0), paths.at(1)}));
    QCOMPARE(fixture.read(paths.at(0)), contents.at(0));
    QCOMPARE(fixture.read(paths.at(1)), contents.at(1));
    QVERIFY(!QFileInfo::exists(fixture.path(QLatin1String(stateFileName))));
    QTRY_COMPARE(fixture.entries(), atFailure);
    if (downloadAhead > 0)
        QTRY_VERIFY(fixture.downloads(version).contains(paths.at(4)));
    else
        QCOMPARE(fixture.downloads(version), paths.mid(0, 3));
}

// The server answers the later files first (each answer waits less than the one before it) and
// one of them slowly: every file is installed with its own content, announced in queue order,
// and the percent only grows.
void tst_Download::answersOutOfOrder()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    QMap<QString, QByteArray> release;
    QList<ManifestFile> files;
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("data/f%1.bin").arg(i);
        release.insert(path, patterned(30000 + 1000 * i, 10 + i));
        files.append(fixture.server.addFile(version, path, release.value(path)));
        FixtureResponse response = served(release.value(path));
        response.delayMs = (6 - i) * 40;
        if (i == 3) {
            response.chunkSize = 8192;
            response.bytesPerSecond = 200000;
        }
        fixture.server.setResponse("GET", FixtureServer::clientPath(version) + path, response);
    }
    fixture.server.publishRelease(version, files);

    QVERIFY2(fixture.runCheck(), qPrintable(fixture.lines.join(QLatin1Char('\n'))));
    QCOMPARE(fixture.completions.last(), qMakePair(version, 6));
    QCOMPARE(downloadStatuses(fixture), QStringList(release.keys()));
    for (auto it = release.cbegin(); it != release.cend(); ++it)
        QCOMPARE(fixture.read(it.key()), it.value());
    const QList<int> percents = downloadPercents(fixture);
    QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
    QCOMPARE(percents.last(), 100);
}

// What is requested beyond the file being installed stays within the byte budget on the
// manifest sizes (8 MiB): 3 MiB files go two ahead, a 9 MiB file is requested only once it is
// current, and the file after it is requested ahead again. The first answer waits, so that the
// window it leaves is seen full. Requests are logged as the server thread reports them, which
// is never earlier than they were sent, so a window seen too wide was too wide.
void tst_Download::aheadWithinByteBudget()
{
    QFETCH_GLOBAL(int, downloadAhead);
    constexpr qint64 MiB = 1024 * 1024;
    const qint64 budget = downloadAhead > 0 ? 8 * MiB : 0;

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    const QList<qint64> sizes {3 * MiB, 3 * MiB, 3 * MiB, 3 * MiB, 9 * MiB, 16 * 1024};
    QStringList paths;
    QList<QByteArray> contents;
    QList<ManifestFile> files;
    for (int i = 0; i < sizes.size(); ++i) {
        paths.append(QStringLiteral("data/f%1.bin").arg(i));
        contents.append(patterned(sizes.at(i), 20 + i));
        files.append(fixture.server.addFile(version, paths.last(), contents.last()));
    }
    FixtureResponse first = served(contents.at(0));
    first.delayMs = 500;
    fixture.server.setResponse("GET", FixtureServer::clientPath(version) + paths.at(0), first);
    fixture.server.publishRelease(version, files);

    const QString prefix = FixtureServer::clientPath(version);
    qsizetype current = -1; // index of the file being installed
    QSet<qsizetype> requested;
    qint64 widestBytes = 0;
    qsizetype widestFiles = 0;
    QStringList violations;
    connect(fixture.service.get(), &UpdaterService::statusChanged, this,
        [&](const QString &, const QString &detail) {
            if (paths.contains(detail))
                current = paths.indexOf(detail);
        });
    connect(&fixture.server, &FixtureServer::requestReceived, this,
        [&](const QByteArray &method, const QString &path) {
            if (method != "GET" || !path.startsWith(prefix))
                return;
            requested.insert(paths.indexOf(path.mid(prefix.size())));
            qint64 bytes = 0;
            qsizetype count = 0;
            for (const qsizetype index : std::as_const(requested)) {
                if (index > current) {
                    bytes += sizes.at(index);
                    ++count;
                }
            }
            widestBytes = std::max(widestBytes, bytes);
            widestFiles = std::max(widestFiles, count);
            if (bytes > budget || count > downloadAhead)
                violations.append(
                    QStringLiteral("%1 while %2 is current: %3 files, %4 bytes")
                        .arg(path, current < 0 ? QStringLiteral("none") : paths.at(current))
                        .arg(count)
                        .arg(bytes));
        });

    QVERIFY2(fixture.runCheck(), qPrintable(fixture.lines.join(QLatin1Char('\n'))));
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
    QCOMPARE(widestFiles, downloadAhead > 0 ? 2 : 0);
    QCOMPARE(widestBytes, downloadAhead > 0 ? 6 * MiB : 0);
    QCOMPARE(requested.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(fixture.read(paths.at(i)), contents.at(i));
}

// The first file's request never goes out (its connection hangs before anything is sent, as
// when Qt loses a request on a connection the server is ending): after a while it is sent again
// on a new connection, and the install completes with the files after it, sent meanwhile.
// One transfer at a time waits for the transfer time-out instead, as it always has.
void tst_Download::requestNeverOnTheWireSentAgain()
{
    QFETCH_GLOBAL(int, downloadAhead);
    if (downloadAhead == 0)
        QSKIP("one transfer at a time waits for the transfer time-out");

    QTcpServer blackHole;
    QVERIFY(blackHole.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&blackHole, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = blackHole.nextPendingConnection())
            held.append(socket);
    });

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    QMap<QString, QByteArray> release;
    for (int i = 0; i < 4; ++i)
        release.insert(QStringLiteral("data/f%1.bin").arg(i), patterned(20000 + i, 30 + i));
    fixture.server.publishClient(version, release);
    const QString first = release.firstKey();
    Access::networkManager(*fixture.service)
        .setProxyFactory(new BlackHoleForPath(
            FixtureServer::clientPath(version) + first, blackHole.serverPort()));

    QVERIFY2(fixture.runCheck(), qPrintable(fixture.lines.join(QLatin1Char('\n'))));
    QVERIFY2(fixture.failures.isEmpty(), qPrintable(fixture.lastFailure()));
    QVERIFY(!held.isEmpty());
    for (auto it = release.cbegin(); it != release.cend(); ++it)
        QCOMPARE(fixture.read(it.key()), it.value());
    // The server saw each file once: the request that waited never reached it.
    QStringList downloads = fixture.downloads(version);
    downloads.sort();
    QCOMPARE(downloads, QStringList(release.keys()));
    QCOMPARE(downloadStatuses(fixture), QStringList(release.keys()));
}

QTEST_GUILESS_MAIN(tst_Download)
#include "tst_download.moc"
