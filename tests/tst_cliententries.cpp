// End to end: the real launcher (built for 127.0.0.1:ZARVENOR_TEST_PORT) in its headless full
// check on client folders with entries that are not plain files, and on a read-only game file
// of an unprivileged player.
//   - A FIFO, a socket or a device at a listed path is never opened: it is replaced like a
//     missing file. At the state file's path it is left alone and the check fails. Either way
//     the launcher exits well within its deadline (a FIFO without a writer used to block it).
//   - A read-only game file (mode 0444, as files copied from a disc often are) is updated like
//     any other, with its backup made and removed. CI runs as root, whom modes do not stop, so
//     the launcher then runs as the user "nobody".

#include "envelopesigner.h"
#include "fileaccesswatch.h"
#include "fixtureserver.h"
#include "nonregularentries.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int deadlineMs = 65000;
const QString listedPath = QStringLiteral("data/x.pak");

QByteArray systemName(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat statusOf(const QString &path)
{
    struct stat status
    {
    };
    ::lstat(systemName(path).constData(), &status);
    return status;
}
} // namespace

class tst_ClientEntries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notARegularFile_data();
    void notARegularFile();
    void readOnlyTarget();

private:
    // Copies the test launcher into `folder` (its client directory) and returns its path.
    static QString installLauncher(const QString &folder);
    // Runs the launcher's headless full check; false when it did not end in time.
    bool runCheck(QProcess &process, const QString &launcher, const QString &runtime);

    FixtureServer server;
};

void tst_ClientEntries::initTestCase()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT), qPrintable(server.errorString()));
}

QString tst_ClientEntries::installLauncher(const QString &folder)
{
    const QString target
        = QDir(folder).filePath(QFileInfo(QStringLiteral(ZARVENOR_TEST_LAUNCHER)).fileName());
    if (!QFile::copy(QStringLiteral(ZARVENOR_TEST_LAUNCHER), target)
        || ::chmod(systemName(target).constData(), 0755) != 0)
        return QString();
    return target;
}

bool tst_ClientEntries::runCheck(QProcess &process, const QString &launcher, const QString &runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(launcher, {QStringLiteral("--verify-fast-update")});
    // The deadline and a margin for a busy machine: the check itself takes a second or two.
    return process.waitForFinished(deadlineMs + 15000);
}

void tst_ClientEntries::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("atStateFile"); // else at the listed path

    for (const char *kind : {"fifo", "socket", "device"}) {
        QTest::addRow("%s at a listed path", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s at the state file", kind) << QString::fromLatin1(kind) << true;
    }
}

void tst_ClientEntries::notARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, atStateFile);
    if (kind == QLatin1String("device") && ::geteuid() != 0)
        QSKIP("only root can make a device node");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString client = root.filePath(QStringLiteral("client"));
    QVERIFY(QDir().mkpath(client + QStringLiteral("/data")));
    const QString launcher = installLauncher(client);
    QVERIFY(!launcher.isEmpty());
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    const QString entry
        = QDir(client).filePath(atStateFile ? QString::fromLatin1(stateFileName) : listedPath);
    QVERIFY(makeNonRegularEntry(kind, entry));
    const struct stat before = statusOf(entry);

    const QByteArray content = patterned(70000, 4);
    server.publishClient(QStringLiteral("2.0"), {{listedPath, content}});
    FileAccessWatch watch(QFileInfo(entry).absolutePath());
    QVERIFY(watch.isValid());

    QProcess process;
    QVERIFY2(runCheck(process, launcher, runtime), "the check did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString name = QFileInfo(entry).fileName();
    for (const QString &access : watch.accesses()) {
        QVERIFY2(access != QLatin1String("open ") + name && access != QLatin1String("read ") + name,
            qPrintable(access));
    }

    if (atStateFile) {
        // The record is only ever a regular file: the check installs the release, then fails
        // to record it, and the entry stays.
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(readFile(QDir(client).filePath(listedPath)), content);
        const struct stat after = statusOf(entry);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    } else {
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFileInfo(entry).isFile() && !QFileInfo(entry).isSymLink());
        QCOMPARE(readFile(entry), content);
        QVERIFY(!QFileInfo::exists(entry + QStringLiteral(".launcher-backup")));
        QCOMPARE(readFile(QDir(client).filePath(QLatin1String(stateFileName))),
            stateRecord(QStringLiteral("2.0")));
    }
}

// A game file of mode 0444 in the player's own folder: updated, its backup made and removed,
// its mode kept.
void tst_ClientEntries::readOnlyTarget()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString client = root.filePath(QStringLiteral("client"));
    const QString target = QDir(client).filePath(listedPath);
    QVERIFY(writeFile(target, patterned(50000, 5)));
    QVERIFY(::chmod(systemName(target).constData(), 0444) == 0);
    const QString launcher = installLauncher(client);
    QVERIFY(!launcher.isEmpty());
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));

    QProcess process;
    uid_t player = ::geteuid();
    if (player == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("no user \"nobody\" to run the launcher as");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        player = uid;
        // The player's own folder, and a runtime folder of the player's own.
        QVERIFY(::lchown(systemName(root.path()).constData(), uid, gid) == 0);
        for (const QString &entry : treeOf(root.path()))
            QVERIFY(::lchown(systemName(root.filePath(entry)).constData(), uid, gid) == 0);
        QVERIFY(::chmod(systemName(runtime).constData(), 0700) == 0);
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    const QByteArray content = patterned(60000, 6);
    server.publishClient(QStringLiteral("2.1"), {{listedPath, content}});
    FileAccessWatch watch(QFileInfo(target).absolutePath());
    QVERIFY(watch.isValid());

    QVERIFY2(runCheck(process, launcher, runtime), "the check did not end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(readFile(target), content);
    // A new file of the player's, which took over the old one's mode.
    QCOMPARE(statusOf(target).st_uid, player);
    QCOMPARE(statusOf(target).st_mode & 07777, mode_t(0444));
    const QString backup = QFileInfo(target).fileName() + QStringLiteral(".launcher-backup");
    const QStringList accesses = watch.accesses();
    QVERIFY2(accesses.contains(QLatin1String("create ") + backup)
            && accesses.contains(QLatin1String("remove ") + backup),
        qPrintable(accesses.join(u',')));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".launcher-backup")));
    QCOMPARE(treeOf(QFileInfo(target).absolutePath()), QStringList {QFileInfo(target).fileName()});
}

QTEST_GUILESS_MAIN(tst_ClientEntries)
#include "tst_cliententries.moc"
