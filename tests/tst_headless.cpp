// End to end: the real launcher (built for 127.0.0.1:ZARVENOR_TEST_PORT with the test CA and
// the development key) in its headless check mode against the fixture server, and the
// arguments that leave it in window mode.
//
// Built with ZARVENOR_WINDOWS_LAUNCHER_DIR, the same cases run the Windows program instead:
// that folder (a deployment of the Windows build's end-to-end launcher, built for port
// ZARVENOR_WINDOWS_TEST_PORT) is copied whole into each client folder and its
// ZarvenorLauncher.exe runs under wine64, in the Wine prefix named by the file
// $ZARVENOR_WINE_WORK_DIR/prefix-path, against the fixture server running here.

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "testfiles.h"
#include "winetesting.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
#ifdef ZARVENOR_WINDOWS_LAUNCHER_DIR
constexpr bool underWine = true;
constexpr quint16 launcherPort = ZARVENOR_WINDOWS_TEST_PORT;
// Wine maps the launcher's DLLs anew for every run.
constexpr int exitTimeoutMs = 90000;
#else
constexpr bool underWine = false;
constexpr quint16 launcherPort = ZARVENOR_TEST_PORT;
constexpr int exitTimeoutMs = 30000;
#endif

// What the fixture serves and the client directory holds before the launcher runs.
enum class Scenario {
    ValidManifest, // a signed manifest of one file
    TamperedManifest, // signature over other bytes
    UnsafePathManifest, // an entry "../x"
    CurrentInstallation, // state file at the announced version, installation present
    NewVersion, // version 1.5.0 announced, one changed file to download
    SourceTree, // CMakeLists.txt in the client directory; a valid manifest is served
    ServerError, // every API request answered with 500
    FullInstall, // an empty client folder; a release of several files in sub-folders
    UntrustedCertificate, // the server's certificate chains to a CA that the launcher does not
                          // trust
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
    // Copies the test launcher (under Wine: its whole folder) into `folder` and returns the
    // path of the launcher's executable there. `requestsAhead`: the one built with 8 download
    // requests ahead (not under Wine).
    static QString installLauncher(const QString &folder, bool requestsAhead = false);
    // The test's environment with a private runtime folder for Qt (no warning about it),
    // without a display or a chosen platform; under Wine also the prefix's settings.
    QProcessEnvironment launcherEnvironment() const;
    // Sets up `process` to run the launcher at `launcher` with `arguments`.
    void prepareLauncher(
        QProcess &process, const QString &launcher, const QStringList &arguments) const;

    QTemporaryDir runtimeDir; // created 0700, as Qt wants it
    QString winePrefix;
    QString wine;
};

void tst_Headless::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
#ifdef ZARVENOR_WINDOWS_LAUNCHER_DIR
    const QString exe = QStringLiteral(ZARVENOR_WINDOWS_LAUNCHER_DIR "/ZarvenorLauncher.exe");
    QVERIFY2(QFileInfo::exists(exe),
        qPrintable(exe + QStringLiteral(" missing: run tools/build-windows.sh")));
    winePrefix = testWinePrefix();
    QVERIFY2(!winePrefix.isEmpty(), "no Wine prefix: the wine_setup test did not run");
    wine = findWine64();
    QVERIFY2(!wine.isEmpty(), "wine64 not found");
    QVERIFY2(
        startWineServices(wine, launcherEnvironment(), exitTimeoutMs), "wine64 cmd did not finish");
#else
    QVERIFY2(
        QFileInfo(QStringLiteral(ZARVENOR_TEST_LAUNCHER)).isExecutable(), ZARVENOR_TEST_LAUNCHER);
#endif
}

QProcessEnvironment tst_Headless::launcherEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    // No display and no platform chosen for it: the headless check must choose its own.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    return underWine ? wineEnvironment(environment, winePrefix) : environment;
}

void tst_Headless::prepareLauncher(
    QProcess &process, const QString &launcher, const QStringList &arguments) const
{
    process.setProcessEnvironment(launcherEnvironment());
    if (underWine) {
        process.setProgram(wine);
        process.setArguments(QStringList {launcher} + arguments);
        // Wine services that a run starts outlive it and keep its standard error; on the
        // test's own, CTest would wait for them.
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProgram(launcher);
        process.setArguments(arguments);
    }
}

QString tst_Headless::installLauncher(const QString &folder, bool requestsAhead)
{
#ifdef ZARVENOR_WINDOWS_LAUNCHER_DIR
    Q_UNUSED(requestsAhead);
    if (!copyTree(QStringLiteral(ZARVENOR_WINDOWS_LAUNCHER_DIR), folder))
        return QString();
    return QDir(folder).filePath(QStringLiteral("ZarvenorLauncher.exe"));
#else
    const QString source = requestsAhead ? QStringLiteral(ZARVENOR_TEST_LAUNCHER_AHEAD)
                                         : QStringLiteral(ZARVENOR_TEST_LAUNCHER);
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    if (!QDir().mkpath(folder) || !QFile::copy(source, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ReadOwner);
    return target;
#endif
}

void tst_Headless::headlessCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>(
        "inLauncherFolder"); // in "launcher" beside the game, else the game folder
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("apiRequests"); // "responseType" of each, in order
    QTest::addColumn<QString>("clientFolder"); // below the case's temporary folder
    // The launcher built with 8 download requests ahead of the file being installed.
    QTest::addColumn<bool>("requestsAhead");

    const QStringList api {QStringLiteral("--verify-updater-api")};
    const QStringList fast {QStringLiteral("--verify-fast-update")};
    const QStringList manifestOnly {QStringLiteral("manifest")};
    const QStringList versionOnly {QStringLiteral("version")};
    const QStringList wholeRelease {QStringLiteral("version"), QStringLiteral("manifest")};

    QTest::newRow("api check, valid signed manifest")
        << api << false << Scenario::ValidManifest << 0 << manifestOnly << QString() << false;
    QTest::newRow("api check, valid signed manifest, from the launcher folder")
        << api << true << Scenario::ValidManifest << 0 << manifestOnly << QString() << false;
    QTest::newRow("api check, tampered manifest")
        << api << false << Scenario::TamperedManifest << 1 << manifestOnly << QString() << false;
    QTest::newRow("api check, unsafe path")
        << api << false << Scenario::UnsafePathManifest << 1 << manifestOnly << QString() << false;
    QTest::newRow("api check, server error")
        << api << false << Scenario::ServerError << 1 << manifestOnly << QString() << false;
    QTest::newRow("api check applies no installation-folder rule")
        << api << false << Scenario::SourceTree << 0 << manifestOnly << QString() << false;
    QTest::newRow("api check among other arguments")
        << QStringList {QStringLiteral("--lang=pt"), QStringLiteral("--verify-updater-api"),
               QStringLiteral("extra")}
        << false << Scenario::ValidManifest << 0 << manifestOnly << QString() << false;

    QTest::newRow("fast update, installation current, from the launcher folder")
        << fast << true << Scenario::CurrentInstallation << 0 << versionOnly << QString() << false;
    QTest::newRow("fast update, installation current")
        << fast << false << Scenario::CurrentInstallation << 0 << versionOnly << QString() << false;
    QTest::newRow("both options run the full check")
        << QStringList {QStringLiteral("--verify-updater-api"),
               QStringLiteral("--verify-fast-update")}
        << true << Scenario::CurrentInstallation << 0 << versionOnly << QString() << false;
    QTest::newRow("fast update, new version with one file to download")
        << fast << true << Scenario::NewVersion << 0 << wholeRelease << QString() << false;
    QTest::newRow("fast update, server error")
        << fast << false << Scenario::ServerError << 1 << versionOnly << QString() << false;
    QTest::newRow("fast update refused inside a source tree")
        << fast << false << Scenario::SourceTree << 1 << QStringList() << QString() << false;
    QTest::newRow("fast update, untrusted certificate")
        << fast << false << Scenario::UntrustedCertificate << 1 << QStringList() << QString()
        << false;

    // Client folders whose names need more than ASCII and no blanks.
    QTest::newRow("fast update, full install into an empty folder with spaces and accents")
        << fast << false << Scenario::FullInstall << 0 << wholeRelease
        << QStringLiteral("Jogos Zarvenor/A\u00e7\u00e3o e Magia") << false;
    QTest::newRow("fast update, new version, launcher folder below spaces and accents")
        << fast << true << Scenario::NewVersion << 0 << wholeRelease
        << QStringLiteral("Meus Jogos/Zarvenor \u00d1\u00e9") << false;
    QTest::newRow("fast update, installation current, below spaces and accents")
        << fast << true << Scenario::CurrentInstallation << 0 << versionOnly
        << QStringLiteral("Meus Jogos/Zarvenor \u00d1\u00e9") << false;
    QTest::newRow("api check, tampered manifest, below spaces and accents")
        << api << false << Scenario::TamperedManifest << 1 << manifestOnly
        << QStringLiteral("Jogos Zarvenor/A\u00e7\u00e3o e Magia") << false;
    // A client folder whose own path is longer than MAX_PATH (260) on Windows, and every file
    // of the release below it longer still.
    QTest::newRow("fast update, full install into a folder whose path is beyond 260 characters")
        << fast << false << Scenario::FullInstall << 0 << wholeRelease
        << QStringLiteral("Jogos/") + QString(100, u'a') + u'/' + QString(100, u'b') + u'/'
            + QString(60, u'c')
        << false;

    // The downloads again with their requests sent ahead.
    QTest::newRow("fast update, full install with 8 requests ahead")
        << fast << false << Scenario::FullInstall << 0 << wholeRelease
        << QStringLiteral("Jogos Zarvenor/A\u00e7\u00e3o e Magia") << true;
    QTest::newRow("fast update, new version with 8 requests ahead")
        << fast << true << Scenario::NewVersion << 0 << wholeRelease << QString() << true;
}

void tst_Headless::headlessCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, inLauncherFolder);
    QFETCH(Scenario, scenario);
    QFETCH(int, exitCode);
    QFETCH(QStringList, apiRequests);
    QFETCH(QString, clientFolder);
    QFETCH(bool, requestsAhead);
    if (requestsAhead && underWine)
        QSKIP("the Windows build deploys its end-to-end launcher with one download setting");

    FixtureServer server(scenario == Scenario::UntrustedCertificate
            ? FixtureServer::Certificate::Untrusted
            : FixtureServer::Certificate::Trusted);
    QVERIFY2(server.listen(launcherPort), qPrintable(server.errorString()));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString clientDir = QDir(root.path()).filePath(clientFolder);
    const QString launcher = installLauncher(
        inLauncherFolder ? QDir(clientDir).filePath(QStringLiteral("launcher")) : clientDir,
        requestsAhead);
    QVERIFY(!launcher.isEmpty());

    QDir client(clientDir);
    const QByteArray oldClient = "MZ old client";
    if (scenario != Scenario::FullInstall) {
        QVERIFY(writeFile(client.filePath(QStringLiteral("cliente.exe")), oldClient));
        for (const char *folder : {"data", "modules", "mods"})
            QVERIFY(client.mkpath(QLatin1String(folder)));
    }

    const QString version = QStringLiteral("1.5.0");
    const QByteArray newClient = "MZ new client";
    const QList<UpdaterService::ManifestFile> files {
        manifestFile(QStringLiteral("cliente.exe"), newClient)};
    const QByteArray manifest = manifestPayload(version, server.clientBaseUrl(version), files);
    QByteArray expectedState; // null: the state file must not exist afterwards
    QMap<QString, QByteArray> release; // every client file after a full install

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
    case Scenario::FullInstall:
        release = {{QStringLiteral("cliente.exe"), newClient},
            {QStringLiteral("data/mundo.pak"), patterned(300000, 1)},
            {QStringLiteral("data/texturas/c\u00e9u.png"), patterned(4096, 2)},
            {QStringLiteral("modules/vazio.dat"), QByteArray()},
            {QStringLiteral("mods/exemplo/leia-me.txt"), "mods\r\n"}};
        server.publishClient(version, release);
        expectedState = stateRecord(version);
        break;
    case Scenario::UntrustedCertificate:
        server.publishRelease(version, files);
        break;
    }

    QProcess process;
    prepareLauncher(process, launcher, arguments);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QVERIFY2(finished.wait(exitTimeoutMs), "the launcher did not exit");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardOutput(), QByteArray()); // prints nothing

    QCOMPARE(responseTypes(server.apiRequests()), apiRequests);
    for (const RecordedRequest &request : server.apiRequests())
        QCOMPARE(request.header("User-Agent"), QByteArray("ZarvenorLauncher/" ZARVENOR_VERSION));

    const QString statePath = client.filePath(QLatin1String(stateFileName));
    if (expectedState.isNull())
        QVERIFY(!QFileInfo::exists(statePath));
    else
        QCOMPARE(readFile(statePath), expectedState);
    if (scenario == Scenario::FullInstall) {
        for (auto it = release.cbegin(); it != release.cend(); ++it) {
            bool opened = false;
            const QByteArray content = readFile(client.filePath(it.key()), &opened);
            QVERIFY2(opened, qPrintable(it.key()));
            QVERIFY2(content == it.value(), qPrintable(it.key()));
        }
    } else {
        QCOMPARE(readFile(client.filePath(QStringLiteral("cliente.exe"))),
            scenario == Scenario::NewVersion ? newClient : oldClient);
    }
}

// Only whole, exact arguments select the headless check; anything else starts the window.
void tst_Headless::windowMode_data()
{
    if (underWine)
        QSKIP("window mode needs a display; under Wine the window tests start it on Xvfb");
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
