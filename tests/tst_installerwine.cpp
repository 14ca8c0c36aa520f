// The per-user installer of the Windows build (ZARVENOR_WINDOWS_BUILD_DIR) under Wine, run as
// a player's machine runs it: silently, into the Wine prefix of the wine_setup fixture (named
// by $ZARVENOR_WINE_WORK_DIR/prefix-path). The installer of the end-to-end launcher (built for
// 127.0.0.1:ZARVENOR_WINDOWS_TEST_PORT, trusting the test CA) goes into the prefix's per-user
// folder and into folders of its own choice; the shortcuts and the entry of the installed
// programs are read back through Windows itself (zarvenor-wintool, ZARVENOR_WINTOOL); the
// installed launcher installs a client from the fixture server running here and takes the
// fast path; the uninstaller removes the installation and nothing beside it, and removes
// nothing from a folder that is not an installation of its own. The shipped installer is
// installed and removed once. With ZARVENOR_CODESIGN_TEST_CA, the uninstallers that the
// installers write are checked to be signed under it.

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "testfiles.h"
#include "winetesting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int runMs = 180000;
const QString deployDir = QStringLiteral(ZARVENOR_WINDOWS_BUILD_DIR "/deploy");
const QString version = QStringLiteral(ZARVENOR_VERSION);
const QString uninstallKey = QStringLiteral("ZarvenorLauncher");
const QString shortcutName = QStringLiteral("Zarvenor Launcher.lnk");

// "Z:\..." for a folder of this machine, as Wine shows it.
QString windowsPath(const QString &unixPath)
{
    return QStringLiteral("Z:") + QString(unixPath).replace(u'/', u'\\');
}

// The lines "name=value" of zarvenor-wintool.
QMap<QString, QString> valuesOf(const QByteArray &lines)
{
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(lines).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }
    return values;
}

// The installer's record: UTF-16 with a byte-order mark, read as text.
QString recordText(const QString &folder)
{
    const QByteArray bytes
        = readFile(QDir(folder).filePath(QStringLiteral(".zarvenor-installer.ini")));
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder(bytes.startsWith("\xff\xfe") ? bytes.mid(2) : bytes);
}

// Sum of the sizes of the files below `root`, and their number.
QPair<qint64, int> sizeOf(const QString &root)
{
    qint64 bytes = 0;
    int files = 0;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    return {bytes, files};
}
} // namespace

class tst_InstallerWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installRunUninstall_data();
    void installRunUninstall();
    void refusedFolders_data();
    void refusedFolders();
    void shippedInstaller();
    void signatureAsWindowsReadsIt_data();
    void signatureAsWindowsReadsIt();

private:
    // Runs `arguments` with wine64, to its end: its exit code (-1 when it did not end), its
    // standard output in `output`; `commandLine` goes to the program as ZARVENOR_COMMAND_LINE.
    int wine(const QStringList &arguments, QByteArray *output = nullptr,
        const QString &commandLine = {}) const;
    // zarvenor-wintool runs `commandLine` as written, as a command prompt would: its exit code.
    int runCommandLine(const QString &commandLine) const;
    // The Unix path of a path of the prefix's drive C: or of drive Z:.
    QString unixPath(const QString &windowsPath) const;
    QMap<QString, QString> uninstallEntry(bool *present = nullptr) const;
    QMap<QString, QString> shortcut(const QString &windowsPath) const;
    bool signedUnderTestCa(const QString &file, QByteArray *report) const;

    QProcessEnvironment environment;
    QString winePrefix;
    QString wine64;
    QMap<QString, QString> folders; // LocalAppData, Programs, Desktop
    QTemporaryDir work;
};

void tst_InstallerWine::initTestCase()
{
    QVERIFY(work.isValid());
    for (const char *name : {"ZarvenorLauncher", "ZarvenorLauncherTest"}) {
        const QString installer
            = deployDir + QStringLiteral("/%1-%2-setup.exe").arg(QLatin1String(name), version);
        QVERIFY2(QFileInfo::exists(installer),
            qPrintable(installer + QStringLiteral(" missing: run tools/build-windows.sh")));
    }
    QVERIFY2(QFileInfo::exists(QStringLiteral(ZARVENOR_WINTOOL)),
        "zarvenor-wintool.exe is missing: the wine_setup test builds it");
    winePrefix = testWinePrefix();
    QVERIFY2(!winePrefix.isEmpty(), "no Wine prefix: the wine_setup test did not run");
    wine64 = findWine64();
    QVERIFY2(!wine64.isEmpty(), "wine64 not found (tools/setup-debian.sh installs it)");
    environment = wineEnvironment(QProcessEnvironment::systemEnvironment(), winePrefix);
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    QVERIFY2(startWineServices(wine64, environment, runMs), "wine64 cmd did not finish");

    QByteArray lines;
    QCOMPARE(wine({QStringLiteral(ZARVENOR_WINTOOL), QStringLiteral("folders")}, &lines), 0);
    folders = valuesOf(lines);
    for (const char *name : {"LocalAppData", "Programs", "Desktop"})
        QVERIFY2(!unixPath(folders.value(QLatin1String(name))).isEmpty(), lines.constData());
    // The prefix keeps its Desktop to itself (tests/wine/winetools.sh): a shortcut made there
    // must not land in this machine's home folder.
    QVERIFY2(!QFileInfo(unixPath(folders.value(QStringLiteral("Desktop")))).isSymLink(),
        "the prefix's Desktop is a link out of the prefix");
}

int tst_InstallerWine::wine(
    const QStringList &arguments, QByteArray *output, const QString &commandLine) const
{
    QProcess process;
    QProcessEnvironment programEnvironment = environment;
    if (!commandLine.isEmpty())
        programEnvironment.insert(QStringLiteral("ZARVENOR_COMMAND_LINE"), commandLine);
    process.setProcessEnvironment(programEnvironment);
    // Wine's helpers that a program starts inherit its error output and live on.
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(wine64, arguments);
    if (!process.waitForFinished(runMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

int tst_InstallerWine::runCommandLine(const QString &commandLine) const
{
    return wine({QStringLiteral(ZARVENOR_WINTOOL), QStringLiteral("run")}, nullptr, commandLine);
}

QString tst_InstallerWine::unixPath(const QString &windowsPath) const
{
    QString rest = windowsPath.mid(2);
    rest.replace(u'\\', u'/');
    if (windowsPath.startsWith(QLatin1String("C:"), Qt::CaseInsensitive))
        return winePrefix + QStringLiteral("/drive_c") + rest;
    if (windowsPath.startsWith(QLatin1String("Z:"), Qt::CaseInsensitive))
        return rest;
    return QString();
}

QMap<QString, QString> tst_InstallerWine::uninstallEntry(bool *present) const
{
    QByteArray lines;
    const int exitCode
        = wine({QStringLiteral(ZARVENOR_WINTOOL), QStringLiteral("uninstall-entry"), uninstallKey},
            &lines);
    if (present)
        *present = exitCode == 0;
    return valuesOf(lines);
}

QMap<QString, QString> tst_InstallerWine::shortcut(const QString &windowsPath) const
{
    QByteArray lines;
    if (wine({QStringLiteral(ZARVENOR_WINTOOL), QStringLiteral("shortcut"), windowsPath}, &lines)
        != 0)
        return {};
    return valuesOf(lines);
}

bool tst_InstallerWine::signedUnderTestCa(const QString &file, QByteArray *report) const
{
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(QStringLiteral("osslsigncode"),
        {QStringLiteral("verify"), QStringLiteral("-CAfile"),
            QStringLiteral(ZARVENOR_CODESIGN_TEST_CA), QStringLiteral("-in"), file});
    const bool done = verify.waitForFinished(60000);
    *report = verify.readAll();
    return done && verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0;
}

void tst_InstallerWine::installRunUninstall_data()
{
    QTest::addColumn<QString>("chosenFolder"); // below the test's folder; empty: the default
    QTest::addColumn<bool>("chosenFolderInUse"); // holds a file of the player's already
    QTest::addColumn<bool>("withLinkOut"); // a link inside the installation to a folder outside

    QTest::newRow("default per-user folder") << QString() << false << true;
    QTest::newRow("chosen folder with blanks and letters beyond ASCII")
        << QStringLiteral("Jogos Zarvenor/A\u00e7\u00e3o e Magia \u03a9") << false << false;
    QTest::newRow("chosen folder not empty: a Zarvenor folder inside it")
        << QStringLiteral("Meus Jogos") << true << false;
}

void tst_InstallerWine::installRunUninstall()
{
    QFETCH(QString, chosenFolder);
    QFETCH(bool, chosenFolderInUse);
    QFETCH(bool, withLinkOut);

    QTemporaryDir root(work.filePath(QStringLiteral("case-XXXXXX")));
    QVERIFY(root.isValid());
    const QString installer = windowsPath(
        deployDir + QStringLiteral("/ZarvenorLauncherTest-%1-setup.exe").arg(version));
    QString folder; // the installation, Windows form
    QString commandLine = QStringLiteral("\"%1\" /S").arg(installer);
    QString beside; // a file of the player's beside the installation
    if (chosenFolder.isEmpty()) {
        folder = folders.value(QStringLiteral("LocalAppData"))
            + QStringLiteral("\\Programs\\Zarvenor");
        QVERIFY2(!QFileInfo::exists(unixPath(folder)), "the prefix is not fresh");
        beside = QFileInfo(unixPath(folder)).absolutePath() + QStringLiteral("/planted.txt");
    } else {
        const QString chosen = QDir(root.path()).filePath(chosenFolder);
        // "/D=" comes last and unquoted, blanks and all.
        commandLine += QStringLiteral(" /D=") + windowsPath(chosen);
        if (chosenFolderInUse) {
            beside = QDir(chosen).filePath(QStringLiteral("save.txt"));
            folder = windowsPath(chosen) + QStringLiteral("\\Zarvenor");
        } else {
            beside = QFileInfo(chosen).absolutePath() + QStringLiteral("/planted.txt");
            folder = windowsPath(chosen);
        }
    }
    const QString installed = unixPath(folder);
    const QByteArray besideContent = "the player's own file\n";
    if (chosenFolderInUse)
        QVERIFY(writeFile(beside, besideContent));

    // ---- silent install
    QCOMPARE(runCommandLine(commandLine), 0);
    const QString launcherFolder = QDir(installed).filePath(QStringLiteral("launcher"));
    const QString deployed = deployDir + QStringLiteral("/ZarvenorLauncherTest");
    QCOMPARE(treeOf(launcherFolder), treeOf(deployed));
    QCOMPARE(readFile(QDir(launcherFolder).filePath(QStringLiteral("ZarvenorLauncher.exe"))),
        readFile(QDir(deployed).filePath(QStringLiteral("ZarvenorLauncher.exe"))));
    QVERIFY2(
        recordText(installed).contains(QStringLiteral("Folder=") + folder + QStringLiteral("\r\n")),
        qPrintable(recordText(installed)));
    const QString uninstaller = QDir(installed).filePath(QStringLiteral("Desinstalar.exe"));
    QVERIFY(QFileInfo(uninstaller).isFile());
    if (!QStringLiteral(ZARVENOR_CODESIGN_TEST_CA).isEmpty()) {
        QByteArray report;
        QVERIFY2(signedUnderTestCa(uninstaller, &report), report.constData());
    }

    // ---- shortcuts: the launcher in its sub-folder, started from there
    const QString exe = folder + QStringLiteral("\\launcher\\ZarvenorLauncher.exe");
    const QMap<QString, QString> expectedShortcut {
        {QStringLiteral("Target"), exe},
        {QStringLiteral("Arguments"), QString()},
        {QStringLiteral("WorkingDirectory"), folder + QStringLiteral("\\launcher")},
        {QStringLiteral("Icon"), exe + QStringLiteral(",0")},
    };
    const QStringList shortcuts {
        folders.value(QStringLiteral("Programs")) + u'\\' + shortcutName,
        folders.value(QStringLiteral("Desktop")) + u'\\' + shortcutName,
    };
    for (const QString &link : shortcuts)
        QCOMPARE(shortcut(link), expectedShortcut);

    // ---- the entry of the installed programs
    bool present = false;
    QMap<QString, QString> entry = uninstallEntry(&present);
    QVERIFY(present);
    const auto [bytes, files] = sizeOf(installed);
    const qint64 estimated = entry.take(QStringLiteral("EstimatedSize")).toLongLong();
    QVERIFY2(std::abs(estimated - bytes / 1024) <= files + 1,
        qPrintable(QStringLiteral("EstimatedSize %1 KiB, installed %2 KiB")
                       .arg(estimated)
                       .arg(bytes / 1024)));
    const QMap<QString, QString> expectedEntry {
        {QStringLiteral("DisplayName"), QStringLiteral("Zarvenor Launcher")},
        {QStringLiteral("DisplayVersion"), version},
        {QStringLiteral("Publisher"), QStringLiteral("Zarvenor")},
        {QStringLiteral("DisplayIcon"), exe + QStringLiteral(",0")},
        {QStringLiteral("InstallLocation"), folder},
        {QStringLiteral("UninstallString"), QStringLiteral("\"%1\\Desinstalar.exe\"").arg(folder)},
        {QStringLiteral("QuietUninstallString"),
            QStringLiteral("\"%1\\Desinstalar.exe\" /S").arg(folder)},
        {QStringLiteral("NoModify"), QStringLiteral("1")},
        {QStringLiteral("NoRepair"), QStringLiteral("1")},
    };
    QCOMPARE(entry, expectedEntry);

    // ---- the installed launcher: a full install of the client beside its sub-folder, then
    // the fast path
    {
        FixtureServer server;
        QVERIFY2(server.listen(ZARVENOR_WINDOWS_TEST_PORT), qPrintable(server.errorString()));
        const QString clientVersion = QStringLiteral("2.0.0");
        const QMap<QString, QByteArray> release {
            {QStringLiteral("cliente.exe"), "MZ client"},
            {QStringLiteral("data/mundo.pak"), patterned(200000, 3)},
            {QStringLiteral("modules/vazio.dat"), QByteArray()},
            {QStringLiteral("mods/leia-me.txt"), "mods\r\n"},
        };
        server.publishClient(clientVersion, release);
        const QString check = QStringLiteral("\"%1\" --verify-fast-update").arg(exe);
        QCOMPARE(runCommandLine(check), 0);
        QCOMPARE(responseTypes(server.apiRequests()),
            (QStringList {QStringLiteral("version"), QStringLiteral("manifest")}));
        for (auto it = release.cbegin(); it != release.cend(); ++it)
            QVERIFY2(
                readFile(QDir(installed).filePath(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(QDir(installed).filePath(QLatin1String(stateFileName))),
            stateRecord(clientVersion));
        server.clearRequests();
        QCOMPARE(runCommandLine(check), 0);
        QCOMPARE(responseTypes(server.apiRequests()), QStringList {QStringLiteral("version")});
    }

    // ---- an uninstaller pointed at a folder that is not its installation removes nothing:
    // one without a record, then one with a copy of the installation's record
    const QString documents = QDir(root.path()).filePath(QStringLiteral("Documentos"));
    QVERIFY(writeFile(QDir(documents).filePath(QStringLiteral("carta.txt")), "Querido diário\n"));
    QVERIFY(QFile::copy(uninstaller, QDir(documents).filePath(QStringLiteral("Desinstalar.exe"))));
    for (bool copiedRecord : {false, true}) {
        if (copiedRecord) {
            QVERIFY(QFile::copy(QDir(installed).filePath(QStringLiteral(".zarvenor-installer.ini")),
                QDir(documents).filePath(QStringLiteral(".zarvenor-installer.ini"))));
        }
        const QStringList before = treeOf(documents);
        // _?= runs the uninstaller in place, for that folder, and to its end.
        QCOMPARE(
            runCommandLine(
                QStringLiteral("\"%1\\Desinstalar.exe\" /S _?=%1").arg(windowsPath(documents))),
            2);
        QCOMPARE(treeOf(documents), before);
        QCOMPARE(readFile(QDir(documents).filePath(QStringLiteral("carta.txt"))),
            QByteArray("Querido diário\n"));
        QVERIFY(uninstallEntry(&present).value(QStringLiteral("InstallLocation")) == folder);
    }

    // ---- what the uninstaller removes: everything inside, also a path beyond MAX_PATH, and
    // never what a link inside leads to
    QString deep = QDir(installed).filePath(QStringLiteral("data"));
    while (deep.size() < 300)
        deep += QStringLiteral("/pasta-com-nome-comprido");
    QVERIFY(writeFile(deep + QStringLiteral("/arquivo.dat"), "deep\n"));
    if (!chosenFolderInUse)
        QVERIFY(writeFile(beside, besideContent));
    if (withLinkOut) {
        const QString outside = QDir(root.path()).filePath(QStringLiteral("Fora"));
        QVERIFY(writeFile(QDir(outside).filePath(QStringLiteral("precioso.txt")), "precioso\n"));
        const QString link = QDir(installed).filePath(QStringLiteral("data/salvos"));
        QVERIFY(QFile::link(outside, link));
        // Wine 8 cannot remove a POSIX symbolic link to a folder through Win32 at all (Windows
        // removes a junction or a directory link as a folder), so here the removal fails on the
        // link: the uninstaller says so, keeps the record and the entry, and a run after the
        // link is gone finishes. What the link leads to is never touched.
        QCOMPARE(runCommandLine(QStringLiteral("\"%1\\Desinstalar.exe\" /S _?=%1").arg(folder)), 1);
        QCOMPARE(readFile(QDir(outside).filePath(QStringLiteral("precioso.txt"))),
            QByteArray("precioso\n"));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(
            QFileInfo::exists(QDir(installed).filePath(QStringLiteral(".zarvenor-installer.ini"))));
        QVERIFY(uninstallEntry(&present).value(QStringLiteral("InstallLocation")) == folder);
        QVERIFY(QFile::remove(link));
    }

    // ---- silent uninstall, as the entry of the installed programs runs it: the uninstaller
    // runs on from a copy of itself, and removes the folder last
    QCOMPARE(runCommandLine(entry.value(QStringLiteral("QuietUninstallString"))), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(installed), runMs);
    QCOMPARE(readFile(beside), besideContent);
    uninstallEntry(&present);
    QVERIFY(!present);
    for (const QString &link : shortcuts)
        QVERIFY2(!QFileInfo::exists(unixPath(link)), qPrintable(link));
    QVERIFY(QFile::remove(beside));
}

void tst_InstallerWine::refusedFolders_data()
{
    QTest::addColumn<QString>("chosen"); // Windows form; "%1": the test's folder
    QTest::addColumn<QString>("foreignFile"); // a file already there, below the test's folder

    QTest::newRow("Program Files") << QStringLiteral("C:\\Program Files\\Zarvenor") << QString();
    QTest::newRow("the Windows folder") << QStringLiteral("C:\\windows\\Zarvenor") << QString();
    QTest::newRow("a Zarvenor folder inside that is not an installation")
        << QStringLiteral("%1\\Outro") << QStringLiteral("Outro/Zarvenor/notas.txt");
}

void tst_InstallerWine::refusedFolders()
{
    QFETCH(QString, chosen);
    QFETCH(QString, foreignFile);

    QTemporaryDir root(work.filePath(QStringLiteral("refused-XXXXXX")));
    QVERIFY(root.isValid());
    if (!foreignFile.isEmpty())
        QVERIFY(writeFile(QDir(root.path()).filePath(foreignFile), "notas\n"));
    const QStringList before = treeOf(root.path());
    const QString folder = QString(chosen).replace(QLatin1String("%1"), windowsPath(root.path()));
    bool presentBefore = false;
    const QMap<QString, QString> entryBefore = uninstallEntry(&presentBefore);
    const QString installer = windowsPath(
        deployDir + QStringLiteral("/ZarvenorLauncherTest-%1-setup.exe").arg(version));
    QCOMPARE(runCommandLine(QStringLiteral("\"%1\" /S /D=%2").arg(installer, folder)), 2);
    QVERIFY(!QFileInfo::exists(unixPath(folder)) || !foreignFile.isEmpty());
    QCOMPARE(treeOf(root.path()), before);
    bool present = false;
    QCOMPARE(uninstallEntry(&present), entryBefore);
    QCOMPARE(present, presentBefore);
}

// The installer that players download: its uninstaller signed as well, its launcher the
// shipped one.
void tst_InstallerWine::shippedInstaller()
{
    QTemporaryDir root(work.filePath(QStringLiteral("shipped-XXXXXX")));
    QVERIFY(root.isValid());
    const QString installed = QDir(root.path()).filePath(QStringLiteral("Zarvenor"));
    const QString installer
        = windowsPath(deployDir + QStringLiteral("/ZarvenorLauncher-%1-setup.exe").arg(version));
    QCOMPARE(
        runCommandLine(QStringLiteral("\"%1\" /S /D=%2").arg(installer, windowsPath(installed))),
        0);
    QCOMPARE(treeOf(QDir(installed).filePath(QStringLiteral("launcher"))),
        treeOf(deployDir + QStringLiteral("/ZarvenorLauncher")));
    QCOMPARE(readFile(QDir(installed).filePath(QStringLiteral("launcher/ZarvenorLauncher.exe"))),
        readFile(deployDir + QStringLiteral("/ZarvenorLauncher/ZarvenorLauncher.exe")));
    if (!QStringLiteral(ZARVENOR_CODESIGN_TEST_CA).isEmpty()) {
        QByteArray report;
        QVERIFY2(
            signedUnderTestCa(QDir(installed).filePath(QStringLiteral("Desinstalar.exe")), &report),
            report.constData());
    }
    QCOMPARE(
        runCommandLine(QStringLiteral("\"%1\\Desinstalar.exe\" /S").arg(windowsPath(installed))),
        0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(installed), runMs);
    bool present = true;
    uninstallEntry(&present);
    QVERIFY(!present);
}

// Windows' own verifier, WinVerifyTrust as Wine implements it, reads the signatures: a signed
// program and the installer verify, a copy changed after signing does not. Wine does not ask
// for a chain to a trusted root (it accepts the throw-away CA without its being installed), so
// the chain is what osslsigncode checks (tst_windowsbuild), not this.
void tst_InstallerWine::signatureAsWindowsReadsIt_data()
{
    QTest::addColumn<QString>("file"); // below the deploy folder
    QTest::addColumn<bool>("changed"); // one byte of the copy changed after signing
    QTest::addColumn<QString>("result"); // WinVerifyTrust's HRESULT

    if (QStringLiteral(ZARVENOR_CODESIGN_TEST_CA).isEmpty())
        QSKIP("no ZARVENOR_CODESIGN_TEST_CA: the Windows build is not signed");
    const QString exe = QStringLiteral("ZarvenorLauncherTest/ZarvenorLauncher.exe");
    QTest::newRow("signed launcher") << exe << false << QStringLiteral("0x00000000");
    QTest::newRow("signed installer")
        << QStringLiteral("ZarvenorLauncherTest-%1-setup.exe").arg(version) << false
        << QStringLiteral("0x00000000");
    // TRUST_E_BAD_DIGEST
    QTest::newRow("launcher changed after signing") << exe << true << QStringLiteral("0x80096010");
}

void tst_InstallerWine::signatureAsWindowsReadsIt()
{
    QFETCH(QString, file);
    QFETCH(bool, changed);
    QFETCH(QString, result);

    QTemporaryDir folder(work.filePath(QStringLiteral("signature-XXXXXX")));
    QVERIFY(folder.isValid());
    QByteArray bytes = readFile(QDir(deployDir).filePath(file));
    QVERIFY(!bytes.isEmpty());
    if (changed)
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
    const QString copy = folder.filePath(QStringLiteral("copy.exe"));
    QVERIFY(writeFile(copy, bytes));
    QByteArray lines;
    QCOMPARE(
        wine({QStringLiteral(ZARVENOR_WINTOOL), QStringLiteral("signature"), windowsPath(copy)},
            &lines),
        0);
    QCOMPARE(valuesOf(lines).value(QStringLiteral("Result")), result);
}

QTEST_GUILESS_MAIN(tst_InstallerWine)
#include "tst_installerwine.moc"
