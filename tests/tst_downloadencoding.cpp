// Downloads from a web server that compresses what it serves (gzip on for every type): the
// launcher asks for each file as stored, so a large compressible file installs whole; a body
// that a server encodes anyway is not the file and is refused by the size and digest checks.

#include "buildconfig.h"
#include "updatefixture.h"

#include <QFileInfo>

namespace {
constexpr qint64 zeroFileSize = 30 * 1024 * 1024;
} // namespace

class tst_DownloadEncoding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compressingServer_data();
    void compressingServer();
};

void tst_DownloadEncoding::initTestCase()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

void tst_DownloadEncoding::compressingServer_data()
{
    QTest::addColumn<bool>("gzipUnasked");
    QTest::addColumn<QString>("failure"); // empty: the check completes

    QTest::newRow("gzip on, 30 MiB of zeros asked as stored") << false << QString();
    QTest::newRow("gzip even though the file is asked as stored")
        << true << QStringLiteral("A validação SHA-256 falhou para data/zeros.bin.");
}

void tst_DownloadEncoding::compressingServer()
{
    QFETCH(bool, gzipUnasked);
    QFETCH(QString, failure);

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("3.0");
    const QString path = QStringLiteral("data/zeros.bin");
    const QByteArray zeros(zeroFileSize, '\0');
    const QList<UpdaterService::ManifestFile> files {
        fixture.server.addFile(version, QStringLiteral("cliente.exe"), "cliente"),
        fixture.server.addFile(version, path, zeros)};
    FixtureResponse compressing;
    compressing.body = zeros;
    compressing.gzip = true;
    compressing.gzipUnasked = gzipUnasked;
    fixture.server.setResponse("GET", FixtureServer::clientPath(version) + path, compressing);
    fixture.server.publishRelease(version, files);

    QVERIFY(fixture.runCheck(true, 120000));

    if (failure.isEmpty()) {
        QCOMPARE(fixture.lastFailure(), QString());
        QCOMPARE(fixture.completions.last(), qMakePair(version, 2));
        QCOMPARE(QFileInfo(fixture.path(path)).size(), zeroFileSize);
        QVERIFY(fixture.read(path) == zeros);
    } else {
        QCOMPARE(fixture.lastFailure(), failure);
        QVERIFY(!QFileInfo::exists(fixture.path(path)));
        QCOMPARE(fixture.entries(),
            (QStringList {QStringLiteral("cliente.exe"), QStringLiteral("data")}));
    }
    const QList<RecordedRequest> fetched
        = fixture.server.requests("GET", FixtureServer::clientPath(version) + path);
    QCOMPARE(fetched.size(), 1);
    QCOMPARE(fetched.first().header("Accept-Encoding"), QByteArray("identity"));
}

QTEST_GUILESS_MAIN(tst_DownloadEncoding)
#include "tst_downloadencoding.moc"
