// zarvenor-publish, run as the real executable: what it writes is accepted by the launcher's
// own parsers, and a folder the launcher would refuse writes nothing.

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
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using Access = UpdaterServiceTestAccess;
using ManifestFile = UpdaterService::ManifestFile;

namespace {
const QString siteHost = QStringLiteral("127.0.0.1:48600");
const QString baseUrl = QStringLiteral("https://127.0.0.1:48600/update/cliente/");
const QString publicKeyId = QStringLiteral("zarvenor-launcher-2026-01");

struct Run
{
    int exitCode = -1;
    QByteArray errorOutput;
};

Run publish(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZARVENOR_PUBLISH_EXE), arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.errorOutput = process.readAllStandardError();
    return run;
}

QStringList standardArguments(const QString &client, const QString &out,
    const QString &version = QStringLiteral("1.2.3"), const QString &url = baseUrl)
{
    return {QStringLiteral("--client-dir"), client, QStringLiteral("--client-version"), version,
        QStringLiteral("--base-url"), url, QStringLiteral("--private-key"),
        QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY), QStringLiteral("--public-key"),
        QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY), QStringLiteral("--site-host"), siteHost,
        QStringLiteral("--out"), out};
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

private:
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
    QTest::newRow("a small client") << client << QStringLiteral("1.2.3") << baseUrl;
    QTest::newRow("version with a suffix, base URL with a version folder")
        << client << QStringLiteral("1.2.3-beta.1")
        << QStringLiteral("https://127.0.0.1:48600/update/cliente/1.2.3-beta.1/");
    QTest::newRow("base URL without the port")
        << client << QStringLiteral("2.0+build5")
        << QStringLiteral("https://127.0.0.1/update/cliente/");

    FileMap names {{QStringLiteral("empty.bin"), QByteArray()},
        {QStringLiteral("with blank and %25.txt"), "percent"},
        {QStringLiteral("ação/çedilha.txt"), "utf-8"}, {QStringLiteral("..a"), "dots"},
        {QStringLiteral("a..b"), "dots"}, {QStringLiteral(".hidden"), "hidden"},
        {QStringLiteral("sub/zarvenorlauncher.exe"), "deeper"},
        {QStringLiteral("data/plugins/x.dll"), "deeper"},
        {QStringLiteral("plugins"), "a file, no slash"}, {QStringLiteral("B"), "capital"},
        {QStringLiteral("Z/x"), "capital folder"}, {QStringLiteral("a"), "small"}};
    QTest::newRow("names the launcher accepts, in byte order")
        << names << QStringLiteral("1.0") << baseUrl;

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
        << many << QStringLiteral("3.1.4.1") << baseUrl;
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
        = "{\"apiVersion\":2,\"baseUrl\":\"https://127.0.0.1:48600/update/cliente/\","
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
               QStringLiteral("http://127.0.0.1:48600/update/cliente/")}
        << QByteArray("\"http://127.0.0.1:48600/update/cliente/\"");
    QTest::newRow("base URL on another host")
        << good
        << QStringList {QStringLiteral("--base-url"),
               QStringLiteral("https://cdn.example/update/cliente/")}
        << QByteArray("\"https://cdn.example/update/cliente/\"");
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

QTEST_GUILESS_MAIN(tst_Publish)
#include "tst_publish.moc"
