// What the publisher writes is what the launcher reads: the manifest and the version answer
// written and signed by the protocol library's writers (the code zarvenor-publish runs) are
// read back by the update service's own parse steps and by the development server's reader.

#include "envelope.h"
#include "envelopesigner.h"
#include "manifestformat.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"
#include "versionanswer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Access = UpdaterServiceTestAccess;
using ManifestFile = UpdaterService::ManifestFile;
using ManifestFiles = QList<ManifestFile>;

Q_DECLARE_METATYPE(ManifestFiles)

namespace {
const QString siteHost = QStringLiteral("127.0.0.1:48600");

ManifestFile sized(const QString &path, qint64 size)
{
    return ManifestFile {path, size, sha256Hex(path.toUtf8())};
}

bool sameRecords(const ManifestFiles &read, const ManifestFiles &written)
{
    if (read.size() != written.size())
        return false;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const ManifestFile &a = read.at(i);
        const ManifestFile &b = written.at(i);
        if (a.path != b.path || a.size != b.size || a.sha256 != b.sha256) {
            qWarning("record %lld: read \"%s\" %lld %s, written \"%s\" %lld %s", qlonglong(i),
                qPrintable(a.path), qlonglong(a.size), a.sha256.constData(), qPrintable(b.path),
                qlonglong(b.size), b.sha256.constData());
            return false;
        }
    }
    return true;
}
} // namespace

class tst_ProtocolRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manifest_data();
    void manifest();
    void versionAnswer_data();
    void versionAnswer();
};

void tst_ProtocolRoundTrip::initTestCase()
{
    setTestSiteHost(siteHost);
}

void tst_ProtocolRoundTrip::manifest_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<ManifestFiles>("files");

    const QString baseUrl = QStringLiteral("https://127.0.0.1:48600/update/cliente/");
    QTest::newRow("one file at the top")
        << QStringLiteral("1.0") << baseUrl << ManifestFiles {manifestFile(u"cliente.exe"_s, "MZ")};
    QTest::newRow("nested folders")
        << QStringLiteral("1.4.0") << baseUrl
        << ManifestFiles {manifestFile(u"cliente.exe"_s, "MZ"),
               manifestFile(u"data/textures/maps/north/a.dds"_s, "dds"),
               manifestFile(u"modules/core.bin"_s, "core"), manifestFile(u"mods/x/y/z.txt"_s, "z")};
    QTest::newRow("names beyond ASCII")
        << QStringLiteral("1.0") << baseUrl
        << ManifestFiles {manifestFile(u"ação/çedilha.txt"_s, "pt"),
               manifestFile(u"日本語/ファイル.bin"_s, "ja"),
               manifestFile(QStringView(u"emoji\xd83d\xde00.txt").toString(), "pair"),
               manifestFile(u"a\u0080\u00a0b"_s, "latin-1 supplement")};
    QTest::newRow("blanks, percent signs and dots in names")
        << QStringLiteral("1.0") << baseUrl
        << ManifestFiles {manifestFile(u"with blank and %25.txt"_s, "percent"),
               manifestFile(u"..a"_s, "dots"), manifestFile(u"a..b"_s, "dots"),
               manifestFile(u".hidden"_s, "hidden"), manifestFile(u"plugins"_s, "no slash")};
    QTest::newRow("empty file") << QStringLiteral("1.0") << baseUrl
                                << ManifestFiles {manifestFile(u"data/empty.bin"_s, QByteArray())};
    QTest::newRow("sizes beyond 32 bits, up to 20 GiB")
        << QStringLiteral("1.0") << baseUrl
        << ManifestFiles {sized(u"data/4gib.pak"_s, Q_INT64_C(4294967296)),
               sized(u"data/4gib+1.pak"_s, Q_INT64_C(4294967297)),
               sized(u"data/largest.pak"_s, Q_INT64_C(21474836480))};
    QTest::newRow("version with a suffix, base URL with a version folder")
        << QStringLiteral("1.2.3-beta.1")
        << QStringLiteral("https://127.0.0.1:48600/update/cliente/1.2.3-beta.1/")
        << ManifestFiles {manifestFile(u"cliente.exe"_s, "MZ")};
    QTest::newRow("build suffix, base URL without the port")
        << QStringLiteral("2.0+build5") << QStringLiteral("https://127.0.0.1/update/cliente/")
        << ManifestFiles {manifestFile(u"cliente.exe"_s, "MZ")};

    ManifestFiles many;
    for (int i = 0; i < 2000; ++i)
        many.append(sized(QStringLiteral("data/%1/file%2.bin").arg(i % 7).arg(i), i * 977));
    QTest::newRow("two thousand files, in list order")
        << QStringLiteral("3.1.4.1") << baseUrl << many;
}

void tst_ProtocolRoundTrip::manifest()
{
    QFETCH(QString, version);
    QFETCH(QString, baseUrl);
    QFETCH(ManifestFiles, files);

    QString error;
    const QByteArray envelope = Protocol::writeEnvelope(
        Protocol::writeManifest(version, baseUrl, files), devSigner(), error);
    QVERIFY2(!envelope.isEmpty(), qPrintable(error));

    // The launcher's reading.
    QTemporaryDir client;
    QVERIFY(client.isValid());
    UpdaterService service;
    Access::setClientDirectory(service, client.path());
    QVERIFY2(Access::parseManifest(service, envelope, error), qPrintable(error));
    QCOMPARE(Access::manifestClientVersion(service), version);
    QCOMPARE(Access::downloadBaseUrl(service), QUrl(baseUrl, QUrl::TolerantMode));
    QVERIFY(sameRecords(Access::manifestFiles(service), files));

    // The development server's reading, which serves what the publisher wrote.
    QJsonObject payload;
    Protocol::EnvelopeRefusal refusal;
    QVERIFY2(
        Protocol::readUnverifiedPayload(envelope, payload, refusal), qPrintable(refusal.detail));
    const QJsonArray entries = payload.value(QLatin1String("files")).toArray();
    ManifestFiles served;
    for (const QJsonValue &entry : entries) {
        ManifestFile file;
        QVERIFY(Protocol::readManifestEntry(entry, file));
        served.append(file);
    }
    QVERIFY(sameRecords(served, files));
}

void tst_ProtocolRoundTrip::versionAnswer_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("two components") << QStringLiteral("1.0");
    QTest::newRow("four components") << QStringLiteral("1.2.3.4");
    QTest::newRow("pre-release suffix") << QStringLiteral("1.2.3-beta.1");
    QTest::newRow("build suffix") << QStringLiteral("2.0+build5");
}

void tst_ProtocolRoundTrip::versionAnswer()
{
    QFETCH(QString, version);

    QString error;
    const QByteArray envelope
        = Protocol::writeEnvelope(Protocol::versionAnswerPayload(version), devSigner(), error);
    QVERIFY2(!envelope.isEmpty(), qPrintable(error));

    UpdaterService service;
    QVERIFY2(Access::parseVersionAnswer(service, envelope, error), qPrintable(error));
    QCOMPARE(Access::manifestClientVersion(service), version);

    // A version answer is no manifest: the service's fallback refuses it.
    UpdaterService fallback;
    QVERIFY(!Access::parseManifest(fallback, envelope, error));
    QCOMPARE(error, QStringLiteral("Política de atualização não suportada."));
}

QTEST_GUILESS_MAIN(tst_ProtocolRoundTrip)
#include "tst_protocolroundtrip.moc"
