// zarvenor-publish, run as the real executable: what it writes is accepted by the launcher's
// own parsers, and a folder the launcher would refuse writes nothing.

#include "envelope.h"
#include "envelopesigner.h"
#include "testconfig.h"
#include "testfiles.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Access = UpdaterServiceTestAccess;
using ManifestFile = UpdaterService::ManifestFile;

namespace {
const QString siteHost = QStringLiteral("127.0.0.1:48600");
// The download base URL of `version`: its own folder below the files.
QString baseUrlOf(const QString &version)
{
    return QStringLiteral("https://127.0.0.1:48600/update/cliente/%1/").arg(version);
}
const QString publicKeyId = QStringLiteral("zarvenor-launcher-2026-01");

struct Run
{
    int exitCode = -1;
    QByteArray errorOutput;
};

Run publish(const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZARVENOR_PUBLISH_EXE), arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.errorOutput = process.readAllStandardError();
    return run;
}

// A development release (the key the tests' launcher holds) for the test site host.
QStringList standardArguments(const QString &client, const QString &out,
    const QString &version = QStringLiteral("1.2.3"), QString url = QString())
{
    if (url.isEmpty())
        url = baseUrlOf(version);
    return {QStringLiteral("--client-dir"), client, QStringLiteral("--client-version"), version,
        QStringLiteral("--base-url"), url, QStringLiteral("--private-key"),
        QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY), QStringLiteral("--public-key"),
        QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY), QStringLiteral("--site-host"), siteHost,
        QStringLiteral("--development"), QStringLiteral("--out"), out};
}

QByteArray payloadOf(const QByteArray &envelope)
{
    const QJsonObject object = QJsonDocument::fromJson(envelope).object();
    return QByteArray::fromBase64(
        object.value(QLatin1String("signedPayload")).toString().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
}

// The publisher's refusal of `path` (as printed) by the launcher's own path rules: the rule's
// English detail and its name.
QByteArray launcherRefuses(const char *path, const char *detail, const char *rule)
{
    return "refused \"" + QByteArray(path) + "\": " + detail
        + "; the launcher refuses such a path (rule " + rule + ")";
}

using FileMap = QMap<QString, QByteArray>; // path -> content
} // namespace

Q_DECLARE_METATYPE(FileMap)

class tst_Publish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void acceptedByTheLauncher_data();
    void acceptedByTheLauncher();
    void envelopeForm();
    void refusedFolderWritesNothing_data();
    void refusedFolderWritesNothing();
    void refusalKeepsTheEarlierRelease();
    void fileOver20GiB();
    void moreThan100000Files();
    void generatedKeySigns_data();
    void generatedKeySigns();
    void refusedOptions_data();
    void refusedOptions();
    void unreadableEntryRefused_data();
    void unreadableEntryRefused();

private:
    // Key pairs made once by --generate-key: "plain" and "locked" (encrypted with
    // `passphrase`), as <keys>/<name>-private.pem and -public.pem.
    QTemporaryDir keys;
    QString keyPath(const QString &name, const char *half) const
    {
        return keys.filePath(name + QLatin1Char('-') + QLatin1String(half) + ".pem"_L1);
    }
    const QByteArray passphrase = "correct horse battery";

    // A fresh temporary folder for each case, with the paths of the client folder and the
    // output folder of a run in it (neither made yet).
    std::unique_ptr<QTemporaryDir> temp;
    QString client;
    QString out;
};

void tst_Publish::initTestCase()
{
    setTestSiteHost(siteHost);
    QVERIFY2(QFileInfo(QStringLiteral(ZARVENOR_PUBLISH_EXE)).isExecutable(), ZARVENOR_PUBLISH_EXE);

    QVERIFY(keys.isValid());
    const QString passphraseFile = keys.filePath(QStringLiteral("passphrase"));
    QVERIFY(writeFile(passphraseFile, passphrase + '\n'));
    Run run = publish({QStringLiteral("--generate-key"), keys.filePath(QStringLiteral("plain"))});
    QVERIFY2(run.exitCode == 0, run.errorOutput.constData());
    run = publish({QStringLiteral("--generate-key"), keys.filePath(QStringLiteral("locked")),
        QStringLiteral("--passphrase-file"), passphraseFile});
    QVERIFY2(run.exitCode == 0, run.errorOutput.constData());
    // An existing pair is never overwritten.
    const QByteArray before = readFile(keyPath(QStringLiteral("plain"), "private"));
    run = publish({QStringLiteral("--generate-key"), keys.filePath(QStringLiteral("plain"))});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(readFile(keyPath(QStringLiteral("plain"), "private")), before);
}

void tst_Publish::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    client = temp->filePath(QStringLiteral("client"));
    out = temp->filePath(QStringLiteral("out"));
}

void tst_Publish::cleanup()
{
    temp.reset();
}

void tst_Publish::acceptedByTheLauncher_data()
{
    QTest::addColumn<FileMap>("files");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");

    const FileMap client {{QStringLiteral("cliente.exe"), "MZ client"},
        {QStringLiteral("data/textures/a.dds"), QByteArray(70000, 'a')},
        {QStringLiteral("modules/core.bin"), "core"}, {QStringLiteral("mods/readme.txt"), "mods"}};
    QTest::newRow("a small client")
        << client << QStringLiteral("1.2.3") << baseUrlOf(QStringLiteral("1.2.3"));
    QTest::newRow("version with a suffix, base URL with folders above the version")
        << client << QStringLiteral("1.2.3-beta.1")
        << QStringLiteral("https://127.0.0.1:48600/update/cliente/beta/1.2.3-beta.1/");
    QTest::newRow("base URL without the port")
        << client << QStringLiteral("2.0+build5")
        << QStringLiteral("https://127.0.0.1/update/cliente/2.0+build5/");

    FileMap names {{QStringLiteral("empty.bin"), QByteArray()},
        {QStringLiteral("with blank and %25.txt"), "percent"},
        {QStringLiteral("ação/çedilha.txt"), "utf-8"}, {QStringLiteral("..a"), "dots"},
        {QStringLiteral("a..b"), "dots"}, {QStringLiteral(".hidden"), "hidden"},
        {QStringLiteral("sub/zarvenorlauncher.exe"), "deeper"},
        {QStringLiteral("data/plugins/x.dll"), "deeper"},
        {QStringLiteral("plugins"), "a file, no slash"}, {QStringLiteral("B"), "capital"},
        {QStringLiteral("Z/x"), "capital folder"}, {QStringLiteral("a"), "small"}};
    QTest::newRow("names the launcher accepts, in byte order")
        << names << QStringLiteral("1.0") << baseUrlOf(QStringLiteral("1.0"));

    FileMap many;
    QRandomGenerator random(7);
    for (int i = 0; i < 300; ++i) {
        QByteArray content(int(random.bounded(5000)), Qt::Uninitialized);
        for (char &c : content)
            c = char(random.bounded(256));
        many.insert(QStringLiteral("data/%1/file%2.bin").arg(i % 7).arg(i), content);
    }
    QByteArray large(9 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (char &c : large)
        c = char(random.bounded(256));
    many.insert(QStringLiteral("data/large.bin"), large);
    QTest::newRow("hundreds of files and one over 8 MiB")
        << many << QStringLiteral("3.1.4.1") << baseUrlOf(QStringLiteral("3.1.4.1"));
}

void tst_Publish::acceptedByTheLauncher()
{
    QFETCH(FileMap, files);
    QFETCH(QString, version);
    QFETCH(QString, url);

    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeFile(client + QLatin1Char('/') + it.key(), it.value()));

    const Run run = publish(standardArguments(client, out, version, url));
    QVERIFY2(run.exitCode == 0, run.errorOutput.constData());
    QVERIFY2(run.errorOutput.contains(
                 QStringLiteral("hashed %1 of %1 files").arg(files.size()).toUtf8()),
        run.errorOutput.constData());

    QList<ManifestFile> expected;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        expected.append(manifestFile(it.key(), it.value()));
    std::sort(expected.begin(), expected.end(), [](const ManifestFile &a, const ManifestFile &b) {
        return a.path.toUtf8() < b.path.toUtf8();
    });

    UpdaterService service;
    Access::setClientDirectory(
        service, QDir::cleanPath(temp->filePath(QStringLiteral("installed"))));
    QString error;
    QVERIFY2(Access::parseManifest(service, readFile(out + QLatin1String("/manifest.json")), error),
        qPrintable(error));
    QCOMPARE(Access::manifestClientVersion(service), version);
    QCOMPARE(Access::downloadBaseUrl(service), QUrl(url));
    const QList<ManifestFile> listed = Access::manifestFiles(service);
    QCOMPARE(listed.size(), expected.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        QCOMPARE(listed.at(i).path, expected.at(i).path);
        QCOMPARE(listed.at(i).size, expected.at(i).size);
        QCOMPARE(listed.at(i).sha256, expected.at(i).sha256);
    }

    UpdaterService answerService;
    QVERIFY2(Access::parseVersionAnswer(
                 answerService, readFile(out + QLatin1String("/version.json")), error),
        qPrintable(error));
    QCOMPARE(Access::manifestClientVersion(answerService), version);
}

void tst_Publish::envelopeForm()
{
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ"));
    const Run run = publish(standardArguments(client, out));
    QVERIFY2(run.exitCode == 0, run.errorOutput.constData());

    const QByteArray versionEnvelope = readFile(out + QLatin1String("/version.json"));
    const QByteArray manifestEnvelope = readFile(out + QLatin1String("/manifest.json"));
    for (const QByteArray &envelope : {versionEnvelope, manifestEnvelope}) {
        const QJsonObject object = QJsonDocument::fromJson(envelope).object();
        QCOMPARE(object.keys(),
            QStringList({QStringLiteral("apiVersion"), QStringLiteral("publicKeyId"),
                QStringLiteral("signature"), QStringLiteral("signatureAlgorithm"),
                QStringLiteral("signedPayload")}));
        QCOMPARE(object.value(QLatin1String("apiVersion")), QJsonValue(2));
        QCOMPARE(object.value(QLatin1String("signatureAlgorithm")).toString(),
            QStringLiteral("RSA-SHA256"));
        QCOMPARE(object.value(QLatin1String("publicKeyId")).toString(), publicKeyId);
        QCOMPARE(
            QByteArray::fromBase64(object.value(QLatin1String("signature")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors)
                .size(),
            384);
        QCOMPARE(envelope, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    const QByteArray versionPayload
        = "{\"apiVersion\":2,\"clientVersion\":\"1.2.3\",\"responseType\":\"version\"}";
    QCOMPARE(payloadOf(versionEnvelope), versionPayload);
    const QByteArray manifestPayload
        = "{\"apiVersion\":2,\"baseUrl\":\"https://127.0.0.1:48600/update/cliente/1.2.3/\","
          "\"clientVersion\":\"1.2.3\",\"files\":[{\"path\":\"cliente.exe\",\"sha256\":\""
        + QCryptographicHash::hash("MZ", QCryptographicHash::Sha256).toHex()
        + "\",\"size\":2}],\"hashAlgorithm\":\"SHA-256\",\"keepUnknownFiles\":true,"
          "\"responseType\":\"manifest\"}";
    QCOMPARE(payloadOf(manifestEnvelope), manifestPayload);
}

void tst_Publish::refusedFolderWritesNothing_data()
{
    QTest::addColumn<QStringList>("paths"); // files to create in the client folder
    QTest::addColumn<QStringList>("changes"); // option, value pairs replacing the standard ones
    QTest::addColumn<QByteArray>("named"); // what the refusal must name

    const QStringList good {QStringLiteral("cliente.exe")};
    const char *const backupSuffix
        = "it ends with \".launcher-backup\", the suffix of the launcher's backup files";
    QTest::newRow("colon in a name") << (good + QStringList {QStringLiteral("data/a:b")})
                                     << QStringList() << QByteArray("\"data/a:b\"");
    QTest::newRow("backslash in a name") << (good + QStringList {QStringLiteral("data\\a.dds")})
                                         << QStringList() << QByteArray("\"data\\a.dds\"");
    QTest::newRow("launcher executable") << QStringList {QStringLiteral("ZarvenorLauncher.exe")}
                                         << QStringList() << QByteArray("\"ZarvenorLauncher.exe\"");
#ifndef Q_OS_WIN
    QTest::newRow("launcher executable of this platform")
        << (good + QStringList {QStringLiteral("ZarvenorLauncher")}) << QStringList()
        << launcherRefuses("ZarvenorLauncher", "it names the launcher's executable",
               "path.launcher-executable");
#endif
    QTest::newRow("plug-in folder") << QStringList {QStringLiteral("plugins/x.dll")}
                                    << QStringList() << QByteArray("\"plugins/x.dll\"");
    QTest::newRow("translation folder in capitals")
        << QStringList {QStringLiteral("Translations/pt.qm")} << QStringList()
        << QByteArray("\"Translations/pt.qm\"");
    QTest::newRow("source-tree marker at the top")
        << (good + QStringList {QStringLiteral("CMakeLists.txt")}) << QStringList()
        << QByteArray("\"CMakeLists.txt\"");
    QTest::newRow("git folder at the top") << (good + QStringList {QStringLiteral(".git/HEAD")})
                                           << QStringList() << QByteArray("\".git/HEAD\"");
    QTest::newRow("launcher state file")
        << (good + QStringList {QStringLiteral(".zarvenor-launcher-state.json")}) << QStringList()
        << launcherRefuses(".zarvenor-launcher-state.json", "it names the launcher's state file",
               "path.state-file");
    QTest::newRow("backup file name")
        << (good + QStringList {QStringLiteral("a.bin.launcher-backup")}) << QStringList()
        << launcherRefuses("a.bin.launcher-backup", backupSuffix, "path.backup-file");
    QTest::newRow("backup file name in capitals deeper down")
        << (good + QStringList {QStringLiteral("data/a.bin.Launcher-Backup")}) << QStringList()
        << launcherRefuses("data/a.bin.Launcher-Backup", backupSuffix, "path.backup-file");
    QTest::newRow("names Windows sees as one")
        << QStringList {QStringLiteral("Data/a.bin"), QStringLiteral("data/A.bin")} << QStringList()
        << QByteArray(".bin\": Windows sees it as the same file");
    QTest::newRow("Windows device name")
        << (good + QStringList {QStringLiteral("data/aux.txt")}) << QStringList()
        << launcherRefuses("data/aux.txt",
               "its segment \"aux.txt\" is a name that Windows opens as a device",
               "path.device-name");
    QTest::newRow("Windows device name without an extension")
        << (good + QStringList {QStringLiteral("CON")}) << QStringList()
        << launcherRefuses("CON", "its segment \"CON\" is a name that Windows opens as a device",
               "path.device-name");
    QTest::newRow("final dot")
        << (good + QStringList {QStringLiteral("cliente.exe.")}) << QStringList()
        << launcherRefuses("cliente.exe.",
               "its segment \"cliente.exe.\" ends with a dot or blank, which Windows drops, so "
               "it names another file",
               "path.final-dot-or-blank");
    QTest::newRow("folder of dots alone")
        << (good + QStringList {QStringLiteral(".../a.bin")}) << QStringList()
        << QByteArray("\"...\" is a name of dots alone");
    QTest::newRow("final blank in a folder name")
        << (good + QStringList {QStringLiteral("data /a.bin")}) << QStringList()
        << launcherRefuses("data /a.bin",
               "its segment \"data \" ends with a dot or blank, which Windows drops, so it "
               "names another file",
               "path.final-dot-or-blank");
    QTest::newRow("short name at the top")
        << (good + QStringList {QStringLiteral("ZARVEN~1.EXE")}) << QStringList()
        << launcherRefuses("ZARVEN~1.EXE",
               "its first segment \"ZARVEN~1.EXE\" has the form of an 8.3 short name, which "
               "Windows may open as one of the launcher's files",
               "path.short-name");
    QTest::newRow("control character, shown escaped")
        << (good + QStringList {QStringLiteral("data/a\001b.bin")}) << QStringList()
        << launcherRefuses("data/a\\u0001b.bin", "it holds the control character U+0001 at index 6",
               "path.control-character");
    QTest::newRow("DEL character, shown escaped")
        << (good + QStringList {QStringLiteral("a\x7f")}) << QStringList()
        << launcherRefuses("a\\u007f", "it holds the control character U+007f at index 1",
               "path.control-character");
    QTest::newRow("no file at all")
        << QStringList() << QStringList() << QByteArray("holds no file");
    QTest::newRow("version with one component")
        << good << QStringList {QStringLiteral("--client-version"), QStringLiteral("1")}
        << QByteArray("version \"1\"");
    QTest::newRow("version beginning with a letter")
        << good << QStringList {QStringLiteral("--client-version"), QStringLiteral("v1.2")}
        << QByteArray("version \"v1.2\"");
    QTest::newRow("version with five components")
        << good << QStringList {QStringLiteral("--client-version"), QStringLiteral("1.2.3.4.5")}
        << QByteArray("version \"1.2.3.4.5\"");
    QTest::newRow("base URL over http")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("http://127.0.0.1:48600/update/cliente/1.2.3/")}
        << QByteArray("\"http://127.0.0.1:48600/update/cliente/1.2.3/\"");
    QTest::newRow("base URL on another host")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("https://cdn.example/update/cliente/1.2.3/")}
        << QByteArray("\"https://cdn.example/update/cliente/1.2.3/\"");
    QTest::newRow("base URL of another version")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("https://127.0.0.1:48600/update/cliente/1.2.4/")}
        << QByteArray("its last folder \"1.2.4\" is not the client version 1.2.3");
    QTest::newRow("base URL without a version folder")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("https://127.0.0.1:48600/update/cliente/")}
        << QByteArray("its last folder \"cliente\" is not the client version 1.2.3");
    QTest::newRow("base URL without the final slash of the prefix")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("https://127.0.0.1:48600/update/cliente")}
        << QByteArray("\"https://127.0.0.1:48600/update/cliente\"");
    QTest::newRow("base URL whose last segment would be dropped")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("https://127.0.0.1:48600/update/cliente/1.2.3")}
        << QByteArray("must end with '/'");
    QTest::newRow("private key of another pair")
        << good
        << QStringList {QStringLiteral("--private-key"),
               QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-key.pem")}
        << QByteArray("--public-key");
    QTest::newRow("public key given as the private key")
        << good
        << QStringList {QStringLiteral("--private-key"), QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY)}
        << QByteArray("private key");
    QTest::newRow("output inside the client folder")
        << good << QStringList {QStringLiteral("--out"), QStringLiteral("<client>/release")}
        << QByteArray("inside the client folder");
}

void tst_Publish::refusedFolderWritesNothing()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, named);

    QVERIFY(QDir().mkpath(client));
    for (const QString &path : std::as_const(paths))
        QVERIFY(writeFile(client + QLatin1Char('/') + path, "content"));

    QStringList arguments = standardArguments(client, out);
    for (qsizetype i = 0; i + 1 < changes.size(); i += 2) {
        const QString value = QString(changes.at(i + 1)).replace(QLatin1String("<client>"), client);
        arguments[arguments.indexOf(changes.at(i)) + 1] = value;
        if (changes.at(i) == QLatin1String("--out"))
            out = value;
    }

    const QStringList before = treeOf(client);
    const Run run = publish(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errorOutput.contains(named), run.errorOutput.constData());
    QVERIFY2(run.errorOutput.contains("nothing was written"), run.errorOutput.constData());
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(treeOf(client), before);
}

void tst_Publish::refusalKeepsTheEarlierRelease()
{
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ"));
    Run run = publish(standardArguments(client, out));
    QVERIFY2(run.exitCode == 0, run.errorOutput.constData());
    const QByteArray manifest = readFile(out + QLatin1String("/manifest.json"));
    const QByteArray version = readFile(out + QLatin1String("/version.json"));

    QVERIFY(writeFile(client + QLatin1String("/plugins/qwindows.dll"), "dll"));
    run = publish(standardArguments(client, out, QStringLiteral("1.2.4")));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errorOutput.contains("\"plugins/qwindows.dll\""), run.errorOutput.constData());
    QCOMPARE(readFile(out + QLatin1String("/manifest.json")), manifest);
    QCOMPARE(readFile(out + QLatin1String("/version.json")), version);
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("manifest.json"), QStringLiteral("version.json")}));
}

void tst_Publish::fileOver20GiB()
{
    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ"));
    QFile sparse(client + QLatin1String("/data/huge.pak"));
    QVERIFY(QDir().mkpath(client + QLatin1String("/data")));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    if (!sparse.resize(Q_INT64_C(21474836481)))
        QSKIP("this file system cannot hold a sparse file of 20 GiB + 1 byte");
    sparse.close();

    const Run run = publish(standardArguments(client, out));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errorOutput.contains("\"data/huge.pak\": 21474836481 bytes"),
        run.errorOutput.constData());
    QVERIFY(!QFileInfo::exists(out));
}

void tst_Publish::moreThan100000Files()
{
    for (int folder = 0; folder < 101; ++folder) {
        const QString dir = client + QStringLiteral("/data/%1").arg(folder);
        QVERIFY(QDir().mkpath(dir));
        for (int i = 0; i < 1000 && folder * 1000 + i <= 100000; ++i) {
            QFile file(dir + QStringLiteral("/%1").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    const Run run = publish(standardArguments(client, out));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errorOutput.contains("more than 100000 files"), run.errorOutput.constData());
    QVERIFY(!QFileInfo::exists(out));
}

void tst_Publish::generatedKeySigns_data()
{
    QTest::addColumn<QString>("pair");
    QTest::addColumn<QStringList>("passphraseArguments");
    QTest::addColumn<QByteArray>("privateHeader");

    QTest::newRow("unencrypted") << QStringLiteral("plain") << QStringList()
                                 << QByteArray("-----BEGIN PRIVATE KEY-----");
    QTest::newRow("encrypted, passphrase from a file")
        << QStringLiteral("locked")
        << QStringList {QStringLiteral("--passphrase-file"), QStringLiteral("<keys>/passphrase")}
        << QByteArray("-----BEGIN ENCRYPTED PRIVATE KEY-----");
    QTest::newRow("encrypted, passphrase from the environment")
        << QStringLiteral("locked")
        << QStringList {QStringLiteral("--passphrase-env"), QStringLiteral("PUBLISH_PASSPHRASE")}
        << QByteArray("-----BEGIN ENCRYPTED PRIVATE KEY-----");
}

// A pair made by --generate-key signs a release for players: the private key is for its owner
// alone, the public key is the launcher's form, and the signatures verify with it.
void tst_Publish::generatedKeySigns()
{
    QFETCH(QString, pair);
    QFETCH(QStringList, passphraseArguments);
    QFETCH(QByteArray, privateHeader);

    const QString privateKey = keyPath(pair, "private");
    const QString publicKey = keyPath(pair, "public");
    QCOMPARE(QFileInfo(privateKey).permissions() & 0x7777,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY(readFile(privateKey).startsWith(privateHeader));
    // SubjectPublicKeyInfo of an RSA-3072 key in PEM: 625 bytes in 11 lines.
    const QByteArray publicPem = readFile(publicKey);
    QVERIFY(publicPem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
    QCOMPARE(publicPem.size(), 625);
    QCOMPARE(publicPem.count('\n'), 11);

    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ"));
    QStringList arguments = standardArguments(client, out);
    arguments.removeAll(QStringLiteral("--development"));
    arguments[arguments.indexOf(QStringLiteral("--private-key")) + 1] = privateKey;
    arguments[arguments.indexOf(QStringLiteral("--public-key")) + 1] = publicKey;
    arguments += passphraseArguments.replaceInStrings(QStringLiteral("<keys>"), keys.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PUBLISH_PASSPHRASE"), QString::fromUtf8(passphrase));
    const Run run = publish(arguments, environment);
    QVERIFY2(run.exitCode == 0, run.errorOutput.constData());

    for (const char *name : {"manifest.json", "version.json"}) {
        QJsonObject payload;
        Protocol::EnvelopeRefusal refusal;
        QVERIFY2(Protocol::verifyEnvelope(readFile(out + QLatin1Char('/') + QLatin1String(name)),
                     publicKey, payload, refusal),
            qPrintable(refusal.detail));
        QCOMPARE(payload.value(QLatin1String("clientVersion")).toString(), QStringLiteral("1.2.3"));
    }
}

void tst_Publish::refusedOptions_data()
{
    QTest::addColumn<QStringList>("removed"); // options left out of the standard ones
    QTest::addColumn<QStringList>("changes"); // option, value pairs replacing or adding
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("named");

    const QStringList development {QStringLiteral("--development")};
    QTest::newRow("no site host for players")
        << (development + QStringList {QStringLiteral("--site-host")}) << QStringList() << 2
        << QByteArray("--site-host is required");
    QTest::newRow("no public key for players")
        << (development + QStringList {QStringLiteral("--public-key")}) << QStringList() << 2
        << QByteArray("--public-key is required");
    QTest::newRow("the development key for players")
        << development << QStringList() << 1 << QByteArray("it is the development key");
    QTest::newRow("a key of another pair than the launchers'")
        << development
        << QStringList {QStringLiteral("--private-key"), QStringLiteral("<keys>/plain-private.pem")}
        << 1 << QByteArray("do not verify with --public-key");
    QTest::newRow("encrypted key without its passphrase")
        << QStringList()
        << QStringList {QStringLiteral("--private-key"),
               QStringLiteral("<keys>/locked-private.pem")}
        << 1 << QByteArray("the private key is encrypted");
    QTest::newRow("encrypted key, wrong passphrase")
        << QStringList()
        << QStringList {QStringLiteral("--private-key"),
               QStringLiteral("<keys>/locked-private.pem"), QStringLiteral("--passphrase-env"),
               QStringLiteral("PUBLISH_WRONG")}
        << 1 << QByteArray("cannot be decrypted with the passphrase");
    QTest::newRow("passphrase variable not set")
        << QStringList()
        << QStringList {QStringLiteral("--private-key"),
               QStringLiteral("<keys>/locked-private.pem"), QStringLiteral("--passphrase-env"),
               QStringLiteral("PUBLISH_UNSET")}
        << 2 << QByteArray("\"PUBLISH_UNSET\" is not set");
}

void tst_Publish::refusedOptions()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, changes);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, named);

    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ"));
    QStringList arguments = standardArguments(client, out);
    for (const QString &option : std::as_const(removed)) {
        const qsizetype at = arguments.indexOf(option);
        arguments.remove(at, option == QLatin1String("--development") ? 1 : 2);
    }
    changes.replaceInStrings(QStringLiteral("<keys>"), keys.path());
    for (qsizetype i = 0; i + 1 < changes.size(); i += 2) {
        const qsizetype at = arguments.indexOf(changes.at(i));
        if (at >= 0)
            arguments[at + 1] = changes.at(i + 1);
        else
            arguments << changes.at(i) << changes.at(i + 1);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PUBLISH_WRONG"), QStringLiteral("not the passphrase"));
    environment.remove(QStringLiteral("PUBLISH_UNSET"));
    const Run run = publish(arguments, environment);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errorOutput.contains(named), run.errorOutput.constData());
    QVERIFY(!QFileInfo::exists(out));
}

void tst_Publish::unreadableEntryRefused_data()
{
    QTest::addColumn<QString>("locked"); // made unreadable after the client is written
    QTest::addColumn<QByteArray>("named");

    QTest::newRow("a folder that cannot be listed") << QStringLiteral(
        "data/sealed") << QByteArray("refused \"data/sealed/\": this user cannot read it");
    QTest::newRow("a file that cannot be read")
        << QStringLiteral("data/sealed/b.pak")
        << QByteArray("refused \"data/sealed/b.pak\": this user cannot read it");
}

// A folder the publisher cannot list would leave its files out of the signed manifest. Root
// reads everything, so as root the publisher runs as "nobody".
void tst_Publish::unreadableEntryRefused()
{
    QFETCH(QString, locked);
    QFETCH(QByteArray, named);

    QVERIFY(writeFile(client + QLatin1String("/cliente.exe"), "MZ"));
    QVERIFY(writeFile(client + QLatin1String("/data/a.pak"), "a"));
    QVERIFY(writeFile(client + QLatin1String("/data/sealed/b.pak"), "b"));
    QVERIFY(QFile::setPermissions(client + QLatin1Char('/') + locked, {}));
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(client + QLatin1Char('/') + locked,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    QStringList arguments = standardArguments(client, out);
    QString program = QStringLiteral(ZARVENOR_PUBLISH_EXE);
    if (::geteuid() == 0) {
        // The temporary folder is the only one on the way that is closed to others.
        QVERIFY(QFile::setPermissions(temp->path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther));
        arguments = QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
            + arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 1,
        output.constData());
    QVERIFY2(output.contains(named), output.constData());
    QVERIFY(!QFileInfo::exists(out));
}

QTEST_GUILESS_MAIN(tst_Publish)
#include "tst_publish.moc"
