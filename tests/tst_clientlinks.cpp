// Symbolic links inside the client directory that lead out of it: a check neither reads nor
// writes anything behind them, whether the link is the file, a folder on its way, or the
// update state file.

#include "buildconfig.h"
#include "fileaccesswatch.h"
#include "updatefixture.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>

using ManifestFile = UpdaterService::ManifestFile;
using Access = UpdaterServiceTestAccess;

namespace {
const QString escapesClient = QStringLiteral("O caminho do manifesto escapa da pasta do cliente.");
const QString cannotSave = QStringLiteral("Não foi possível salvar o estado da atualização.");
const QByteArray outsideContent = "belongs to someone else";

// Creates the symbolic link `link` (relative to `root`, folders above it made first) that
// points to `target`.
bool makeLink(const QString &root, const QString &link, const QString &target)
{
    const QString path = root + u'/' + link;
    return QDir().mkpath(QFileInfo(path).absolutePath()) && QFile::link(target, path);
}

} // namespace

class tst_ClientLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullCheck_data();
    void fullCheck();
    void verificationListsLinkedFiles();
};

void tst_ClientLinks::initTestCase()
{
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

void tst_ClientLinks::fullCheck_data()
{
    // The link is made at `link` in the client directory and points to `target` in a folder
    // outside it (empty: to that folder itself), which holds "victim.bin". The release lists
    // "a.txt", in order in the client directory, and `listed` (when given) with the content
    // of "victim.bin" or another one.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("listedAsOutside");
    QTest::addColumn<QString>("message");

    const auto row = [](const char *name, const char *link, const char *target, const char *listed,
                         bool listedAsOutside, const QString &message) {
        QTest::newRow(name) << QString::fromLatin1(link) << QString::fromLatin1(target)
                            << QString::fromLatin1(listed) << listedAsOutside << message;
    };
    row("file, other content listed", "data/x.bin", "victim.bin", "data/x.bin", false,
        escapesClient);
    row("file, outside content listed", "data/x.bin", "victim.bin", "data/x.bin", true,
        escapesClient);
    row("dangling link", "data/x.bin", "missing.bin", "data/x.bin", false, escapesClient);
    row("folder link", "mods", "", "mods/z.txt", false, escapesClient);
    row("folder link, outside file listed", "mods", "", "mods/victim.bin", true, escapesClient);
    row("link in the middle of a path", "data/maps", "", "data/maps/deep/y.bin", false,
        escapesClient);
    row("state file", stateFileName, "victim.bin", "", false, cannotSave);
}

void tst_ClientLinks::fullCheck()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, listed);
    QFETCH(bool, listedAsOutside);
    QFETCH(QString, message);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // For the state file a record of the published version: read through the link, it would
    // be taken as this installation's record.
    const QByteArray victim = link == QLatin1String(stateFileName)
        ? stateRecord(QStringLiteral("1.0"))
        : outsideContent;
    QVERIFY(writeFile(outside.filePath(QStringLiteral("victim.bin")), victim));
    const QMap<QString, QByteArray> outsideBefore = contentsOf(outside.path());
    const QString linkTarget = target.isEmpty() ? outside.path() : outside.filePath(target);

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    QVERIFY(fixture.write(QStringLiteral("a.txt"), "in order"));
    QVERIFY(makeLink(fixture.directory, link, linkTarget));
    const QStringList clientBefore = fixture.entries();

    QMap<QString, QByteArray> release {{QStringLiteral("a.txt"), "in order"}};
    if (!listed.isEmpty())
        release.insert(listed, listedAsOutside ? victim : patterned(5000, 7));
    fixture.server.publishClient(QStringLiteral("1.0"), release);

    FileAccessWatch watch(outside.path());
    QVERIFY(watch.isValid());
    QVERIFY(fixture.runCheck(false));
    QCOMPARE(watch.accesses(), QStringList());
    QCOMPARE(fixture.failures, QStringList {message});
    QCOMPARE(contentsOf(outside.path()), outsideBefore);
    QTRY_COMPARE(fixture.entries(), clientBefore);
    QCOMPARE(QFileInfo(fixture.path(link)).symLinkTarget(), linkTarget);
}

// Verification alone: a file reached through a link is listed for download whatever lies
// behind the link, and nothing there is opened.
void tst_ClientLinks::verificationListsLinkedFiles()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(writeFile(outside.filePath(QStringLiteral("victim.bin")), outsideContent));
    QTemporaryDir client;
    QVERIFY(client.isValid());
    QVERIFY(writeFile(client.filePath(QStringLiteral("data/real.bin")), outsideContent));
    QVERIFY(makeLink(client.path(), QStringLiteral("data/linked.bin"),
        outside.filePath(QStringLiteral("victim.bin"))));
    QVERIFY(makeLink(client.path(), QStringLiteral("data/dangling.bin"),
        outside.filePath(QStringLiteral("missing.bin"))));
    QVERIFY(makeLink(client.path(), QStringLiteral("mods"), outside.path()));
    QVERIFY(makeLink(client.path(), QStringLiteral("data/maps"), outside.path()));

    const QByteArray digest = sha256Hex(outsideContent);
    const qint64 size = outsideContent.size();
    const QStringList paths {QStringLiteral("data/real.bin"), QStringLiteral("data/linked.bin"),
        QStringLiteral("data/dangling.bin"), QStringLiteral("mods/victim.bin"),
        QStringLiteral("data/maps/victim.bin"), QStringLiteral("data/real.bin")};
    QList<ManifestFile> files;
    for (const QString &path : paths)
        files.append(ManifestFile {path, size, digest});

    FileAccessWatch watch(outside.path());
    QVERIFY(watch.isValid());
    UpdaterService service;
    Access::setClientDirectory(service, client.path());
    Access::manifestFiles(service) = files;
    Access::checkRunning(service) = true;
    Access::verifyLocalFiles(service);
    auto *watcher = service.findChild<QFutureWatcher<QList<ManifestFile>> *>();
    QVERIFY(watcher);
    QFuture<QList<ManifestFile>> future = watcher->future();
    future.waitForFinished();

    QStringList listedForDownload;
    for (const ManifestFile &file : future.result())
        listedForDownload.append(file.path);
    QCOMPARE(listedForDownload, paths.mid(1, 4));
    QCOMPARE(watch.accesses(), QStringList());
}

QTEST_GUILESS_MAIN(tst_ClientLinks)
#include "tst_clientlinks.moc"
