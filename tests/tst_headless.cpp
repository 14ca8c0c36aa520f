// End to end: the real launcher (built for 127.0.0.1:ZARVENOR_TEST_PORT with the test CA and
// the development key) in its headless check mode against the fixture server, and the
// arguments that leave it in window mode.

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int exitTimeoutMs = 30000;

// What the fixture serves and the client directory holds before the launcher runs.
enum class Scenario {
    ValidManifest, // a signed manifest of one file
    TamperedManifest, // signature over other bytes
    UnsafePathManifest, // an entry "../x"
    CurrentInstallation, // state file at the announced version, installation present
    NewVersion, // version 1.5.0 announced, one changed file to download
    SourceTree, // CMakeLists.txt in the client directory; a valid manifest is served
    ServerError, // every API request answered with 500
};
} // namespace

Q_DECLARE_METATYPE(Scenario)

class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headlessCheck_data();
    void headlessCheck();
    void windowMode_data();
    void windowMode();

private:
    // Copies the test launcher into `folder` and returns its path.
    static QString installLauncher(const QString &folder);
    // The test's environment with a private runtime folder for Qt (no warning about it),
    // without a display or a chosen platform.
    QProcessEnvironment launcherEnvironment() const;

    QTemporaryDir runtimeDir; // created 0700, as Qt wants it
};

void tst_Headless::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
    QVERIFY2(
        QFileInfo(QStringLiteral(ZARVENOR_TEST_LAUNCHER)).isExecutable(), ZARVENOR_TEST_LAUNCHER);
}

QProcessEnvironment tst_Headless::launcherEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    // No display and no platform chosen for it: the headless check must choose its own.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    return environment;
}

QString tst_Headless::installLauncher(const QString &folder)
{
    const QString target
        = QDir(folder).filePath(QFileInfo(QStringLiteral(ZARVENOR_TEST_LAUNCHER)).fileName());
    if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(ZARVENOR_TEST_LAUNCHER), target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ReadOwner);
    return target;
}

void tst_Headless::headlessCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>(
        "inLauncherFolder"); // in "launcher" beside the game, else the game folder
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("apiRequests"); // "responseType" of each, in order

    const QStringList api {QStringLiteral("--verify-updater-api")};
    const QStringList fast {QStringLiteral("--verify-fast-update")};
    const QStringList manifestOnly {QStringLiteral("manifest")};
    const QStringList versionOnly {QStringLiteral("version")};

    QTest::newRow("api check, valid signed manifest")
        << api << false << Scenario::ValidManifest << 0 << manifestOnly;
    QTest::newRow("api check, valid signed manifest, from the launcher folder")
        << api << true << Scenario::ValidManifest << 0 << manifestOnly;
    QTest::newRow("api check, tampered manifest")
        << api << false << Scenario::TamperedManifest << 1 << manifestOnly;
    QTest::newRow("api check, unsafe path")
        << api << false << Scenario::UnsafePathManifest << 1 << manifestOnly;
    QTest::newRow("api check, server error")
        << api << false << Scenario::ServerError << 1 << manifestOnly;
    QTest::newRow("api check applies no installation-folder rule")
        << api << false << Scenario::SourceTree << 0 << manifestOnly;
    QTest::newRow("api check among other arguments")
        << QStringList {QStringLiteral("--lang=pt"), QStringLiteral("--verify-updater-api"),
               QStringLiteral("extra")}
        << false << Scenario::ValidManifest << 0 << manifestOnly;

    QTest::newRow("fast update, installation current, from the launcher folder")
        << fast << true << Scenario::CurrentInstallation << 0 << versionOnly;
    QTest::newRow("fast update, installation current")
        << fast << false << Scenario::CurrentInstallation << 0 << versionOnly;
    QTest::newRow("both options run the full check")
        << QStringList {QStringLiteral("--verify-updater-api"),
               QStringLiteral("--verify-fast-update")}
        << true << Scenario::CurrentInstallation << 0 << versionOnly;
    QTest::newRow("fast update, new version with one file to download")
        << fast << true << Scenario::NewVersion << 0
        << QStringList {QStringLiteral("version"), QStringLiteral("manifest")};
    QTest::newRow("fast update, server error")
        << fast << false << Scenario::ServerError << 1 << versionOnly;
    QTest::newRow("fast update refused inside a source tree")
        << fast << false << Scenario::SourceTree << 1 << QStringList();
}

void tst_Headless::headlessCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, inLauncherFolder);
    QFETCH(Scenario, scenario);
    QFETCH(int, exitCode);
    QFETCH(QStringList, apiRequests);

    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT), qPrintable(server.errorString()));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString clientDir = root.path();
    const QString launcher = installLauncher(
        inLauncherFolder ? QDir(clientDir).filePath(QStringLiteral("launcher")) : clientDir);
    QVERIFY(!launcher.isEmpty());

    QDir client(clientDir);
    const QByteArray oldClient = "MZ old client";
    QVERIFY(writeFile(client.filePath(QStringLiteral("cliente.exe")), oldClient));
    for (const char *folder : {"data", "modules", "mods"})
        QVERIFY(client.mkpath(QLatin1String(folder)));

    const QString version = QStringLiteral("1.5.0");
    const QByteArray newClient = "MZ new client";
    const QList<UpdaterService::ManifestFile> files {
        manifestFile(QStringLiteral("cliente.exe"), newClient)};
    const QByteArray manifest = manifestPayload(version, server.clientBaseUrl(version), files);
    QByteArray expectedState; // null: the state file must not exist afterwards

    switch (scenario) {
    case Scenario::ValidManifest:
        server.setApiResponse(
            QStringLiteral("manifest"), FixtureResponse::signedEnvelope(manifest));
        break;
    case Scenario::TamperedManifest: {
        EnvelopeOptions options;
        options.signedBytes
            = manifestPayload(QStringLiteral("1.4.9"), server.clientBaseUrl(version), files);
        server.setApiResponse(
            QStringLiteral("manifest"), FixtureResponse::signedEnvelope(manifest, options));
        break;
    }
    case Scenario::UnsafePathManifest:
        server.setApiResponse(QStringLiteral("manifest"),
            FixtureResponse::signedEnvelope(manifestPayload(version, server.clientBaseUrl(version),
                {files.constFirst(), manifestFile(QStringLiteral("../x"), "escape")})));
        break;
    case Scenario::CurrentInstallation:
        server.publishRelease(version, files);
        QVERIFY(writeFile(client.filePath(QLatin1String(stateFileName)), stateRecord(version)));
        expectedState = stateRecord(version);
        break;
    case Scenario::NewVersion:
        server.addFile(version, QStringLiteral("cliente.exe"), newClient);
        server.publishRelease(version, files);
        QVERIFY(writeFile(
            client.filePath(QLatin1String(stateFileName)), stateRecord(QStringLiteral("1.4.0"))));
        expectedState = stateRecord(version);
        break;
    case Scenario::SourceTree:
        server.setApiResponse(
            QStringLiteral("manifest"), FixtureResponse::signedEnvelope(manifest));
        QVERIFY(writeFile(client.filePath(QStringLiteral("CMakeLists.txt")), "project(x)\n"));
        break;
    case Scenario::ServerError:
        server.setApiResponse(QString(), FixtureResponse {500, "down"});
        break;
    }

    QProcess process;
    process.setProgram(launcher);
    process.setArguments(arguments);
    process.setProcessEnvironment(launcherEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QVERIFY2(finished.wait(exitTimeoutMs), "the launcher did not exit");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardOutput(), QByteArray()); // prints nothing

    QCOMPARE(responseTypes(server.apiRequests()), apiRequests);
    for (const RecordedRequest &request : server.apiRequests())
        QCOMPARE(request.header("User-Agent"), QByteArray("ZarvenorLauncher/0.1.3"));

    const QString statePath = client.filePath(QLatin1String(stateFileName));
    if (expectedState.isNull())
        QVERIFY(!QFileInfo::exists(statePath));
    else
        QCOMPARE(readFile(statePath), expectedState);
    QCOMPARE(readFile(client.filePath(QStringLiteral("cliente.exe"))),
        scenario == Scenario::NewVersion ? newClient : oldClient);
}

// Only whole, exact arguments select the headless check; anything else starts the window.
void tst_Headless::windowMode_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("option in capitals") << QStringLiteral("--VERIFY-FAST-UPDATE");
    QTest::newRow("option with a value") << QStringLiteral("--verify-fast-update=1");
    QTest::newRow("api option with a value") << QStringLiteral("--verify-updater-api=yes");
    QTest::newRow("option without its dashes") << QStringLiteral("verify-fast-update");
    QTest::newRow("option with one dash") << QStringLiteral("-verify-updater-api");
}

void tst_Headless::windowMode()
{
    QFETCH(QString, argument);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString launcher = installLauncher(root.path());
    QVERIFY(!launcher.isEmpty());

    QProcess process;
    QProcessEnvironment environment = launcherEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(launcher, {argument});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // A headless check would end within this time (nothing listens on the test port).
    QVERIFY(!finished.wait(1500));
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    QVERIFY(finished.wait(exitTimeoutMs));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
