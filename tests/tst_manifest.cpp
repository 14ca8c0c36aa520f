// The signed manifest: policy, download location, file count and the rules of every entry.

#include "envelopesigner.h"
#include "manifestformat.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {
const QString siteHost = QStringLiteral("127.0.0.1:1234");
const QString standardBaseUrl = QStringLiteral("https://127.0.0.1:1234/update/cliente/1.4.0/");

const QString policyRefused = QStringLiteral("Política de atualização não suportada.");
const QString urlRefused = QStringLiteral("A URL de download assinada não é permitida.");
const QString countRefused = QStringLiteral("Quantidade de arquivos no manifesto é inválida.");
const QString invalidEntry = QStringLiteral("Entrada inválida no manifesto.");
const QString invalidFile = QStringLiteral("Arquivo inválido no manifesto.");
const QString unsafePath = QStringLiteral("O manifesto contém um caminho inseguro.");
const QString launcherFiles = QStringLiteral("O manifesto tentou modificar arquivos do launcher.");
const QString escapesClient = QStringLiteral("O caminho do manifesto escapa da pasta do cliente.");
const QString signatureInvalid = QStringLiteral("A assinatura do manifesto é inválida.");

const QString digestA
    = QStringLiteral("ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
const QString digestB
    = QStringLiteral("3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d");

// One element of "files"; an undefined value leaves that member out.
QJsonObject entry(
    const QString &path, const QJsonValue &size = qint64(1), const QJsonValue &sha256 = digestA)
{
    QJsonObject object {{QStringLiteral("path"), path}};
    if (!size.isUndefined())
        object.insert(QStringLiteral("size"), size);
    if (!sha256.isUndefined())
        object.insert(QStringLiteral("sha256"), sha256);
    return object;
}

// One stored record, in the form manifestFilesArray() writes.
QJsonObject record(const QString &path, qint64 size = 1, const QString &sha256 = digestA)
{
    return QJsonObject {{QStringLiteral("path"), path}, {QStringLiteral("sha256"), sha256},
        {QStringLiteral("size"), size}};
}

QJsonObject filesMember(const QJsonArray &files)
{
    return QJsonObject {{QStringLiteral("files"), files}};
}

// A service on the test site host whose client directory is a fresh temporary folder.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<UpdaterService> service;

    explicit Fixture(const QString &host = siteHost)
    {
        setTestSiteHost(host);
        service = std::make_unique<UpdaterService>();
        UpdaterServiceTestAccess::setClientDirectory(*service, dir.path());
    }

    bool parse(const QByteArray &payload, QString &error)
    {
        return UpdaterServiceTestAccess::parseManifest(*service, makeEnvelope(payload), error);
    }
    QJsonArray records() const
    {
        return manifestFilesArray(UpdaterServiceTestAccess::manifestFiles(*service));
    }
    QString version() const { return UpdaterServiceTestAccess::manifestClientVersion(*service); }
    QUrl downloadBaseUrl() const { return UpdaterServiceTestAccess::downloadBaseUrl(*service); }
};

QByteArray standardPayload(const QJsonObject &overrides = {}, const QStringList &omit = {})
{
    return manifestPayload(QStringLiteral("1.4.0"), standardBaseUrl,
        {UpdaterService::ManifestFile {QStringLiteral("cliente.exe"), 1, digestA.toLatin1()}},
        overrides, omit);
}
} // namespace

class tst_Manifest : public QObject
{
    Q_OBJECT

private slots:
    void topLevelRules_data();
    void topLevelRules();
    void baseUrl_data();
    void baseUrl();
    void fileCountLimit_data();
    void fileCountLimit();
    void entries_data();
    void entries();
    void entryMembersFromJsonText_data();
    void entryMembersFromJsonText();
    void envelopeFailureChangesNothing();
    void recordsAreAppended();
};

void tst_Manifest::topLevelRules_data()
{
    QTest::addColumn<QJsonObject>("overrides");
    QTest::addColumn<QStringList>("omit");
    QTest::addColumn<QString>("message"); // empty: accepted

    const auto key = [](const char *name) { return QString::fromLatin1(name); };
    const auto with = [&](const char *name, const QJsonValue &value) {
        return QJsonObject {{key(name), value}};
    };

    QTest::newRow("standard manifest") << QJsonObject() << QStringList() << QString();

    QTest::newRow("apiVersion 3") << with("apiVersion", 3) << QStringList() << policyRefused;
    QTest::newRow("apiVersion as a string")
        << with("apiVersion", QStringLiteral("2")) << QStringList() << policyRefused;
    QTest::newRow("apiVersion a fraction")
        << with("apiVersion", 2.5) << QStringList() << policyRefused;
    QTest::newRow("apiVersion missing")
        << QJsonObject() << QStringList {key("apiVersion")} << policyRefused;

    QTest::newRow("responseType absent")
        << QJsonObject() << QStringList {key("responseType")} << QString();
    QTest::newRow("responseType empty")
        << with("responseType", QString()) << QStringList() << QString();
    QTest::newRow("responseType version")
        << with("responseType", QStringLiteral("version")) << QStringList() << policyRefused;
    QTest::newRow("responseType in capitals")
        << with("responseType", QStringLiteral("Manifest")) << QStringList() << policyRefused;

    QTest::newRow("clientVersion 1")
        << with("clientVersion", QStringLiteral("1")) << QStringList() << policyRefused;
    QTest::newRow("clientVersion 1.2.3.4.5")
        << with("clientVersion", QStringLiteral("1.2.3.4.5")) << QStringList() << policyRefused;
    QTest::newRow("clientVersion v1.2")
        << with("clientVersion", QStringLiteral("v1.2")) << QStringList() << policyRefused;
    QTest::newRow("clientVersion with a final newline")
        << with("clientVersion", QStringLiteral("1.2\n")) << QStringList() << policyRefused;
    QTest::newRow("clientVersion as a number")
        << with("clientVersion", 1.2) << QStringList() << policyRefused;
    QTest::newRow("clientVersion missing")
        << QJsonObject() << QStringList {key("clientVersion")} << policyRefused;
    QTest::newRow("clientVersion 1.0")
        << with("clientVersion", QStringLiteral("1.0")) << QStringList() << QString();
    QTest::newRow("clientVersion 1.2.3.4")
        << with("clientVersion", QStringLiteral("1.2.3.4")) << QStringList() << QString();
    QTest::newRow("clientVersion 1.2.3-beta.1")
        << with("clientVersion", QStringLiteral("1.2.3-beta.1")) << QStringList() << QString();
    QTest::newRow("clientVersion 2.0+build5")
        << with("clientVersion", QStringLiteral("2.0+build5")) << QStringList() << QString();

    QTest::newRow("hashAlgorithm in lower case")
        << with("hashAlgorithm", QStringLiteral("sha-256")) << QStringList() << policyRefused;
    QTest::newRow("hashAlgorithm without the hyphen")
        << with("hashAlgorithm", QStringLiteral("SHA256")) << QStringList() << policyRefused;
    QTest::newRow("hashAlgorithm missing")
        << QJsonObject() << QStringList {key("hashAlgorithm")} << policyRefused;

    QTest::newRow("keepUnknownFiles false")
        << with("keepUnknownFiles", false) << QStringList() << policyRefused;
    QTest::newRow("keepUnknownFiles absent")
        << QJsonObject() << QStringList {key("keepUnknownFiles")} << policyRefused;
    QTest::newRow("keepUnknownFiles as a string")
        << with("keepUnknownFiles", QStringLiteral("true")) << QStringList() << policyRefused;
    QTest::newRow("keepUnknownFiles as a number")
        << with("keepUnknownFiles", 1) << QStringList() << policyRefused;

    QTest::newRow("files empty") << filesMember(QJsonArray()) << QStringList() << countRefused;
    QTest::newRow("files an object")
        << with("files", QJsonObject {{key("path"), key("a")}}) << QStringList() << countRefused;
    QTest::newRow("files a string") << with("files", key("a")) << QStringList() << countRefused;
    QTest::newRow("files missing") << QJsonObject() << QStringList {key("files")} << countRefused;

    QTest::newRow("other members ignored")
        << QJsonObject {{key("notes"), key("x")}, {key("signature"), 5}} << QStringList()
        << QString();
    QTest::newRow("policy checked before the download location")
        << QJsonObject {{key("keepUnknownFiles"), false},
               {key("baseUrl"), QStringLiteral("http://127.0.0.1/update/cliente/")}}
        << QStringList() << policyRefused;
    QTest::newRow("download location checked before the file count")
        << QJsonObject {{key("files"), QJsonArray()},
               {key("baseUrl"), QStringLiteral("http://127.0.0.1/update/cliente/")}}
        << QStringList() << urlRefused;
    QTest::newRow("file count checked before the entries")
        << QJsonObject {{key("files"), key("x")}} << QStringList() << countRefused;
}

void tst_Manifest::topLevelRules()
{
    QFETCH(QJsonObject, overrides);
    QFETCH(QStringList, omit);
    QFETCH(QString, message);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QString error = QStringLiteral("untouched");
    const bool accepted = fixture.parse(standardPayload(overrides, omit), error);
    QCOMPARE(error, message.isEmpty() ? QStringLiteral("untouched") : message);
    QCOMPARE(accepted, message.isEmpty());

    // Policy failures end the parse before anything is stored.
    if (message == policyRefused) {
        QVERIFY(fixture.downloadBaseUrl().isEmpty());
        QVERIFY(fixture.version().isEmpty());
    }
    if (accepted) {
        QCOMPARE(fixture.version(),
            overrides.value(QLatin1String("clientVersion")).toString(QStringLiteral("1.4.0")));
        QCOMPARE(fixture.downloadBaseUrl(), QUrl(standardBaseUrl));
        QCOMPARE(fixture.records(), QJsonArray {record(QStringLiteral("cliente.exe"))});
    } else {
        QVERIFY(fixture.records().isEmpty());
    }
}

void tst_Manifest::baseUrl_data()
{
    QTest::addColumn<QString>("host"); // site host of the updater API
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("version folder on the API host") << siteHost << standardBaseUrl << true;
    QTest::newRow("the prefix alone")
        << siteHost << "https://127.0.0.1:1234/update/cliente/" << true;
    QTest::newRow("without the port")
        << siteHost << "https://127.0.0.1/update/cliente/1.4.0/" << true;
    QTest::newRow("another port") << siteHost << "https://127.0.0.1:9999/update/cliente/" << true;
    QTest::newRow("query string") << siteHost << "https://127.0.0.1:1234/update/cliente/?build=7"
                                  << true;
    QTest::newRow("fragment") << siteHost << "https://127.0.0.1:1234/update/cliente/#x" << true;
    QTest::newRow("user information")
        << siteHost << "https://user:secret@127.0.0.1:1234/update/cliente/" << true;
    QTest::newRow("percent-encoded path")
        << siteHost << "https://127.0.0.1:1234/update/%63liente/1.4.0/" << true;
    QTest::newRow("host in capitals") << "updates.zarvenor.test:1234"
                                      << "https://UPDATES.Zarvenor.TEST/update/cliente/" << true;
    QTest::newRow("API host in capitals")
        << "UPDATES.ZARVENOR.TEST"
        << "https://updates.zarvenor.test/update/cliente/" << true;

    QTest::newRow("scheme http") << siteHost << "http://127.0.0.1:1234/update/cliente/" << false;
    QTest::newRow("scheme ftp") << siteHost << "ftp://127.0.0.1:1234/update/cliente/" << false;
    QTest::newRow("another host") << siteHost << "https://127.0.0.2:1234/update/cliente/" << false;
    QTest::newRow("localhost for 127.0.0.1")
        << siteHost << "https://localhost:1234/update/cliente/" << false;
    QTest::newRow("API host as a prefix")
        << siteHost << "https://127.0.0.1.example/update/cliente/" << false;
    QTest::newRow("path without the final slash")
        << siteHost << "https://127.0.0.1:1234/update/cliente" << false;
    QTest::newRow("path in capitals")
        << siteHost << "https://127.0.0.1:1234/Update/Cliente/" << false;
    QTest::newRow("path elsewhere") << siteHost << "https://127.0.0.1:1234/update/api/" << false;
    QTest::newRow("prefix not at the start")
        << siteHost << "https://127.0.0.1:1234/x/update/cliente/" << false;
    QTest::newRow("relative URL") << siteHost << "/update/cliente/" << false;
    QTest::newRow("empty") << siteHost << "" << false;
    QTest::newRow("invalid port") << siteHost << "https://127.0.0.1:99999/update/cliente/" << false;
}

void tst_Manifest::baseUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    QFETCH(bool, accepted);

    Fixture fixture(host);
    QVERIFY(fixture.dir.isValid());
    QString error = QStringLiteral("untouched");
    const QByteArray payload = standardPayload(QJsonObject {{QStringLiteral("baseUrl"), url}});
    QCOMPARE(fixture.parse(payload, error), accepted);
    QCOMPARE(error, accepted ? QStringLiteral("untouched") : urlRefused);

    // The URL is stored before it is judged; the version only once it has passed.
    QCOMPARE(fixture.downloadBaseUrl(), QUrl(url, QUrl::TolerantMode));
    QCOMPARE(fixture.version(), accepted ? QStringLiteral("1.4.0") : QString());
}

void tst_Manifest::fileCountLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("one file") << 1 << true;
    QTest::newRow("exactly 100000 files") << 100000 << true;
    QTest::newRow("100001 files") << 100001 << false;
}

void tst_Manifest::fileCountLimit()
{
    QFETCH(int, count);
    QFETCH(bool, accepted);

    QList<UpdaterService::ManifestFile> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files.append({QStringLiteral("data/%1.bin").arg(i), i, digestA.toLatin1()});

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QString error = QStringLiteral("untouched");
    QCOMPARE(fixture.parse(manifestPayload(QStringLiteral("1.4.0"), standardBaseUrl, files), error),
        accepted);
    QCOMPARE(error, accepted ? QStringLiteral("untouched") : countRefused);
    // The version is stored before the files are counted.
    QCOMPARE(fixture.version(), QStringLiteral("1.4.0"));

    const QList<UpdaterService::ManifestFile> &stored
        = UpdaterServiceTestAccess::manifestFiles(*fixture.service);
    if (!accepted) {
        QVERIFY(stored.isEmpty());
        return;
    }
    QCOMPARE(stored.size(), count);
    for (int i : {0, count / 2, count - 1}) {
        QCOMPARE(stored.at(i).path, files.at(i).path);
        QCOMPARE(stored.at(i).size, files.at(i).size);
        QCOMPARE(stored.at(i).sha256, files.at(i).sha256);
    }
}

void tst_Manifest::entries_data()
{
    QTest::addColumn<QJsonArray>("files");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QJsonArray>("kept"); // the stored records afterwards

    const QString a = QStringLiteral("a.txt");
    const QString b = QStringLiteral("data/b.txt");
    const QJsonValue omitted(QJsonValue::Undefined);

    QTest::newRow("two files") << QJsonArray {entry(a), entry(b, 7, digestB)} << QString()
                               << QJsonArray {record(a), record(b, 7, digestB)};

    QTest::newRow("entry a string") << QJsonArray {a} << invalidEntry << QJsonArray();
    QTest::newRow("entry a number") << QJsonArray {5} << invalidEntry << QJsonArray();
    QTest::newRow("entry an array") << QJsonArray {QJsonArray {a}} << invalidEntry << QJsonArray();
    QTest::newRow("entry null") << QJsonArray {QJsonValue()} << invalidEntry << QJsonArray();

    QTest::newRow("path missing") << QJsonArray {QJsonObject {
        {QStringLiteral("size"), 1}, {QStringLiteral("sha256"), digestA}}}
                                  << unsafePath << QJsonArray();
    QTest::newRow("path a number") << QJsonArray {QJsonObject {{QStringLiteral("path"), 5},
        {QStringLiteral("size"), 1}, {QStringLiteral("sha256"), digestA}}}
                                   << unsafePath << QJsonArray();
    QTest::newRow("unsafe path") << QJsonArray {entry(QStringLiteral("../a"))} << unsafePath
                                 << QJsonArray();
    QTest::newRow("launcher path")
        << QJsonArray {entry(QStringLiteral("Plugins/x.dll"))} << launcherFiles << QJsonArray();
    QTest::newRow("path escaping the client directory")
        << QJsonArray {entry(QStringLiteral("."))} << escapesClient << QJsonArray();
    QTest::newRow("path checked before size and digest")
        << QJsonArray {entry(QStringLiteral("a//b"), -1, QStringLiteral("x"))} << unsafePath
        << QJsonArray();
#ifdef Q_OS_WIN
    QTest::newRow("backslashes kept in the record")
        << QJsonArray {entry(QStringLiteral("Data\\Textures\\a.dds"))} << QString()
        << QJsonArray {record(QStringLiteral("Data\\Textures\\a.dds"))};
#endif

    QTest::newRow("size -1") << QJsonArray {entry(a, -1)} << invalidFile << QJsonArray();
    QTest::newRow("size 21474836481")
        << QJsonArray {entry(a, qint64(21474836481))} << invalidFile << QJsonArray();
    QTest::newRow("size 21474836480") << QJsonArray {entry(a, qint64(21474836480))} << QString()
                                      << QJsonArray {record(a, qint64(21474836480))};
    QTest::newRow("size 0") << QJsonArray {entry(a, 0)} << QString() << QJsonArray {record(a, 0)};
    QTest::newRow("size missing") << QJsonArray {entry(a, omitted)} << QString()
                                  << QJsonArray {record(a, 0)};
    QTest::newRow("size as a decimal string") << QJsonArray {entry(a, QStringLiteral("1234"))}
                                              << QString() << QJsonArray {record(a, 1234)};
    QTest::newRow("size as a string over 20 GiB")
        << QJsonArray {entry(a, QStringLiteral("21474836481"))} << invalidFile << QJsonArray();
    QTest::newRow("size as a negative string")
        << QJsonArray {entry(a, QStringLiteral("-1"))} << invalidFile << QJsonArray();

    QTest::newRow("sha256 in capitals")
        << QJsonArray {entry(a, 1, digestA.toUpper())} << QString() << QJsonArray {record(a)};
    QTest::newRow("sha256 of 63 digits")
        << QJsonArray {entry(a, 1, digestA.left(63))} << invalidFile << QJsonArray();
    QTest::newRow("sha256 of 65 digits")
        << QJsonArray {entry(a, 1, digestA + u'0')} << invalidFile << QJsonArray();
    QTest::newRow("sha256 with a g")
        << QJsonArray {entry(a, 1, QString(digestA).replace(0, 1, u'g'))} << invalidFile
        << QJsonArray();
    QTest::newRow("sha256 missing")
        << QJsonArray {entry(a, 1, omitted)} << invalidFile << QJsonArray();
    QTest::newRow("sha256 with a final newline")
        << QJsonArray {entry(a, 1, digestA + u'\n')} << invalidFile << QJsonArray();

    QTest::newRow("duplicate path") << QJsonArray {entry(a), entry(b), entry(a, 2, digestB)}
                                    << invalidFile << QJsonArray {record(a), record(b)};
    QTest::newRow("a file and its backup name")
        << QJsonArray {entry(a), entry(QStringLiteral("a.txt.launcher-backup"))} << launcherFiles
        << QJsonArray {record(a)};
    QTest::newRow("the launcher's state file")
        << QJsonArray {entry(a), entry(QStringLiteral(".zarvenor-launcher-state.json"))}
        << launcherFiles << QJsonArray {record(a)};
    QTest::newRow("a name and the same name with a final dot")
        << QJsonArray {entry(a), entry(a + u'.')} << unsafePath << QJsonArray {record(a)};
    QTest::newRow("a name and the same name cut at a NUL")
        << QJsonArray {entry(QStringLiteral("cliente.exe")),
               entry(QStringLiteral("cliente.exe").append(QChar(0)))}
        << unsafePath << QJsonArray {record(QStringLiteral("cliente.exe"))};
    QTest::newRow("a device name")
        << QJsonArray {entry(QStringLiteral("data/nul"))} << unsafePath << QJsonArray();
    QTest::newRow("a short name at the top")
        << QJsonArray {entry(QStringLiteral("ZARVEN~1.EXE"))} << unsafePath << QJsonArray();
    QTest::newRow("paths differing in case")
        << QJsonArray {entry(QStringLiteral("Data/A.txt")), entry(QStringLiteral("data/a.txt"))}
        << QString()
        << QJsonArray {record(QStringLiteral("Data/A.txt")), record(QStringLiteral("data/a.txt"))};

    QTest::newRow("records before a failing entry remain") << QJsonArray {entry(a), entry(b),
        entry(QStringLiteral("c.txt"), -1)} << invalidFile << QJsonArray {record(a), record(b)};
    QTest::newRow("first failing entry decides")
        << QJsonArray {entry(a), QStringLiteral("x"), entry(QStringLiteral("/b"))} << invalidEntry
        << QJsonArray {record(a)};
    QTest::newRow("later entries are not examined") << QJsonArray {entry(QStringLiteral("/b")),
        QStringLiteral("x")} << unsafePath << QJsonArray();
}

void tst_Manifest::entries()
{
    QFETCH(QJsonArray, files);
    QFETCH(QString, message);
    QFETCH(QJsonArray, kept);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QString error = QStringLiteral("untouched");
    const bool accepted = fixture.parse(standardPayload(filesMember(files)), error);
    QCOMPARE(error, message.isEmpty() ? QStringLiteral("untouched") : message);
    QCOMPARE(accepted, message.isEmpty());
    QCOMPARE(fixture.records(), kept);
}

// One element as the JSON parser delivers it (integers and doubles stored apart): the size
// as Qt's variant conversion gives it, whole or rounded, and pinned to the lowest 64-bit value
// when out of range; the digest as Latin-1 with only ASCII letters lower-cased.
void tst_Manifest::entryMembersFromJsonText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("sha256");

    const QByteArray digest = digestA.toLatin1();
    const auto sized
        = [](const char *size) { return QByteArray("{\"path\":\"a\",\"size\":") + size + "}"; };
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    QTest::newRow("integer") << sized("4096") << qint64(4096) << QByteArray();
    QTest::newRow("largest integer")
        << sized("9223372036854775807") << std::numeric_limits<qint64>::max() << QByteArray();
    QTest::newRow("lowest integer") << sized("-9223372036854775808") << lowest << QByteArray();
    QTest::newRow("integer beyond 64 bits")
        << sized("9223372036854775808") << lowest << QByteArray();
    QTest::newRow("whole double") << sized("4096.0") << qint64(4096) << QByteArray();
    QTest::newRow("exponent") << sized("1e3") << qint64(1000) << QByteArray();
    QTest::newRow("fraction rounds") << sized("2.5") << qint64(3) << QByteArray();
    QTest::newRow("fraction over 20 GiB")
        << sized("21474836480.5") << qint64(21474836481) << QByteArray();
    QTest::newRow("huge double") << sized("1e300") << lowest << QByteArray();
    QTest::newRow("true") << sized("true") << qint64(1) << QByteArray();
    QTest::newRow("null") << sized("null") << qint64(0) << QByteArray();
    QTest::newRow("digit string") << sized("\"12\"") << qint64(12) << QByteArray();
    QTest::newRow("fraction string") << sized("\"12.5\"") << qint64(0) << QByteArray();
    QTest::newRow("array") << sized("[7]") << qint64(0) << QByteArray();
    QTest::newRow("digest in capitals")
        << "{\"path\":\"a\",\"sha256\":\"" + digestA.toUpper().toLatin1() + "\"}" << qint64(0)
        << digest;
    QTest::newRow("digest with Latin-1 and other letters")
        << QByteArray("{\"path\":\"a\",\"sha256\":\"AbC\u00c9\u0100\"}") << qint64(0)
        << QByteArray("abc\xc9?");
    QTest::newRow("digest as a number")
        << QByteArray("{\"path\":\"a\",\"sha256\":12}") << qint64(0) << QByteArray();
}

void tst_Manifest::entryMembersFromJsonText()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, size);
    QFETCH(QByteArray, sha256);

    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(document.isObject());
    Protocol::ManifestFile file;
    QVERIFY(Protocol::readManifestEntry(QJsonValue(document.object()), file));
    QCOMPARE(file.path, QStringLiteral("a"));
    QCOMPARE(file.size, size);
    QCOMPARE(file.sha256, sha256);
}

void tst_Manifest::envelopeFailureChangesNothing()
{
    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    const QByteArray payload = standardPayload();
    EnvelopeOptions options;
    options.signedBytes = payload + ' ';

    QString error;
    QVERIFY(!UpdaterServiceTestAccess::parseManifest(
        *fixture.service, makeEnvelope(payload, options), error));
    QCOMPARE(error, signatureInvalid);
    QVERIFY(fixture.downloadBaseUrl().isEmpty());
    QVERIFY(fixture.version().isEmpty());
    QVERIFY(fixture.records().isEmpty());
}

void tst_Manifest::recordsAreAppended()
{
    // The list is emptied by the start of a check, not by the parse.
    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    UpdaterServiceTestAccess::manifestFiles(*fixture.service)
        .append({QStringLiteral("earlier.txt"), 3, digestB.toLatin1()});

    QString error;
    QVERIFY(fixture.parse(standardPayload(), error));
    QCOMPARE(fixture.records(),
        (QJsonArray {record(QStringLiteral("earlier.txt"), 3, digestB),
            record(QStringLiteral("cliente.exe"))}));
}

QTEST_GUILESS_MAIN(tst_Manifest)
#include "tst_manifest.moc"
