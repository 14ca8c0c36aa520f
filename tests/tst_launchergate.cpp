/*
 * Drives LauncherGate with a real child process: the test client, installed as cliente.exe in a
 * temporary folder. The usual path is to install the client with a mode, start it into a
 * PendingLaunch, wait for the report file it leaves in its folder, then poll hasEnded and
 * isAuthorized. The report, the handles in the launch and /proc are compared with each other, so
 * both ends of the handoff are checked. Clients whose mode keeps them running are ended with
 * stopClients, and after each test cleanup waits until no ended child is left unreaped.
 */
#include "launchergate.h"
#include "launchtestclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using LauncherGate::PendingLaunch;
using LaunchTestClient::hasZombieChild;

namespace {
// Upper limit for a wait on the client, in milliseconds. The QTRY macros go on as soon as their
// condition holds, so a generous limit costs time only when a test fails.
constexpr int reportTimeoutMs = 10000;

// The path is built whether or not the file exists, which the refusal cases rely on.
QString clientIn(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("cliente.exe"));
}

// The launch belongs to the caller, so each test decides when its handles are released.
bool start(const QString &executable, const QString &workingDirectory, PendingLaunch &launch)
{
    return LauncherGate::startClient(
        executable.toStdWString(), workingDirectory.toStdWString(), launch);
}

// A process that has ended but was not waited for keeps its /proc entry. False therefore means
// reaped as well as ended.
bool processExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Reads the highest byte first and shifts it up as the lower ones follow: 04 03 02 01 gives 0x01,
// 0x0102, 0x010203, 0x01020304. The range must lie inside bytes, and size may be at most 8.
quint64 littleEndian(const QByteArray &bytes, int offset, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// Meant for comparing two calls within one test, since the absolute number depends on what the
// process had open at its start.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

// Makes every fork of the calling thread (and only of it) fail with EAGAIN, as when the
// process limit is reached, which does not bite root. False when the kernel refuses the filter.
bool failForksOnThisThread()
{
    // The last two values of a jump are the instructions to skip on a match and on a mismatch.
    // clone skips two and clone3 skips one, so both land on the errno return; other calls fall
    // through to the allow. Adding an instruction means counting these distances again.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
    };
    // The length is a number of instructions, here 5, not of bytes.
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without privileges the kernel accepts a filter only once no_new_privs is set, hence the
    // order. Neither setting can be taken back, so the calling thread must be one that can be
    // thrown away.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Order and repeats are lost in the set, empty parts are skipped, and a part that is not a number
// counts as 0.
QSet<int> numbers(const QString &list)
{
    QSet<int> set;
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        set.insert(item.toInt());
    return set;
}
} // namespace

// The slots share no members. What could leak from one into the next is process-wide: child
// processes and open descriptors.
class tst_LauncherGate : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void handoffWireFormat();
    void commandLine_data();
    void commandLine();

    void startHandsOverRecordAndThreeDescriptors();
    void outcome_data();
    void outcome();
    void secondStartHasItsOwnHandles();
    void startRefused_data();
    void startRefused();
    void startRefusedWhenForkFails();
    void downloadedClientGetsOwnerExecuteBit();
    void releasedLaunchLeavesNoZombie_data();
    void releasedLaunchLeavesNoZombie();
};

void tst_LauncherGate::cleanup()
{
    // QtTest calls this after each test function and each data row, when the launches local to the
    // test are already destroyed. Reaping may come a little later, so the check polls.
    QTRY_VERIFY_WITH_TIMEOUT(!hasZombieChild(), 5000);
}

void tst_LauncherGate::handoffWireFormat()
{
    // The bytes within each number differ, so a swapped field or a wrong byte order shows up.
    // 0x01020304 must come out as 04030201, and the whole is 4 + 4 + 8 + 8 = 24 bytes with no
    // padding.
    LauncherGate::LaunchHandoff record;
    record.magic = LauncherGate::handoffMagic;
    record.clientProcessId = 0x01020304;
    record.launcherProcess = 0x1122334455667788;
    record.authorizedEvent = 0x99aabbccddeeff00;
    const LauncherGate::HandoffBytes bytes = LauncherGate::encodeHandoff(record);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())),
        QByteArray::fromHex("3152565a"
                            "04030201"
                            "8877665544332211"
                            "00ffeeddccbbaa99"));
}

void tst_LauncherGate::commandLine_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<quint64>("handle");
    QTest::addColumn<QString>("expected");

    QTest::newRow("pipe handle 500") << "C:/Jogos/Zarvenor/cliente.exe" << quint64(500)
                                     << "\"C:/Jogos/Zarvenor/cliente.exe\" --launcher-handle=500";
    QTest::newRow("handle 0 without leading zeros")
        << "/opt/zarvenor/cliente.exe" << quint64(0)
        << "\"/opt/zarvenor/cliente.exe\" --launcher-handle=0";
    // 2^64 - 1 would turn into -1 through a signed type and into 4294967295 through a 32-bit one.
    QTest::newRow("largest 64-bit handle")
        << "C:/Zarvenor/cliente.exe" << quint64(18446744073709551615ULL)
        << "\"C:/Zarvenor/cliente.exe\" --launcher-handle=18446744073709551615";
    QTest::newRow("path with blanks and accents")
        << QString::fromUtf8("C:/Meus Jogos/Zarvenor Online/Ação/cliente.exe") << quint64(1234)
        << QString::fromUtf8("\"C:/Meus Jogos/Zarvenor Online/Ação/cliente.exe\" "
                             "--launcher-handle=1234");
}

void tst_LauncherGate::commandLine()
{
    QFETCH(QString, executable);
    QFETCH(quint64, handle);
    QFETCH(QString, expected);
    QCOMPARE(
        QString::fromStdWString(LauncherGate::clientCommandLine(executable.toStdWString(), handle)),
        expected);
}

void tst_LauncherGate::startHandsOverRecordAndThreeDescriptors()
{
    QTemporaryDir dir;
    QVERIFY(LaunchTestClient::install(dir.path(), "confirm"));

    // Standard input, output and error reach the client as the launcher has them; when the
    // test runs without them, /dev/null takes their place so no decoy lands on their numbers.
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails on a closed descriptor. open returns the lowest free number, and since the
        // loop goes upwards from 0, that number is fd itself.
        if (::fcntl(fd, F_GETFD) == -1)
            QCOMPARE(::open("/dev/null", O_RDWR), fd);
    }
    // Descriptors of the launcher that are not close-on-exec must not reach the client either.
    const int decoyFile = ::open(ZARVENOR_SOURCE_DIR "/README.md", O_RDONLY);
    const int decoySocket = ::socket(AF_INET, SOCK_STREAM, 0);
    int decoyPipe[2] = {-1, -1};
    QVERIFY(decoyFile >= 0 && decoySocket >= 0 && ::pipe(decoyPipe) == 0);
    const QSet<int> decoys = {decoyFile, decoySocket, decoyPipe[0], decoyPipe[1]};

    PendingLaunch launch;
    const bool started = start(clientIn(dir), dir.path(), launch);
    // Closed only after the start, so the child was created while they were open, and before the
    // next check, which would return from the test on failure.
    for (int fd : decoys)
        ::close(fd);
    QVERIFY(started);
    QVERIFY(launch.process > 0);
    QVERIFY(launch.authorizedEvent > 0);

    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(LaunchTestClient::reportPath(dir.path())), reportTimeoutMs);
    const auto report = LaunchTestClient::readReport(dir.path());
    QCOMPARE(report.value("accepted"), QStringLiteral("yes"));
    QCOMPARE(report.value("cmdlineform"), QStringLiteral("ok"));
    // The temporary folder may be reached through a symbolic link, so the expected path is the
    // resolved one.
    QCOMPARE(report.value("cwd"), QDir(dir.path()).canonicalPath());

    // The report carries the record in hexadecimal. By offset it holds the magic at 0, the
    // client's process id at 4, the launcher's handle at 8 and the event at 16. The size check
    // comes first, so the later reads stay inside it.
    const QByteArray record = QByteArray::fromHex(report.value("record").toLatin1());
    QCOMPARE(record.size(), 24);
    QCOMPARE(record.left(4), QByteArray::fromHex("3152565a"));
    QCOMPARE(littleEndian(record, 4, 4), quint64(launch.process));
    QCOMPARE(report.value("pid"), QString::number(launch.process));
    // Descriptor numbers are the same in the client as in the launcher.
    const int pipeFd = report.value("arg1").section(QLatin1Char('='), 1).toInt();
    const int launcherFd = int(littleEndian(record, 8, 8));
    const int eventFd = int(littleEndian(record, 16, 8));
    QCOMPARE(qint64(eventFd), qint64(launch.authorizedEvent));

    QVERIFY(report.value(QStringLiteral("fd.%1").arg(pipeFd)).startsWith("pipe:"));
    QCOMPARE(report.value("launcherkind"), QStringLiteral("pidfd"));
    QCOMPARE(report.value("launcherpid"), QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(report.value("launcherhandle"), QStringLiteral("valid"));
    QCOMPARE(report.value("eventkind"), QStringLiteral("eventfd"));
    QCOMPARE(report.value("eventinitially"), QStringLiteral("clear"));

    // Exactly three descriptors besides standard input, output and error as the launcher has
    // them; the pipe's write end is nowhere in the client.
    const QSet<int> expected = {0, 1, 2, pipeFd, launcherFd, eventFd};
    // Comparing whole sets catches a missing descriptor as well as an extra one.
    QCOMPARE(numbers(report.value("fds")), expected);
    QCOMPARE(report.value("pipeothers"), QStringLiteral("0"));
    // A pipe reports its end only when every write end is closed, so this also covers the
    // launcher's own copy.
    QCOMPARE(report.value("pipeeof"), QStringLiteral("yes"));

    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::isAuthorized(launch), reportTimeoutMs);
    QVERIFY(!LauncherGate::hasEnded(launch));
    LaunchTestClient::stopClients(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(launch), reportTimeoutMs);
    // A child can be waited for only once, so asking again checks that the first answer is
    // remembered. The next line checks that a confirmation outlives its client.
    QVERIFY(LauncherGate::hasEnded(launch));
    QVERIFY(LauncherGate::isAuthorized(launch));
}

void tst_LauncherGate::outcome_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("authorizes");
    QTest::addColumn<bool>("endsByItself");

    // The two flags are independent, and the rows cover all four combinations, plus a confirmation
    // that arrives late.
    QTest::newRow("confirms and stays") << QByteArray("confirm") << true << false;
    QTest::newRow("confirms and exits at once") << QByteArray("confirm-exit") << true << true;
    QTest::newRow("confirms after 300 ms") << QByteArray("confirm-after 300") << true << false;
    QTest::newRow("exits at once") << QByteArray("exit") << false << true;
    QTest::newRow("never confirms") << QByteArray("never") << false << false;
}

void tst_LauncherGate::outcome()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, authorizes);
    QFETCH(bool, endsByItself);

    QTemporaryDir dir;
    QVERIFY(LaunchTestClient::install(dir.path(), mode));
    PendingLaunch launch;
    QVERIFY(start(clientIn(dir), dir.path(), launch));
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(LaunchTestClient::reportPath(dir.path())), reportTimeoutMs);
    QCOMPARE(LaunchTestClient::readReport(dir.path()).value("accepted"), QStringLiteral("yes"));

    // Waiting for the end first matters for "confirm-exit": isAuthorized is then asked for the
    // first time when the client is already gone, and must still see the confirmation.
    if (endsByItself)
        QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(launch), reportTimeoutMs);
    // Something that must not happen cannot be polled for, so the other branch gives a wrong
    // confirmation 400 ms to appear.
    if (authorizes)
        QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::isAuthorized(launch), reportTimeoutMs);
    else
        QTest::qWait(400);
    QCOMPARE(LauncherGate::isAuthorized(launch), authorizes);
    QCOMPARE(LauncherGate::hasEnded(launch), endsByItself);

    // Ending the client must not change the answer: a client that never confirmed stays
    // unauthorized after its end.
    LaunchTestClient::stopClients(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(launch), reportTimeoutMs);
    QCOMPARE(LauncherGate::isAuthorized(launch), authorizes);
}

void tst_LauncherGate::secondStartHasItsOwnHandles()
{
    QTemporaryDir dir;
    QVERIFY(LaunchTestClient::install(dir.path(), "exit"));
    // Stays alive through the whole test. Its event is still open during the second start, so the
    // kernel cannot hand out the same descriptor number again and the two events must differ.
    PendingLaunch first;
    QVERIFY(start(clientIn(dir), dir.path(), first));
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(first), reportTimeoutMs);
    const QString firstRecord = LaunchTestClient::readReport(dir.path()).value("record");

    // Removes the first client's report, so the one read below can only come from the second
    // client.
    LaunchTestClient::clearReport(dir.path());
    QVERIFY(LaunchTestClient::setMode(dir.path(), "confirm-exit"));
    PendingLaunch second;
    QVERIFY(start(clientIn(dir), dir.path(), second));
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::isAuthorized(second), reportTimeoutMs);
    QVERIFY(second.process != first.process);
    QVERIFY(second.authorizedEvent != first.authorizedEvent);
    // Both launches exist here, and the confirmation of the second must not show in the first.
    QVERIFY(!LauncherGate::isAuthorized(first));
    const auto report = LaunchTestClient::readReport(dir.path());
    QCOMPARE(report.value("accepted"), QStringLiteral("yes"));
    QVERIFY(report.value("record") != firstRecord);
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(second), reportTimeoutMs);
}

void tst_LauncherGate::startRefused_data()
{
    QTest::addColumn<QString>("defect");

    QTest::newRow("a folder named cliente.exe") << "folder";
    QTest::newRow("no cliente.exe") << "missing";
    QTest::newRow("cliente.exe that is not a program") << "text";
    QTest::newRow("working directory that does not exist") << "no working directory";
}

void tst_LauncherGate::startRefused()
{
    QFETCH(QString, defect);

    QTemporaryDir dir;
    QString workingDirectory = dir.path();
    // "missing" has no branch: the folder is simply left empty.
    if (defect == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cliente.exe")));
    } else if (defect == QLatin1String("text")) {
        QFile file(clientIn(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
        file.close();
        // With the execute bit set, permissions cannot be the reason for the refusal; only the
        // content can.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    } else if (defect == QLatin1String("no working directory")) {
        // A working client is installed, which leaves the working directory as the only possible
        // cause.
        QVERIFY(LaunchTestClient::install(dir.path(), "confirm-exit"));
        workingDirectory = dir.filePath(QStringLiteral("missing"));
    }

    PendingLaunch launch;
    QVERIFY(!start(clientIn(dir), workingDirectory, launch));
    // Zero stands for no process. Such a launch has not ended either, because nothing was started.
    QCOMPARE(launch.process, LauncherGate::NativeHandle(0));
    QVERIFY(!LauncherGate::hasEnded(launch));
    QVERIFY(!LauncherGate::isAuthorized(launch));
    // The child that could not become the client has already been reaped.
    QVERIFY(!hasZombieChild());
    QVERIFY(!QFile::exists(LaunchTestClient::reportPath(dir.path())));
}

void tst_LauncherGate::startRefusedWhenForkFails()
{
    QTemporaryDir dir;
    QVERIFY(LaunchTestClient::install(dir.path(), "confirm-exit"));
    const int descriptorsBefore = openDescriptorCount();

    // Held by pointer so that the test can release it midway and count descriptors before and
    // after.
    auto launch = std::make_unique<PendingLaunch>();
    bool filtered = false;
    // Starts as true, so only a start that was really tried and refused can turn it false.
    bool started = true;
    // The filter stays for the life of its thread, so a short-lived one takes it and the main
    // thread can still fork in later tests. Results leave through the captured variables and are
    // read only after the join.
    std::thread([&] {
        filtered = failForksOnThisThread();
        if (filtered)
            started = start(clientIn(dir), dir.path(), *launch);
    }).join();
    if (!filtered)
        QSKIP("this kernel does not let a thread install a seccomp filter");

    QVERIFY(!started);
    QCOMPARE(launch->process, LauncherGate::NativeHandle(0));
    QVERIFY(!LauncherGate::hasEnded(*launch));
    QVERIFY(!LauncherGate::isAuthorized(*launch));
    // Only the event is left, in the launch; its release closes it.
    QCOMPARE(openDescriptorCount(), descriptorsBefore + (launch->authorizedEvent > 0 ? 1 : 0));
    launch.reset();
    QCOMPARE(openDescriptorCount(), descriptorsBefore);
    QVERIFY(!QFile::exists(LaunchTestClient::reportPath(dir.path())));
}

void tst_LauncherGate::downloadedClientGetsOwnerExecuteBit()
{
    QTemporaryDir dir;
    QVERIFY(LaunchTestClient::install(dir.path(), "confirm-exit"));
    QFile client(clientIn(dir));
    // Readable and writable but executable by nobody, so the start has to add the missing bit
    // itself.
    const QFileDevice::Permissions downloaded = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(client.setPermissions(downloaded));

    PendingLaunch launch;
    QVERIFY(start(clientIn(dir), dir.path(), launch));
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::isAuthorized(launch), reportTimeoutMs);
    // Owner, group and other bits only; the "user" bits mirror whichever applies to us.
    const auto modeBits = QFileDevice::Permissions(0x7077);
    // The mask leaves out the 0x0700 group of user bits. The permissions go from 0x6044 to 0x7044:
    // the owner's execute bit is added, and group and others gain nothing.
    QCOMPARE(QFileInfo(clientIn(dir)).permissions() & modeBits, downloaded | QFileDevice::ExeOwner);
    QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(launch), reportTimeoutMs);
}

void tst_LauncherGate::releasedLaunchLeavesNoZombie_data()
{
    QTest::addColumn<bool>("endsBeforeRelease");

    QTest::newRow("client ended before the release") << true;
    QTest::newRow("client still running at the release") << false;
}

void tst_LauncherGate::releasedLaunchLeavesNoZombie()
{
    QFETCH(bool, endsBeforeRelease);

    QTemporaryDir dir;
    QVERIFY(LaunchTestClient::install(dir.path(), endsBeforeRelease ? "exit" : "never"));
    auto launch = std::make_unique<PendingLaunch>();
    QVERIFY(start(clientIn(dir), dir.path(), *launch));
    // Copied now, because the launch is gone when the process is looked up.
    const qint64 pid = launch->process;
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(LaunchTestClient::reportPath(dir.path())), reportTimeoutMs);
    if (endsBeforeRelease)
        QTRY_VERIFY_WITH_TIMEOUT(LauncherGate::hasEnded(*launch), reportTimeoutMs);

    launch.reset();
    if (endsBeforeRelease) {
        // No polling here: the child must already be reaped when the release returns.
        QVERIFY(!processExists(pid));
        return;
    }
    // Releasing the launch must not end a running client.
    QVERIFY(processExists(pid));
    // Signal 0 delivers nothing; it only checks that the process exists and may be signalled.
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    LaunchTestClient::stopClients(dir.path());
    // No launch is left to ask about this child, yet its /proc entry must still disappear, so it
    // has to be reaped without one.
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), reportTimeoutMs);
}

// Supplies a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_LauncherGate)
#include "tst_launchergate.moc"
