// The version pattern and the download location rules (protocol/manifestrules.h), as the
// publisher applies them before it signs and as the update service applies them to what it
// receives and to each file's address, and the server scripts' copies of the version pattern.
// The path rules have their own test (tst_pathrules).

#include "clientlayout.h"
#include "envelopesigner.h"
#include "manifestrules.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QtTest>

using Access = UpdaterServiceTestAccess;

// Qt Test calls initTestCase() once before the tests, then runs each test once for every row of
// the slot with its name and "_data". The version and base URL tests put each row to the rule
// itself and, inside an envelope, to a new UpdaterService, so a row fails as soon as the two sides
// disagree.
class tst_ManifestRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionPattern_data();
    void versionPattern();
    void versionPatternOfTheServerScripts_data();
    void versionPatternOfTheServerScripts();
    void downloadBaseUrl_data();
    void downloadBaseUrl();
    void fileAddress_data();
    void fileAddress();
};

void tst_ManifestRules::initTestCase()
{
    // The host that the URL rows are written for. downloadBaseUrl() passes the same text to
    // updaterApiUrl(), so both of its checks judge a row against one host.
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
    // The first component may be followed by one to three more: "1" has none and "1.2.3.4.5" has
    // four, so both fall just outside the range.
    QTest::newRow("five components") << "1.2.3.4.5" << false;
    QTest::newRow("beginning with a letter") << "v1.2" << false;
    QTest::newRow("empty suffix") << "1.2-" << false;
    QTest::newRow("final blank") << "1.2 " << false;
    // In Perl-style patterns '$' also matches before a final line break, so a pattern anchored
    // with it alone would let this row through.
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
    // Only the version differs between rows, so the outcome for the whole answer shows how the
    // service judged the version.
    QCOMPARE(
        Access::parseVersionAnswer(service, makeEnvelope(versionAnswer(version)), error), accepted);
}

void tst_ManifestRules::versionPatternOfTheServerScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("switch-release.sh") << "deploy/switch-release.sh";
    QTest::newRow("prune-releases.sh") << "deploy/prune-releases.sh";
}

// The scripts hold the pattern in bash's extended form, where a group does not begin with
// "?:". Every line of a script that writes a version's number of components holds it exactly,
// so a changed pattern fails here until the scripts follow.
void tst_ManifestRules::versionPatternOfTheServerScripts()
{
    QFETCH(QString, script);
    QFile file(QStringLiteral(ZARVENOR_SOURCE_DIR "/") + script);
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.errorString()));
    // Only the group openings are translated. A pattern that gains other syntax unknown to bash,
    // such as a lookahead, needs a further replacement here.
    const QString shellPattern
        = QString(Protocol::ClientLayout::versionPattern).replace(QLatin1String("(?:"), "(");
    int copies = 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The component count marks the lines to compare. If the count itself changes in the
        // header and in the scripts, this text must follow, or no line is found and the count of
        // copies below fails.
        if (!line.contains(QLatin1String("{1,3}")))
            continue;
        QVERIFY2(line.contains(shellPattern), qPrintable(line));
        ++copies;
    }
    // Without this count, a script that no longer holds the pattern would pass, since the loop
    // would have compared nothing.
    QCOMPARE(copies, 1);
}

void tst_ManifestRules::downloadBaseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("site host with its port") << "https://127.0.0.1:48600/update/cliente/" << true;
    QTest::newRow("version folder, no port") << "https://127.0.0.1/update/cliente/1.4.0/" << true;
    // Ports are not compared: 48600, no port and 9 are all accepted for the same host.
    QTest::newRow("other port, query and fragment")
        << "https://127.0.0.1:9/update/cliente/?x=1#f" << true;
    QTest::newRow("user information") << "https://user@127.0.0.1/update/cliente/" << true;
    // Decoded, the path is "/update/cliente/x/", which begins with the prefix "/update/cliente/".
    QTest::newRow("encoded slash, compared decoded")
        << "https://127.0.0.1/update/cliente%2Fx/" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://127.0.0.1/update/cliente/" << true;
    QTest::newRow("prefix without its final slash") << "https://127.0.0.1/update/cliente" << false;
    QTest::newRow("prefix in another case") << "https://127.0.0.1/update/Cliente/" << false;
    QTest::newRow("http") << "http://127.0.0.1/update/cliente/" << false;
    // Hosts are compared as written, without a name lookup.
    QTest::newRow("another name of the same machine")
        << "https://localhost/update/cliente/" << false;
    QTest::newRow("another address") << "https://127.0.0.2/update/cliente/" << false;
    // With a single slash after the scheme, the rest is all path and the host is empty.
    QTest::newRow("no host") << "https:/update/cliente/" << false;
    QTest::newRow("no scheme") << "/update/cliente/" << false;
    QTest::newRow("empty") << "" << false;
    // Servers resolve dot segments after decoding: none may follow the prefix.
    QTest::newRow("encoded dot-dot segments")
        << "https://127.0.0.1/update/cliente/%2e%2e/%2e%2e/private/" << false;
    QTest::newRow("dot-dot segment") << "https://127.0.0.1/update/cliente/../x/" << false;
    QTest::newRow("dot-dot at the end") << "https://127.0.0.1/update/cliente/x/.." << false;
    QTest::newRow("dot segment") << "https://127.0.0.1/update/cliente/./" << false;
    QTest::newRow("half-encoded dot-dot") << "https://127.0.0.1/update/cliente/.%2E/" << false;
    QTest::newRow("encoded dot segment in capitals")
        << "https://127.0.0.1/update/cliente/%2E/" << false;
    QTest::newRow("dot-dot between encoded slashes")
        << "https://127.0.0.1/update/cliente%2F..%2Fx/" << false;
    // Resolving a file name replaces whatever follows the last literal '/'. Here that is all of
    // "cliente%2F1.0", so "a" would become "/update/a", outside the prefix. With the final slash
    // of the next row, or the literal slash of the one after, "a" stays below the prefix.
    QTest::newRow("encoded slash in the last segment")
        << "https://127.0.0.1/update/cliente%2F1.0" << false;
    QTest::newRow("encoded slash before a version folder")
        << "https://127.0.0.1/update/cliente%2F1.0/" << true;
    QTest::newRow("version folder without its final slash")
        << "https://127.0.0.1/update/cliente/1.0" << true;
    // Only a segment that is exactly "." or ".." counts as a dot segment; "..a", "1.0." and "..."
    // are ordinary names.
    QTest::newRow("dots inside names") << "https://127.0.0.1/update/cliente/..a/1.0./" << true;
    QTest::newRow("three dots") << "https://127.0.0.1/update/cliente/.../" << true;
    QTest::newRow("dot-dot in the query") << "https://127.0.0.1/update/cliente/?p=/../" << true;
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
    // The message shows that the URL caused the refusal, and not some other part of the envelope
    // or manifest.
    if (!accepted)
        QCOMPARE(error, QStringLiteral("A URL de download assinada não é permitida."));
    // The publisher's form: the API address it derives from the site host.
    Protocol::UrlRefusal refusal;
    // The second check of the same row: an address that the publisher would sign and the service
    // refuse, or the reverse, fails here.
    QCOMPARE(ManifestRules::checkDownloadBaseUrl(QUrl(url, QUrl::TolerantMode),
                 ManifestRules::updaterApiUrl(QStringLiteral("127.0.0.1:48600")), refusal),
        accepted);
}

// The address of one file as the service resolves it, judged by the base URL's rules.
void tst_ManifestRules::fileAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path"); // a manifest path, or an address of its own ("https:...")
    QTest::addColumn<QString>("code"); // empty: accepted

    const QString base = QStringLiteral("https://127.0.0.1:48600/update/cliente/1.0/");
    QTest::newRow("plain file") << base << "data/a.pak" << QString();
    QTest::newRow("blank, percent and accents") << base << "mods/100% ação.txt" << QString();
    // A manifest path is a file name, not URL text: its '%' is encoded as "%25", so the address
    // decodes back to the name "%2e%2e" and not to "..".
    QTest::newRow("percent-encoded dots taken literally") << base << "%2e%2e/x" << QString();
    QTest::newRow("base without its final slash") << "https://127.0.0.1/update/cliente/1.0"
                                                  << "a" << QString();
    // This row and the three after it are full addresses that each break a single rule, so the
    // expected code does not depend on the order of the checks.
    QTest::newRow("another host") << base << "https://127.0.0.2/update/cliente/1.0/a"
                                  << "url.other-host";
    QTest::newRow("http") << base << "http://127.0.0.1/update/cliente/1.0/a"
                          << "url.not-https";
    QTest::newRow("encoded dot-dot segment") << base << "https://127.0.0.1/update/cliente/%2e%2e/a"
                                             << "url.dot-segment";
    QTest::newRow("outside the prefix") << base << "https://127.0.0.1/update/other/a"
                                        << "url.outside-prefix";
}

void tst_ManifestRules::fileAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, code);

    const QUrl baseUrl(base, QUrl::TolerantMode);
    QUrl address(path);
    // Tells the two kinds of row apart, so a manifest path added to the table must not begin with
    // "http".
    if (!path.startsWith(QLatin1String("http"))) {
        QUrl relative;
        // DecodedMode takes the text literally. Parsed as a URL instead, "%2e%2e/x" would turn
        // into a dot-dot segment, and a '%' or '?' in a name would change its meaning.
        relative.setPath(path, QUrl::DecodedMode);
        address = baseUrl.resolved(relative);
    }
    Protocol::UrlRefusal refusal;
    const bool accepted = ManifestRules::checkFileAddress(address, baseUrl, refusal);
    QVERIFY2(accepted == code.isEmpty(), qPrintable(refusal.detail));
    if (!accepted)
        QCOMPARE(Protocol::codeName(refusal.code), code);
}

// Runs on a QCoreApplication, so the test needs no display. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_ManifestRules)
#include "tst_manifestrules.moc"
