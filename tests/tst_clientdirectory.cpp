// Where UpdaterService puts its client directory: the launcher's own folder, or its parent when
// the launcher sits in a folder named "launcher" beside the game. The folder comes from the
// running executable, so each case runs a copy of this executable, in probe mode, from a
// folder layout of its own.

#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {
const char probeVariable[] = "ZARVENOR_CLIENTDIRECTORY_PROBE";

// Probe mode: prints the client directory a freshly constructed service resolved.
int runProbe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    UpdaterService service;
    std::printf("clientDirectory=%s\n",
        UpdaterServiceTestAccess::clientDirectory(service).toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
} // namespace

class tst_ClientDirectory : public QObject
{
    Q_OBJECT

private slots:
    void resolution_data();
    void resolution();
};

void tst_ClientDirectory::resolution_data()
{
    // Paths relative to the case's root folder. Entries ending in "/" are made as folders,
    // the others as empty files. The launcher runs from `launcherFolder`.
    QTest::addColumn<QString>("launcherFolder");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("clientFolder");

    QTest::newRow("Launcher, parent holds only mods") << "Launcher" << QStringList {"mods/"} << "";
    QTest::newRow("launcher, parent holds cliente.exe")
        << "launcher" << QStringList {"cliente.exe"} << "";
    QTest::newRow("LAUNCHER, parent holds only modules")
        << "LAUNCHER" << QStringList {"modules/"} << "";
    QTest::newRow("Launcher, parent holds none of the four")
        << "Launcher" << QStringList {"readme.txt", "cliente/", "mod/", "data.pak"} << "Launcher";
    QTest::newRow("Launcher, parent holds nothing") << "Launcher" << QStringList() << "Launcher";
    QTest::newRow("launcher2, parent holds all four")
        << "launcher2" << QStringList {"cliente.exe", "data/", "modules/", "mods/"} << "launcher2";
    QTest::newRow("bin, parent holds all four")
        << "bin" << QStringList {"cliente.exe", "data/", "modules/", "mods/"} << "bin";
    QTest::newRow("launcher holding cliente.exe, parent holds data")
        << "launcher" << QStringList {"launcher/cliente.exe", "data/"} << "";
    QTest::newRow("launcher holding the client, parent holds nothing")
        << "launcher"
        << QStringList {"launcher/cliente.exe", "launcher/data/", "launcher/modules/",
               "launcher/mods/"}
        << "launcher";
    QTest::newRow("cliente.exe as a folder") << "Launcher" << QStringList {"cliente.exe/"} << "";
    QTest::newRow("data as a file") << "Launcher" << QStringList {"data"} << "";
    QTest::newRow("launcher below another launcher, grandparent holds data")
        << "launcher/launcher" << QStringList {"data/"} << "launcher/launcher";
}

void tst_ClientDirectory::resolution()
{
    QFETCH(QString, launcherFolder);
    QFETCH(QStringList, entries);
    QFETCH(QString, clientFolder);

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // The running executable's folder is reported with symbolic links resolved.
    const QDir root(QDir(temporary.path()).canonicalPath());
    QVERIFY(root.mkpath(launcherFolder));
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(root.mkpath(entry));
        } else {
            QFile file(root.filePath(entry));
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(entry));
        }
    }
    const QString probe
        = QDir(root.filePath(launcherFolder)).filePath(QStringLiteral("ZarvenorLauncher"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), probe));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(probeVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // Text mode: the probe's lines end in "\r\n" on Windows.
    process.start(probe, {}, QIODevice::ReadWrite | QIODevice::Text);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QString expected = QDir::cleanPath(root.filePath(clientFolder));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
        QStringLiteral("clientDirectory=%1\n").arg(expected));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QCoreApplication app(argc, argv);
    tst_ClientDirectory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clientdirectory.moc"
