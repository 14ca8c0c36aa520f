// The status area of the launcher window, driven through the four slots that the update
// service's signals reach.

#include "buildconfig.h"
#include "clientexecutable.h"
#include "mainwindow.h"
#include "support/windowtesting.h"
#include "updaterservice.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <climits>
#include <memory>

using namespace WindowTesting;

namespace {
// The window is expected to show this text when a completion is reported while
// clientExecutablePath() finds no client; completedWithoutClient() compares the result line with
// it.
const QString missingClient
    = QStringLiteral("O manifesto foi concluído, mas cliente.exe não foi instalado.");
// The three style sheets are compared as exact strings, so a changed colour, or even a changed
// blank, in the window has to be repeated here. Neutral goes with a running check, success with a
// completion and failure with an interruption.
const QString neutralSheet = QStringLiteral("color: #bcae92;");
const QString successSheet = QStringLiteral("color: #72cf65;");
const QString failureSheet = QStringLiteral("color: #e16e5d;");

// Borrowed pointers to the widgets under test. The window owns them, so a StatusArea may be used
// only while its window lives; the tests declare the window first.
struct StatusArea
{
    // The labels and the button are found by object name, so a renamed widget has to be renamed
    // here too. The bar is found by type alone, which works as long as the window has one
    // QProgressBar.
    explicit StatusArea(MainWindow &window) :
        status(window.findChild<QLabel *>(QStringLiteral("statusLabel"))),
        percent(window.findChild<QLabel *>(QStringLiteral("percentLabel"))),
        result(window.findChild<QLabel *>(QStringLiteral("resultLabel"))),
        version(window.findChild<QLabel *>(QStringLiteral("versionLabel"))),
        bar(window.findChild<QProgressBar *>()),
        play(window.findChild<QPushButton *>(QStringLiteral("playButton")))
    {
    }
    QLabel *status;
    QLabel *percent;
    QLabel *result;
    QLabel *version;
    QProgressBar *bar;
    QPushButton *play;
};

// The situations enter() can put a fresh window into before the call under test.
enum class Prior { Start, Checking, Ready, Interrupted };

// Which slot carries a long text, and so which line shows it.
enum class Line { Status, ProgressDetail, Failure };

// Progress details and failure messages share the result label; only a status text goes to the
// status label.
QLabel *labelFor(const StatusArea &area, Line line)
{
    return line == Line::Status ? area.status : area.result;
}

// Sends `text` through the slot that feeds `line`. For ProgressDetail the status text is a short
// fixed one, and for Status the detail is empty, so the text under test is the only long one.
void report(MainWindow &window, Line line, const QString &text)
{
    switch (line) {
    case Line::Status:
        window.handleUpdaterStatus(text, QString());
        break;
    case Line::ProgressDetail:
        window.handleUpdaterStatus(QStringLiteral("CONFERINDO SEU JOGO..."), text);
        break;
    case Line::Failure:
        window.handleUpdaterFailure(text);
        break;
    }
}

// What `label` paints, on a transparent ground.
QImage painted(QLabel *label)
{
    // Both grabs that longLines() compares get the same pixel format this way; QImage's == is
    // false for images of different formats.
    return label->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

// Lets the enums be used as test data columns, which Qt Test stores through the meta-type system.
Q_DECLARE_METATYPE(Prior)
Q_DECLARE_METATYPE(Line)

class tst_UpdatePresentation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void progress_data();
    void progress();
    void progressKeepsPlayButton();
    void status_data();
    void status();
    void statusKeepsProgress();
    void completed_data();
    void completed();
    void completedTwice();
    void completedWithoutClient();
    void failure();
    void failureAfterCompletion();
    void retryInPlayButtonPlace();
    void fullBarOnlyWhenCompleted();
    void serviceTextsArePlain();
    void longLines_data();
    void longLines();
    void serviceSignalsReachTheSlots();

private:
    void enter(MainWindow &window, Prior prior);
    std::unique_ptr<ClientExecutableStandIn> client;
};

void tst_UpdatePresentation::initTestCase()
{
    // Done before the first window is built. failure() and completedWithoutClient() expect the
    // version label to read "Versão " followed by ZARVENOR_VERSION.
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    // A stand-in left behind by an interrupted run would make every completion succeed.
    QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath("cliente.exe"));
    // The tests rely on starting without a client: completion has to fail unless a test makes the
    // executable itself. This also catches a leftover file that could not be removed.
    QVERIFY(clientExecutablePath().isEmpty());
}

// Runs after each test function and each data row, also when a check in it failed and returned
// early, so a client made for one row cannot make the next one's completion succeed.
void tst_UpdatePresentation::cleanup()
{
    client.reset();
}

// Reaches the prior state through the same slots the service uses, so the window gets there as it
// would in a real check and not by setting widgets directly.
void tst_UpdatePresentation::enter(MainWindow &window, Prior prior)
{
    switch (prior) {
    case Prior::Start:
        break;
    case Prior::Checking:
        window.handleUpdaterStatus(QStringLiteral("VERIFICANDO VERSÃO..."),
            QStringLiteral("Consultando a versão mais recente do cliente."));
        break;
    case Prior::Ready: {
        // The executable has to exist while the completion is handled, or the window would report
        // an interruption. It lives only to the end of this block, so a test that enters Ready
        // goes on without a client file.
        ClientExecutableStandIn present;
        window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 0);
        break;
    }
    case Prior::Interrupted:
        window.handleUpdaterFailure(QStringLiteral("Falha ao baixar data/a.pak: tempo esgotado"));
        break;
    }
}

// Each row gives the reported percentage and the one shown. Values outside 0 to 100 are pulled to
// the nearer end, the int extremes included.
void tst_UpdatePresentation::progress_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("shown");
    QTest::newRow("-5 clamps to 0") << -5 << 0;
    QTest::newRow("0") << 0 << 0;
    // The label is a plain number and a percent sign: 7 gives "7%" and not "07%".
    QTest::newRow("7, no leading zero") << 7 << 7;
    QTest::newRow("57") << 57 << 57;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("150 clamps to 100") << 150 << 100;
    QTest::newRow("INT_MIN") << INT_MIN << 0;
    QTest::newRow("INT_MAX") << INT_MAX << 100;
}

void tst_UpdatePresentation::progress()
{
    QFETCH(int, percent);
    QFETCH(int, shown);

    MainWindow window;
    // Takes the window's own service out, so that no report of a real check mixes with the slot
    // calls made here.
    removeUpdater(window);
    StatusArea area(window);
    // Moves the bar away from its start first. If the report under test were ignored, the bar
    // would stay at 42, which no row expects; the rows that expect 0 could otherwise pass without
    // any effect.
    window.handleUpdaterProgress(42);
    window.handleUpdaterProgress(percent);
    // The row 100 expects a full bar because no status report has begun a check in this window.
    // During a check the same report stops at 99, see fullBarOnlyWhenCompleted().
    QCOMPARE(area.bar->value(), shown);
    QCOMPARE(area.percent->text(), QStringLiteral("%1%").arg(shown));
    // Progress touches only the bar and the percentage; both text lines still hold what a new
    // window shows.
    QCOMPARE(area.status->text(), QStringLiteral("VERIFICANDO ARQUIVOS..."));
    QCOMPARE(area.result->text(), QStringLiteral("Preparando verificação segura..."));
}

void tst_UpdatePresentation::progressKeepsPlayButton()
{
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    enter(window, Prior::Ready);
    // Makes sure the window really became ready, since the check after the progress report would
    // mean nothing with a button that had never been enabled.
    QVERIFY(area.play->isEnabled());
    window.handleUpdaterProgress(30);
    QVERIFY(area.play->isEnabled());
    // A progress report alone does not bring the area back to checking; that takes a status
    // report.
    QCOMPARE(area.status->text(), QStringLiteral("CLIENTE PRONTO"));
}

// The two rows with an empty detail come after a state that left a text in the result line, so
// they show that the old message is cleared and not kept.
void tst_UpdatePresentation::status_data()
{
    QTest::addColumn<Prior>("prior");
    QTest::addColumn<QString>("detail");
    QTest::newRow("from start") << Prior::Start << QStringLiteral("Consultando a versão.");
    QTest::newRow("empty detail after a failure") << Prior::Interrupted << QString();
    QTest::newRow("empty detail after a completion") << Prior::Ready << QString();
    QTest::newRow("while checking") << Prior::Checking << QStringLiteral("Arquivo 2 de 9: a.pak");
}

// Every status report puts the area into checking: the service's texts, the neutral colour
// and a disabled play button, whatever came before.
void tst_UpdatePresentation::status()
{
    QFETCH(Prior, prior);
    QFETCH(QString, detail);

    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    enter(window, prior);
    // Read before the report because it depends on the prior state: "Cliente 2.4.1" after Ready,
    // the launcher's version after the others.
    const QString versionBefore = area.version->text();
    window.handleUpdaterStatus(QStringLiteral("CONFERINDO SEU JOGO..."), detail);
    QCOMPARE(area.status->text(), QStringLiteral("CONFERINDO SEU JOGO..."));
    QCOMPARE(area.result->text(), detail);
    QCOMPARE(area.result->styleSheet(), neutralSheet);
    QVERIFY(!area.play->isEnabled());
    QCOMPARE(area.version->text(), versionBefore);
}

void tst_UpdatePresentation::statusKeepsProgress()
{
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    window.handleUpdaterProgress(64);
    window.handleUpdaterStatus(
        QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), QStringLiteral("data/a.pak"));
    // A change of phase leaves the last percentage in place: 64 stays until the next progress
    // report.
    QCOMPARE(area.bar->value(), 64);
    QCOMPARE(area.percent->text(), QStringLiteral("64%"));
}

// Zero and negative counts give the sentence without a number. From 1 on the count is shown in one
// fixed form, "arquivo(s)", for singular and plural.
void tst_UpdatePresentation::completed_data()
{
    QTest::addColumn<int>("updatedFiles");
    QTest::addColumn<QString>("result");
    QTest::newRow("nothing downloaded") << 0 << QStringLiteral("✓ Cliente atualizado e validado");
    QTest::newRow("three files") << 3
                                 << QStringLiteral("✓ 3 arquivo(s) atualizado(s) e validado(s)");
    QTest::newRow("one file") << 1 << QStringLiteral("✓ 1 arquivo(s) atualizado(s) e validado(s)");
    QTest::newRow("negative count") << -1 << QStringLiteral("✓ Cliente atualizado e validado");
    // The test sets no locale, so the dot in 12.345 has to come from the window and not from the
    // settings of the machine that runs the test.
    QTest::newRow("many files, thousands grouped as in Portuguese")
        << 12345 << QStringLiteral("✓ 12.345 arquivo(s) atualizado(s) e validado(s)");
}

void tst_UpdatePresentation::completed()
{
    QFETCH(int, updatedFiles);
    QFETCH(QString, result);

    client = std::make_unique<ClientExecutableStandIn>();
    // Without this check, an executable that could not be created would show up further down as a
    // puzzling interruption text.
    QVERIFY(client->isPresent());
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    enter(window, Prior::Checking);
    // While the check runs this report shows 99 %, so the 100 % compared at the end comes from the
    // completion.
    window.handleUpdaterProgress(100);
    window.handleUpdaterCompleted(QStringLiteral("2.4.1"), updatedFiles);

    QCOMPARE(area.status->text(), QStringLiteral("CLIENTE PRONTO"));
    QCOMPARE(area.result->text(), result);
    // Names the check mark by its code point as well, so that the expectation does not rest on the
    // literal's spelling in the data rows alone.
    QVERIFY(area.result->text().startsWith(QStringLiteral("\u2713 ")));
    QCOMPARE(area.result->styleSheet(), successSheet);
    QCOMPARE(area.version->text(), QStringLiteral("Cliente 2.4.1"));
    QVERIFY(area.play->isEnabled());
    QCOMPARE(area.percent->text(), QStringLiteral("100%"));
    QCOMPARE(area.bar->value(), 100);
}

// A repeated completion has to leave the area as the first one did: same count, same version and
// an enabled button.
void tst_UpdatePresentation::completedTwice()
{
    client = std::make_unique<ClientExecutableStandIn>();
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 3);
    window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 3);
    QCOMPARE(area.status->text(), QStringLiteral("CLIENTE PRONTO"));
    QCOMPARE(area.result->text(), QStringLiteral("✓ 3 arquivo(s) atualizado(s) e validado(s)"));
    QCOMPARE(area.version->text(), QStringLiteral("Cliente 2.4.1"));
    QVERIFY(area.play->isEnabled());
}

void tst_UpdatePresentation::completedWithoutClient()
{
    // Confirms the premise that no client is left over from the completion tests that ran before.
    QVERIFY(clientExecutablePath().isEmpty());
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    enter(window, Prior::Checking);
    window.handleUpdaterProgress(80);
    window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 5);

    // The completion is turned into an interruption: it looks like a failure reported by the
    // service, with the window's own message.
    QCOMPARE(area.status->text(), QStringLiteral("ATUALIZAÇÃO INTERROMPIDA"));
    QCOMPARE(area.result->text(), missingClient);
    QCOMPARE(area.result->styleSheet(), failureSheet);
    // The announced 2.4.1 is not shown as the client's version, because no client was found to
    // carry it.
    QCOMPARE(area.version->text(), QStringLiteral("Versão " ZARVENOR_VERSION));
    QVERIFY(!area.play->isEnabled());
    // Only a successful completion fills the bar; here it stays at the last report, 80.
    QCOMPARE(area.percent->text(), QStringLiteral("80%"));
}

void tst_UpdatePresentation::failure()
{
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    enter(window, Prior::Checking);
    window.handleUpdaterProgress(35);
    const QString message = QStringLiteral("A API de atualização respondeu com HTTP 503.");
    window.handleUpdaterFailure(message);

    QCOMPARE(area.status->text(), QStringLiteral("ATUALIZAÇÃO INTERROMPIDA"));
    QCOMPARE(area.result->text(), message);
    QCOMPARE(area.result->styleSheet(), failureSheet);
    QVERIFY(!area.play->isEnabled());
    // The bar and percentage stay where the check stopped, so the user sees how far it got.
    QCOMPARE(area.percent->text(), QStringLiteral("35%"));
    QCOMPARE(area.bar->value(), 35);
    QCOMPARE(area.version->text(), QStringLiteral("Versão " ZARVENOR_VERSION));
}

void tst_UpdatePresentation::failureAfterCompletion()
{
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    enter(window, Prior::Ready);
    QCOMPARE(area.version->text(), QStringLiteral("Cliente 2.4.1"));
    window.handleUpdaterFailure(QStringLiteral("Não foi possível consultar a atualização: x"));
    // A version shown by an earlier completion survives a later failure. In failure() nothing had
    // completed, so the launcher's version stays there.
    QCOMPARE(area.version->text(), QStringLiteral("Cliente 2.4.1"));
    QVERIFY(!area.play->isEnabled());
    QCOMPARE(area.status->text(), QStringLiteral("ATUALIZAÇÃO INTERROMPIDA"));
}

// After a failure "TENTAR NOVAMENTE" takes the play button's place, enabled; the next status
// report (the new check) or a completion gives the place back to the play button.
void tst_UpdatePresentation::retryInPlayButtonPlace()
{
    // Needed for the completion at the end, which would otherwise count as an interruption and
    // keep the retry button.
    client = std::make_unique<ClientExecutableStandIn>();
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    auto *retry = window.findChild<QPushButton *>(QStringLiteral("retryButton"));
    // The window is not shown in this test, and isVisible() is false for every child of an unshown
    // window. isHidden() tells whether the widget itself was hidden.
    QVERIFY(retry->isHidden());
    QVERIFY(!area.play->isHidden());

    window.handleUpdaterFailure(QStringLiteral("Não foi possível consultar a atualização: x"));
    QVERIFY(!retry->isHidden());
    QVERIFY(retry->isEnabled());
    QVERIFY(area.play->isHidden());
    // The hidden play button is disabled too, so it does not start out enabled when the next
    // status report brings it back.
    QVERIFY(!area.play->isEnabled());
    QCOMPARE(retry->geometry(), area.play->geometry());

    window.handleUpdaterStatus(QStringLiteral("VERIFICANDO VERSÃO..."), QString());
    QVERIFY(retry->isHidden());
    QVERIFY(!area.play->isHidden());
    QVERIFY(!area.play->isEnabled());

    // Brings the retry button back first, so that the completion, and not the status report above,
    // is what has to remove it.
    window.handleUpdaterFailure(QStringLiteral("Falha."));
    window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 0);
    QVERIFY(retry->isHidden());
    QVERIFY(area.play->isEnabled());
}

// 100 % means done: while a check runs the bar stops at 99 %, so the verification's end is no
// full bar that the downloads then empty; the completion shows the 100 % that was held back.
void tst_UpdatePresentation::fullBarOnlyWhenCompleted()
{
    client = std::make_unique<ClientExecutableStandIn>();
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    // Checks the bar and the label together, so that the two cannot drift apart unnoticed.
    const auto shows = [&area](int percent) {
        return area.bar->value() == percent
            && area.percent->text() == QStringLiteral("%1%").arg(percent);
    };

    // The status report begins the check, and from here on the bar stops at 99. The report of 98
    // then shows that lower values pass unchanged.
    window.handleUpdaterStatus(QStringLiteral("CONFERINDO SEU JOGO..."), QString());
    window.handleUpdaterProgress(98);
    QVERIFY(shows(98));
    window.handleUpdaterProgress(100);
    QVERIFY(shows(99));
    window.handleUpdaterStatus(QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), QStringLiteral("a.pak"));
    // The downloads count from the start again, so the bar has to be able to go back from 99 to 0.
    window.handleUpdaterProgress(0);
    QVERIFY(shows(0));
    // Too large a value is held back in the same way: 150 is limited to 100 and then shown as 99.
    window.handleUpdaterProgress(150);
    QVERIFY(shows(99));
    window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 1);
    QVERIFY(shows(100));

    // A failure after a full report: not done, the bar stays short of full.
    window.handleUpdaterStatus(QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), QStringLiteral("a.pak"));
    window.handleUpdaterProgress(100);
    window.handleUpdaterFailure(QStringLiteral("A validação SHA-256 falhou para a.pak."));
    QVERIFY(shows(99));
}

// The service's texts may quote a server's error text or a manifest path; the status and
// result lines show them as they are, never as markup.
void tst_UpdatePresentation::serviceTextsArePlain()
{
    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    // The format is what matters here: QLabel's default, AutoText, guesses from the content and
    // would render the tags, while text() returns the same string in either case.
    QCOMPARE(area.status->textFormat(), Qt::PlainText);
    QCOMPARE(area.result->textFormat(), Qt::PlainText);
    const QString message
        = QStringLiteral("A API de atualização respondeu com HTTP 500: <b>erro</b> <img src=x>");
    window.handleUpdaterFailure(message);
    QCOMPARE(area.result->text(), message);
}

// `fits` has to hold at every size longLines() tries, so a text belongs here only if it is clearly
// short or clearly too long.
void tst_UpdatePresentation::longLines_data()
{
    QTest::addColumn<Line>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");

    QTest::newRow("short failure")
        << Line::Failure << QStringLiteral("Falha ao baixar data/a.pak: tempo esgotado") << true;
    QTest::newRow("short status") << Line::Status << QStringLiteral("VERIFICANDO VERSÃO...")
                                  << true;
    QTest::newRow("TLS failure") << Line::Failure
                                 << QStringLiteral(
                                        "Não foi possível consultar a atualização: SSL handshake "
                                        "failed: error:0A000086:SSL routines::certificate verify "
                                        "failed (unable to get local issuer certificate)")
                                 << false;
    QTest::newRow("progress with a long path")
        << Line::ProgressDetail
        << QStringLiteral("Arquivo 1834 de 4210: data/maps/region-north/dungeons/level-07/tiles/"
                          "terrain-overlay-high.pak | 118,5 / 4096,0 MB")
        << false;
    QTest::newRow("long status") << Line::Status
                                 << QStringLiteral(
                                        "BAIXANDO ATUALIZAÇÃO... BAIXANDO ATUALIZAÇÃO... "
                                        "BAIXANDO ATUALIZAÇÃO...")
                                 << false;
}

// A line too long for its label is painted elided at the right with "…" and carries the
// whole text as its tool tip; a line that fits is painted unchanged, without a tool tip. The
// label keeps its place, its plain-text format and the whole text, also after the window (and
// with it the label and its font) has been resized.
void tst_UpdatePresentation::longLines()
{
    QFETCH(Line, line);
    QFETCH(QString, text);
    QFETCH(bool, fits);

    MainWindow window;
    removeUpdater(window);
    StatusArea area(window);
    QLabel *label = labelFor(area, line);
    // One window goes through all sizes, first larger and then smaller, so a text or tool tip left
    // from the previous size would be noticed.
    for (const QSize size : {QSize(1280, 720), QSize(1600, 900), QSize(960, 540)}) {
        QVERIFY(showAtSize(window, size));
        // Taken before the report, to show that the length of the text does not move or widen the
        // label.
        const QRect placed = label->geometry();
        report(window, line, text);
        QCOMPARE(label->geometry(), placed);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);

        // Computed from the label's present font and inner width, both of which may change with
        // the window size, so that the expected text follows the layout.
        const QString elided
            = label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
        QCOMPARE(elided == text, fits); // the row's own premise, at this size
        QCOMPARE(label->toolTip(), fits ? QString() : text);
        if (fits)
            continue;
        QVERIFY(elided.endsWith(QChar(0x2026)));
        // Grabbed while the label holds the whole text; the next report replaces it.
        const QImage shown = painted(label);
        // The shortened text fits, so the label paints it without eliding and drops the tool tip.
        // Equal images then show that the long text was painted in exactly this shortened form.
        report(window, line, elided); // fits: painted as it is
        QCOMPARE(label->toolTip(), QString());
        QCOMPARE(shown, painted(label));
    }
}

// The slots are called directly elsewhere in this file; here the service stays in the window, and
// its signals show that the connections exist.
void tst_UpdatePresentation::serviceSignalsReachTheSlots()
{
    client = std::make_unique<ClientExecutableStandIn>();
    MainWindow window;
    auto *service = window.findChild<UpdaterService *>();
    QVERIFY(service);
    StatusArea area(window);

    // Signals are public functions in Qt, so the test can emit them in the service's place,
    // without a server. The labels are read right after each emit, so the slots have to run at
    // once and not through the event loop.
    emit service->statusChanged(
        QStringLiteral("BAIXANDO ATUALIZAÇÃO..."), QStringLiteral("data/a.pak"));
    QCOMPARE(area.status->text(), QStringLiteral("BAIXANDO ATUALIZAÇÃO..."));
    QCOMPARE(area.result->text(), QStringLiteral("data/a.pak"));
    emit service->progressChanged(61);
    QCOMPARE(area.percent->text(), QStringLiteral("61%"));
    emit service->updateCompleted(QStringLiteral("3.0.0"), 2);
    QCOMPARE(area.version->text(), QStringLiteral("Cliente 3.0.0"));
    QVERIFY(area.play->isEnabled());
    emit service->failed(QStringLiteral("Falha."));
    QCOMPARE(area.result->text(), QStringLiteral("Falha."));
    QVERIFY(!area.play->isEnabled());
}

// Widgets need a QApplication, which this macro creates when Qt Widgets is in use.
QTEST_MAIN(tst_UpdatePresentation)
#include "tst_updatepresentation.moc"
