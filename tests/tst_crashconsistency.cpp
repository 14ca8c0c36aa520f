// The real launcher in the headless full check against the fixture server (built for
// 127.0.0.1:48443): a whole client installed from an empty folder, and crash consistency. For
// the latter the new release is served slowly and the launcher is killed with SIGKILL at
// random moments; after every kill each client file must be exactly its old or its new
// content, never a mix or a truncation, and a last run must complete with every file exact.
// Both with one transfer at a time and with download requests sent ahead (the launcher built
// with 8 ahead).

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int killRuns = 30;
constexpr qint64 runBudgetMs = 90000; // the kill runs stop early past this
constexpr int headlessRunTimeoutMs = 70000; // the launcher's own deadline is 65 s

struct ClientFile
{
    QString path;
    QByteArray oldContent; // null: the file is new in this release
    QByteArray newContent;
};
} // namespace

class tst_CrashConsistency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void headlessFromEmptyDirectory();
    void killedAtRandomMoments();

private:
    // Lays the old release (and no state file) in the client directory.
    bool installOldRelease();
    // Empty when every file is its old or new content; otherwise what is wrong.
    QString inconsistency(bool requireNew) const;

    QString clientDirectory;
    QList<ClientFile> files;
};

bool tst_CrashConsistency::installOldRelease()
{
    QDir client(clientDirectory);
    client.remove(QLatin1String(stateFileName));
    for (const ClientFile &file : std::as_const(files)) {
        const QString path = client.filePath(file.path);
        if (file.oldContent.isNull()) {
            QFile::remove(path);
        } else if (!writeFile(path, file.oldContent)) {
            return false;
        }
    }
    return client.mkpath(QStringLiteral("mods"));
}

QString tst_CrashConsistency::inconsistency(bool requireNew) const
{
    for (const ClientFile &file : files) {
        bool exists = false;
        const QByteArray content = readFile(QDir(clientDirectory).filePath(file.path), &exists);
        if (exists && content == file.newContent)
            continue;
        if (!requireNew) {
            if (file.oldContent.isNull() ? !exists : (exists && content == file.oldContent))
                continue;
        }
        return QStringLiteral("%1: %2 (%3 bytes)")
            .arg(file.path,
                exists ? QStringLiteral("mixed or truncated") : QStringLiteral("missing"))
            .arg(content.size());
    }
    return {};
}

void tst_CrashConsistency::initTestCase_data()
{
    QTest::addColumn<QString>("launcherBuild");
    QTest::newRow("one transfer at a time") << QStringLiteral(ZARVENOR_TEST_LAUNCHER);
    QTest::newRow("8 requests ahead") << QStringLiteral(ZARVENOR_TEST_LAUNCHER_AHEAD);
}

// The launcher beside nothing else works on its own folder: one headless run installs the whole
// client and records it, the next confirms it with the version answer alone.
void tst_CrashConsistency::headlessFromEmptyDirectory()
{
    QFETCH_GLOBAL(QString, launcherBuild);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString launcher = QDir(root.path()).filePath(QStringLiteral("ZarvenorLauncher"));
    QVERIFY(QFile::copy(launcherBuild, launcher));

    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT), qPrintable(server.errorString()));
    const QMap<QString, QByteArray> release {
        {QStringLiteral("cliente.exe"), patterned(150000, 1)},
        {QStringLiteral("data/maps/north.dat"), patterned(2 * 1048576 + 3, 2)},
        {QStringLiteral("data/empty.txt"), QByteArray()},
        {QStringLiteral("modules/net.dll"), patterned(70000, 3)},
        {QStringLiteral("mods/README.txt"), "mods"},
    };
    server.publishClient(QStringLiteral("3.1.0"), release);

    QProcess first;
    first.start(launcher, {QStringLiteral("--verify-fast-update")});
    QVERIFY(first.waitForFinished(headlessRunTimeoutMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    for (auto it = release.cbegin(); it != release.cend(); ++it) {
        bool exists = false;
        QCOMPARE(readFile(QDir(root.path()).filePath(it.key()), &exists), it.value());
        QVERIFY(exists);
    }
    bool exists = false;
    QCOMPARE(readFile(QDir(root.path()).filePath(QLatin1String(stateFileName)), &exists),
        QByteArray(R"({"clientVersion":"3.1.0","schemaVersion":1})"));

    server.clearRequests();
    QProcess second;
    second.start(launcher, {QStringLiteral("--verify-fast-update")});
    QVERIFY(second.waitForFinished(headlessRunTimeoutMs));
    QCOMPARE(second.exitCode(), 0);
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).responseType(), QStringLiteral("version"));
}

void tst_CrashConsistency::killedAtRandomMoments()
{
    QFETCH_GLOBAL(QString, launcherBuild);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    clientDirectory = root.path();
    // A launcher in a "launcher" folder beside "data" works on the parent folder.
    const QString launcher
        = QDir(root.path()).filePath(QStringLiteral("launcher/ZarvenorLauncher"));
    QVERIFY(QDir().mkpath(QFileInfo(launcher).absolutePath()));
    QVERIFY(QFile::copy(launcherBuild, launcher));
    QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));

    files = {
        {QStringLiteral("cliente.exe"), patterned(96 * 1024, 1), patterned(100 * 1024, 2)},
        {QStringLiteral("data/a.pak"), patterned(256 * 1024, 3), patterned(256 * 1024, 4)},
        {QStringLiteral("data/b.pak"), patterned(200 * 1024, 5), patterned(300 * 1024, 6)},
        {QStringLiteral("modules/m.dll"), patterned(64 * 1024, 7), patterned(128 * 1024, 8)},
        {QStringLiteral("mods/new.txt"), QByteArray(), patterned(40 * 1024, 9)},
    };
    QVERIFY(installOldRelease());

    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT), qPrintable(server.errorString()));
    const QString version = QStringLiteral("2.0");
    QList<UpdaterService::ManifestFile> entries;
    qint64 totalBytes = 0;
    for (const ClientFile &file : std::as_const(files)) {
        entries.append(manifestFile(file.path, file.newContent));
        FixtureResponse slow;
        slow.body = file.newContent;
        slow.chunkSize = 16 * 1024;
        slow.bytesPerSecond = 1024 * 1024;
        server.setResponse("GET", FixtureServer::clientPath(version) + file.path, slow);
        totalBytes += file.newContent.size();
    }
    server.publishRelease(version, entries);
    // The moments cover start-up, the API exchange, verification and every transfer.
    const int longestRunMs = int(150 + totalBytes * 1000 / (1024 * 1024));

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    QElapsedTimer budget;
    budget.start();
    int killed = 0;
    int completed = 0;
    for (int run = 0; run < killRuns && budget.elapsed() < runBudgetMs; ++run) {
        // Start again from the old release once a run got everything in, and now and then
        // anyway, so that kills also meet leftovers of earlier kills.
        if (inconsistency(true).isEmpty() || random.bounded(4) == 0)
            QVERIFY(installOldRelease());

        const int killAfterMs = int(random.bounded(longestRunMs));
        QProcess process;
        process.start(launcher, {QStringLiteral("--verify-fast-update")});
        QVERIFY(process.waitForStarted());
        if (!process.waitForFinished(killAfterMs)) {
            process.kill();
            QVERIFY(process.waitForFinished(10000));
            ++killed;
        } else {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 0);
            ++completed;
        }
        const QString wrong = inconsistency(false);
        QVERIFY2(wrong.isEmpty(),
            qPrintable(QStringLiteral("run %1, killed after %2 ms: %3")
                           .arg(run)
                           .arg(killAfterMs)
                           .arg(wrong)));
    }
    qInfo("%d runs killed, %d completed before the kill, in %lld ms", killed, completed,
        budget.elapsed());
    QVERIFY(killed > 0);

    // Whatever the kills left, one full run brings every file to the new release.
    QProcess finalRun;
    finalRun.start(launcher, {QStringLiteral("--verify-fast-update")});
    QVERIFY(finalRun.waitForFinished(headlessRunTimeoutMs));
    QCOMPARE(finalRun.exitCode(), 0);
    const QString wrong = inconsistency(true);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    bool exists = false;
    QCOMPARE(readFile(QDir(clientDirectory).filePath(QLatin1String(stateFileName)), &exists),
        QByteArray(R"({"clientVersion":"2.0","schemaVersion":1})"));

    // And the next run takes the fast path: one request, nothing fetched.
    server.clearRequests();
    QProcess fastRun;
    fastRun.start(launcher, {QStringLiteral("--verify-fast-update")});
    QVERIFY(fastRun.waitForFinished(headlessRunTimeoutMs));
    QCOMPARE(fastRun.exitCode(), 0);
    QCOMPARE(server.requests().size(), 1);

    QStringList leftovers;
    QDirIterator it(clientDirectory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(clientDirectory).relativeFilePath(it.next());
        const bool known = relative == QLatin1String(stateFileName)
            || relative.startsWith(QLatin1String("launcher/"))
            || std::any_of(files.cbegin(), files.cend(),
                [&](const ClientFile &file) { return file.path == relative; });
        if (!known)
            leftovers.append(relative);
    }
    if (!leftovers.isEmpty())
        qInfo("left beside the client by killed runs: %s", qPrintable(leftovers.join(u' ')));
}

QTEST_GUILESS_MAIN(tst_CrashConsistency)
#include "tst_crashconsistency.moc"
