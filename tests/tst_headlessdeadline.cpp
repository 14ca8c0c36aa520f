// End to end: the 65 s deadline of the headless check mode, with the launcher built for
// 127.0.0.1:ZARVENOR_TEST_PORT_DEADLINE. Two launchers run side by side against one fixture:
// one whose check ends a few seconds before the deadline, one whose check never ends.
//
// The server trickles its bytes: a server that sends nothing at all would trip the updater's
// 60 s transfer time-out first and end the check with a failure (exit code 1).

#include "envelopesigner.h"
#include "fixtureserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int deadlineMs = 65000;
constexpr qint64 trickleBytesPerSecond = 100;
constexpr int lateAnswerSeconds = 58; // leaves room for a slow machine before the deadline
} // namespace

class tst_HeadlessDeadline : public QObject
{
    Q_OBJECT

private slots:
    void deadline();
};

void tst_HeadlessDeadline::deadline()
{
    FixtureServer server;
    QVERIFY2(server.listen(ZARVENOR_TEST_PORT_DEADLINE), qPrintable(server.errorString()));

    const QString version = QStringLiteral("1.5.0");
    FixtureResponse lateAnswer = FixtureResponse::signedEnvelope(manifestPayload(version,
        server.clientBaseUrl(version), {manifestFile(QStringLiteral("cliente.exe"), "x")}));
    lateAnswer.totalSize = trickleBytesPerSecond * lateAnswerSeconds; // padded with blanks
    QVERIFY(lateAnswer.body.size() < lateAnswer.totalSize);
    lateAnswer.bytesPerSecond = trickleBytesPerSecond;
    FixtureResponse neverEnding = lateAnswer;
    neverEnding.totalSize = -1;
    neverEnding.endless = true;
    server.queueApiResponse(QStringLiteral("manifest"), lateAnswer);
    server.queueApiResponse(QStringLiteral("manifest"), neverEnding);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString source = QStringLiteral(ZARVENOR_TEST_LAUNCHER_DEADLINE);
    const QString launcher = root.filePath(QFileInfo(source).fileName());
    QVERIFY(QFile::copy(source, launcher));
    QTemporaryDir runtimeDir; // Qt's runtime folder for the launchers, 0700
    QVERIFY(runtimeDir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());

    QSignalSpy received(&server, &FixtureServer::requestReceived);
    QProcess completing;
    QSignalSpy completingFinished(&completing, &QProcess::finished);
    completing.setProcessChannelMode(QProcess::ForwardedChannels);
    completing.setProcessEnvironment(environment);
    completing.start(launcher, {QStringLiteral("--verify-updater-api")});
    QVERIFY(completing.waitForStarted());
    QVERIFY(received.wait(20000)); // the first request takes the late answer

    QProcess running;
    QSignalSpy runningFinished(&running, &QProcess::finished);
    running.setProcessChannelMode(QProcess::ForwardedChannels);
    running.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    running.start(launcher, {QStringLiteral("--verify-updater-api")});
    QVERIFY(running.waitForStarted());

    QVERIFY(completingFinished.wait(deadlineMs + 20000));
    QCOMPARE(completing.exitStatus(), QProcess::NormalExit);
    QCOMPARE(completing.exitCode(), 0);

    QVERIFY(runningFinished.count() == 1 || runningFinished.wait(deadlineMs + 20000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QCOMPARE(running.exitCode(), 2);
    QVERIFY2(elapsed >= deadlineMs - 500, qPrintable(QString::number(elapsed)));
    QCOMPARE(server.apiRequests().size(), 2);
}

QTEST_GUILESS_MAIN(tst_HeadlessDeadline)
#include "tst_headlessdeadline.moc"
