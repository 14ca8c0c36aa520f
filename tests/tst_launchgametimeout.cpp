// A client that never confirms: the time-out notice after 30 s, at a tick of the 50 ms poll,
// with the play button left disabled and the client left running. Its own executable (and
// folder), so that its 30 s run beside the other tests.

#include "launchtestclient.h"
#include "launchwindowtesting.h"
#include "noticecatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <signal.h>

using namespace LaunchWindowTesting;

class tst_LaunchGameTimeout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clientThatNeverConfirms();
};

void tst_LaunchGameTimeout::init()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const char *name : {"testclient-report.txt", "testclient-stop"})
        QFile::remove(dir.filePath(QLatin1String(name)));
}

void tst_LaunchGameTimeout::cleanup()
{
    LaunchTestClient::stopClients(QCoreApplication::applicationDirPath());
    QTRY_VERIFY_WITH_TIMEOUT(!LaunchTestClient::hasZombieChild(), 10000);
}

void tst_LaunchGameTimeout::clientThatNeverConfirms()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QVERIFY(LaunchTestClient::install(folder, "never"));
    auto window = readyWindow();
    QPushButton *button = playButton(*window);
    QVERIFY(button->isEnabled());
    NoticeCatcher catcher;

    QElapsedTimer clock;
    clock.start();
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.titles.size(), 1, 40000);
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= 30000 && elapsed < 32000, qPrintable(QString::number(elapsed)));
    QCOMPARE(catcher.titles.at(0), QStringLiteral("Falha na autorização do cliente"));
    QCOMPARE(catcher.messages.at(0),
        QStringLiteral("O cliente não confirmou a autorização em 30 segundos. Feche o "
                       "cliente e reabra o launcher para tentar novamente. Verifique se "
                       "ambos foram atualizados juntos."));
    QVERIFY(!button->isEnabled());

    const auto report = LaunchTestClient::readReport(folder);
    QCOMPARE(report.value("accepted"), QStringLiteral("yes"));
    QCOMPARE(::kill(report.value("pid").toInt(), 0), 0);
}

QTEST_MAIN(tst_LaunchGameTimeout)
#include "tst_launchgametimeout.moc"
