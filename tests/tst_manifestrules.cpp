// The version pattern and the download location rule (protocol/manifestrules.h), as the
// publisher applies them before it signs and as the update service applies them to what it
// receives. The path rules have their own test (tst_pathrules).

#include "envelopesigner.h"
#include "manifestrules.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QtTest>

using Access = UpdaterServiceTestAccess;

class tst_ManifestRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionPattern_data();
    void versionPattern();
    void downloadBaseUrl_data();
    void downloadBaseUrl();
};

void tst_ManifestRules::initTestCase()
{
    setTestSiteHost(QStringLiteral("127.0.0.1:48600"));
}

void tst_ManifestRules::versionPattern_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("two components") << "1.0" << true;
    QTest::newRow("four components") << "1.2.3.4" << true;
    QTest::newRow("pre-release suffix") << "1.2.3-beta.1" << true;
    QTest::newRow("build suffix") << "2.0+build5" << true;
    QTest::newRow("leading zeros") << "01.002" << true;
    QTest::newRow("one component") << "1" << false;
    QTest::newRow("five components") << "1.2.3.4.5" << false;
    QTest::newRow("beginning with a letter") << "v1.2" << false;
    QTest::newRow("empty suffix") << "1.2-" << false;
    QTest::newRow("final blank") << "1.2 " << false;
    QTest::newRow("final line break") << "1.4.0\n" << false;
    QTest::newRow("underscore in the suffix") << "1.2+a_b" << false;
    QTest::newRow("empty component") << "1..2" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ManifestRules::versionPattern()
{
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    QCOMPARE(ManifestRules::isValidClientVersion(version), accepted);

    UpdaterService service;
    QString error;
    QCOMPARE(
        Access::parseVersionAnswer(service, makeEnvelope(versionAnswer(version)), error), accepted);
}

void tst_ManifestRules::downloadBaseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("site host with its port") << "https://127.0.0.1:48600/update/cliente/" << true;
    QTest::newRow("version folder, no port") << "https://127.0.0.1/update/cliente/1.4.0/" << true;
    QTest::newRow("other port, query and fragment")
        << "https://127.0.0.1:9/update/cliente/?x=1#f" << true;
    QTest::newRow("user information") << "https://user@127.0.0.1/update/cliente/" << true;
    QTest::newRow("encoded slash, compared decoded")
        << "https://127.0.0.1/update/cliente%2Fx/" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://127.0.0.1/update/cliente/" << true;
    QTest::newRow("prefix without its final slash") << "https://127.0.0.1/update/cliente" << false;
    QTest::newRow("prefix in another case") << "https://127.0.0.1/update/Cliente/" << false;
    QTest::newRow("http") << "http://127.0.0.1/update/cliente/" << false;
    QTest::newRow("another name of the same machine")
        << "https://localhost/update/cliente/" << false;
    QTest::newRow("another address") << "https://127.0.0.2/update/cliente/" << false;
    QTest::newRow("no host") << "https:/update/cliente/" << false;
    QTest::newRow("no scheme") << "/update/cliente/" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ManifestRules::downloadBaseUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    UpdaterService service;
    const QList<UpdaterService::ManifestFile> files {
        manifestFile(QStringLiteral("cliente.exe"), "MZ")};
    QString error;
    QCOMPARE(Access::parseManifest(
                 service, makeEnvelope(manifestPayload(QStringLiteral("1.0"), url, files)), error),
        accepted);
    if (!accepted)
        QCOMPARE(error, QStringLiteral("A URL de download assinada não é permitida."));
    // The publisher's form: the API address it derives from the site host.
    Protocol::UrlRefusal refusal;
    QCOMPARE(ManifestRules::checkDownloadBaseUrl(QUrl(url, QUrl::TolerantMode),
                 ManifestRules::updaterApiUrl(QStringLiteral("127.0.0.1:48600")), refusal),
        accepted);
}

QTEST_GUILESS_MAIN(tst_ManifestRules)
#include "tst_manifestrules.moc"
