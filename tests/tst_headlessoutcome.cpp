// The exit code of the headless check mode when its outcomes meet: a completion or failure
// and the deadline handled in one pass of the event loop end with the first of them; and the
// deadline ending a process whose main thread never returns to the event loop.
//
// The service's signals are emitted by the test before the loop runs (the outcome takes them
// queued, as posted events); the deadline is 1 ms and due by then too. Qt delivers posted
// events before due timers in one pass, so every outcome below arrives in the same pass.

#include "headlessoutcome.h"
#include "updaterservice.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace {
enum class Report { Completed, Failed };
constexpr int dueDeadlineMs = 1;
constexpr int noExitCode = -100;
// Run as "<test> --blocked-main-thread", the test program arms this deadline and then blocks
// its main thread for far longer.
const char blockedMainThreadOption[] = "--blocked-main-thread";
constexpr int blockedDeadlineMs = 300;
constexpr int blockedSleepSeconds = 120;
} // namespace

Q_DECLARE_METATYPE(QList<Report>)

class tst_HeadlessOutcome : public QObject
{
    Q_OBJECT

private slots:
    void firstOutcomeWins_data();
    void firstOutcomeWins();
    void deadlineEndsABlockedProcess();
};

void tst_HeadlessOutcome::firstOutcomeWins_data()
{
    QTest::addColumn<QList<Report>>("reports");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("completion and the deadline") << QList<Report> {Report::Completed} << 0;
    QTest::newRow("failure and the deadline") << QList<Report> {Report::Failed} << 1;
    QTest::newRow("completion, failure and the deadline")
        << QList<Report> {Report::Completed, Report::Failed} << 0;
    QTest::newRow("failure, completion and the deadline")
        << QList<Report> {Report::Failed, Report::Completed} << 1;
    QTest::newRow("the deadline alone") << QList<Report> {} << 2;
}

void tst_HeadlessOutcome::firstOutcomeWins()
{
    QFETCH(QList<Report>, reports);
    QFETCH(int, exitCode);

    UpdaterService service;
    HeadlessOutcome outcome(service, dueDeadlineMs);
    for (const Report report : reports) {
        if (report == Report::Completed)
            emit service.updateCompleted(QStringLiteral("1.0"), 0);
        else
            emit service.failed(QStringLiteral("x"));
    }
    QThread::msleep(20); // the deadline is due when the loop starts

    // Ends a loop that nothing else ends, so that a broken outcome fails instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(noExitCode); });
    safety.start(5000);

    QCOMPARE(QCoreApplication::exec(), exitCode);
}

// A main thread stuck in a call (here a sleep, as a file-system call that never returns would
// be) never runs the deadline's timer: the watchdog thread ends the process with code 2 long
// before the sleep would end.
void tst_HeadlessOutcome::deadlineEndsABlockedProcess()
{
    QProcess blocked;
    blocked.setProcessChannelMode(QProcess::ForwardedChannels);
    blocked.start(
        QCoreApplication::applicationFilePath(), {QString::fromLatin1(blockedMainThreadOption)});
    QVERIFY(blocked.waitForStarted());
    QVERIFY(blocked.waitForFinished(blockedSleepSeconds * 1000 / 2));
    QCOMPARE(blocked.exitStatus(), QProcess::NormalExit);
    QCOMPARE(blocked.exitCode(), HeadlessOutcome::deadlineCode);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], blockedMainThreadOption) == 0) {
        QCoreApplication app(argc, argv);
        UpdaterService service;
        HeadlessOutcome outcome(service, blockedDeadlineMs);
        QThread::sleep(blockedSleepSeconds);
        return noExitCode;
    }
    QCoreApplication app(argc, argv);
    tst_HeadlessOutcome test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_headlessoutcome.moc"
