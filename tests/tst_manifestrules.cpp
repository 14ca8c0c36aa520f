// The pure manifest rules that the publisher applies (updater/manifestrules.h) decide exactly
// as the update service decides on a received manifest.

#include "envelopesigner.h"
#include "manifestrules.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Access = UpdaterServiceTestAccess;

class tst_ManifestRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pathRules_data();
    void pathRules();
    void versionPattern_data();
    void versionPattern();
    void downloadBaseUrl_data();
    void downloadBaseUrl();
};

void tst_ManifestRules::initTestCase()
{
    setTestSiteHost(QStringLiteral("127.0.0.1:48600"));
}

void tst_ManifestRules::pathRules_data()
{
    QTest::addColumn<QString>("path");
    const char *const paths[] = {"cliente.exe", "data/textures/a.dds", "Data\\Textures\\a.dds",
        "./a.txt", "a//b", "a/", "a/./b", "a/../b", "../a", "..", "/a", "C:/a", "a:b", "", "..a",
        "a..b", "...", "ZarvenorLauncher.exe", "zarvenorlauncher.exe", "Plugins/x.dll",
        "translations/pt.qm", "sub/zarvenorlauncher.exe", "data/plugins/x.dll", "plugins", ".",
        "a/..", "ação/ç.txt", " ", "a b/%41.txt", "a.txt.launcher-backup", "data/A.LAUNCHER-BACKUP",
        ".zarvenor-launcher-state.json", "data/.zarvenor-launcher-state.json", "a.", "a ",
        "plugins./qwindows.dll", "ZarvenorLauncher.exe.", "aux.txt", "data/Con", "COM\u00b9",
        "conout$", "a.con", "ZARVEN~1.EXE", "TRANSL~1/x", "data/ZARVEN~1.EXE", "a\001b", "a\x7f",
        "a\tb"};
    for (const char *path : paths)
        QTest::newRow(*path ? path : "(empty)") << QString::fromUtf8(path);
}

void tst_ManifestRules::pathRules()
{
    QFETCH(QString, path);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString clientDirectory = QDir::cleanPath(temp.path());

    UpdaterService service;
    Access::setClientDirectory(service, clientDirectory);
    QString serviceError;
    const bool serviceAccepts = Access::validateManifestPath(service, path, serviceError);
    QString rulesError;
    const bool rulesAccept = ManifestRules::checkManifestPath(path, clientDirectory, rulesError);
    QCOMPARE(rulesAccept, serviceAccepts);
    QCOMPARE(rulesError, serviceError);
}

void tst_ManifestRules::versionPattern_data()
{
    QTest::addColumn<QString>("version");
    const char *const versions[] = {"1.0", "1.2.3.4", "1.2.3-beta.1", "2.0+build5", "1",
        "1.2.3.4.5", "v1.2", "1.2-", "1.2 ", "01.002", "1.2+a_b", "1..2", ""};
    for (const char *version : versions)
        QTest::newRow(*version ? version : "(empty)") << QString::fromLatin1(version);
}

void tst_ManifestRules::versionPattern()
{
    QFETCH(QString, version);
    UpdaterService service;
    QString error;
    const bool serviceAccepts
        = Access::parseVersionAnswer(service, makeEnvelope(versionAnswer(version)), error);
    QCOMPARE(ManifestRules::isValidClientVersion(version), serviceAccepts);
}

void tst_ManifestRules::downloadBaseUrl_data()
{
    QTest::addColumn<QString>("url");
    const char *const urls[]
        = {"https://127.0.0.1:48600/update/cliente/", "https://127.0.0.1/update/cliente/1.4.0/",
            "https://127.0.0.1:9/update/cliente/?x=1#f", "https://user@127.0.0.1/update/cliente/",
            "https://127.0.0.1/update/cliente", "https://127.0.0.1/update/Cliente/",
            "https://127.0.0.1/update/cliente%2Fx/", "http://127.0.0.1/update/cliente/",
            "HTTPS://127.0.0.1/update/cliente/", "https://localhost/update/cliente/",
            "https://127.0.0.2/update/cliente/", "https:/update/cliente/", "/update/cliente/", ""};
    for (const char *url : urls)
        QTest::newRow(*url ? url : "(empty)") << QString::fromLatin1(url);
}

void tst_ManifestRules::downloadBaseUrl()
{
    QFETCH(QString, url);
    UpdaterService service;
    const QList<UpdaterService::ManifestFile> files {
        manifestFile(QStringLiteral("cliente.exe"), "MZ")};
    QString error;
    const bool serviceAccepts = Access::parseManifest(
        service, makeEnvelope(manifestPayload(QStringLiteral("1.0"), url, files)), error);
    QVERIFY(
        serviceAccepts || error == QStringLiteral("A URL de download assinada não é permitida."));
    const bool rulesAccept = ManifestRules::isAllowedDownloadBaseUrl(QUrl(url, QUrl::TolerantMode),
        ManifestRules::updaterApiUrl(QStringLiteral("127.0.0.1:48600")));
    QCOMPARE(rulesAccept, serviceAccepts);
}

QTEST_GUILESS_MAIN(tst_ManifestRules)
#include "tst_manifestrules.moc"
