// The launcher's modal notice dialog.

#include "buildconfig.h"
#include "launchernotice.h"
#include "mainwindow.h"
#include "support/windowtesting.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace WindowTesting;

namespace {
// What the dialog showed, read while it was open.
struct Seen
{
    // While this is false the other fields hold only their defaults, so each test checks it before
    // them.
    bool found = false;
    QString objectName;
    QString windowTitle;
    Qt::WindowFlags flags;
    QRect geometry; // global
    QPoint parentCentre; // global
    QPoint ownCentre; // of the dialog's own rectangle
    QString title;
    Qt::Alignment titleAlignment;
    bool titleWraps = false;
    int titleHeight = 0;
    QString message;
    // The default differs from the expected PlainText, so a format that was never recorded cannot
    // pass.
    Qt::TextFormat messageFormat = Qt::AutoText;
    bool messageWraps = false;
    int messageWidth = 0;
    int messageHeight = 0;
    // The height the label asks for at the width it has. A smaller messageHeight would mean text
    // cut off.
    int messageHeightNeeded = 0;
    int lineSpacing = 0;
    QString buttonText;
    QSize buttonSize;
    bool buttonIsDefault = false;
    int sheetLength = 0;
    // -1 is neither Rejected (0) nor Accepted (1), so it shows that the dialog never reported a
    // result.
    int result = -1;
};

using Closer = std::function<void(QDialog *)>;

// Shows the notice over `parent` and, once it is open, records what it shows and closes it
// with `close`. Returns after showLauncherNotice has returned.
Seen showAndClose(
    QWidget *parent, const QString &title, const QString &message, const Closer &close)
{
    Seen seen;
    // showLauncherNotice returns only once the dialog is closed, so the dialog has to be examined
    // from a timer that fires while that call is still running.
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Early ticks may find no dialog, or one that is not visible yet and has no final layout.
        // They do nothing, and the next tick looks again 10 ms later.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before anything is read, so that no further tick records or closes the dialog a
        // second time.
        probe.stop();
        seen.found = true;
        seen.objectName = dialog->objectName();
        seen.windowTitle = dialog->windowTitle();
        seen.flags = dialog->windowFlags();
        seen.geometry = dialog->frameGeometry();
        // Taken while the dialog is open, so a test can compare it with the window's position
        // afterwards.
        seen.parentCentre = parent->mapToGlobal(parent->rect().center());
        seen.ownCentre = dialog->rect().center();
        seen.sheetLength = int(dialog->styleSheet().size());
        // Only the title is recognised by name. Each other label is taken for the message, so a
        // further label in the dialog would overwrite these fields.
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->objectName() == QLatin1String("noticeTitle")) {
                seen.title = label->text();
                seen.titleAlignment = label->alignment();
                seen.titleWraps = label->wordWrap();
                seen.titleHeight = label->height();
            } else {
                seen.message = label->text();
                seen.messageFormat = label->textFormat();
                seen.messageWraps = label->wordWrap();
                seen.messageWidth = label->width();
                seen.messageHeight = label->height();
                seen.messageHeightNeeded = label->heightForWidth(label->width());
                seen.lineSpacing = label->fontMetrics().lineSpacing();
            }
        }
        if (auto *button = dialog->findChild<QPushButton *>()) {
            seen.buttonText = button->text();
            seen.buttonSize = button->size();
            seen.buttonIsDefault = button->isDefault();
        }
        // Connected before close runs, because closing emits finished at once and a later
        // connection would miss it.
        QObject::connect(dialog, &QDialog::finished, [&seen](int result) { seen.result = result; });
        close(dialog);
    });
    probe.start();
    // Should the dialog never be found, it is still closed, and the test fails on `found`.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    safety.start(10000);
    // Both timers must be running by now, as this call blocks. They are local, so leaving the
    // function stops them.
    showLauncherNotice(parent, title, message);
    return seen;
}

// The key goes to the child that holds the focus, as it would for a user, and to the dialog itself
// when no child has it.
void pressKey(QDialog *dialog, Qt::Key key)
{
    QWidget *focus = dialog->focusWidget();
    QTest::keyClick(focus ? focus : dialog, key);
}
} // namespace

class tst_LauncherNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void content();
    void plainText();
    void wrapping();
    void centring_data();
    void centring();
    void closing_data();
    void closing();

private:
    void prepare(MainWindow &window);
};

// Runs once before the first test, so the version is set before a MainWindow is built.
void tst_LauncherNotice::initTestCase()
{
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

// The updater goes before the window is shown, so it cannot act on the window during a test. A
// failed check returns from here only: the calling test counts as failed but continues.
void tst_LauncherNotice::prepare(MainWindow &window)
{
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
}

void tst_LauncherNotice::content()
{
    MainWindow window;
    prepare(window);
    const Seen seen = showAndClose(&window, QStringLiteral("Falha ao iniciar"),
        QStringLiteral("Não foi possível iniciar cliente.exe."),
        [](QDialog *dialog) { pressKey(dialog, Qt::Key_Return); });
    QVERIFY(seen.found);
    QCOMPARE(seen.objectName, QStringLiteral("launcherNotice"));
    QCOMPARE(seen.windowTitle, QStringLiteral("Falha ao iniciar"));
    // Without a window frame, frameGeometry is the dialog's own rectangle, so the width of 500
    // below includes no border.
    QCOMPARE(seen.flags, Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(seen.geometry.width(), 500);
    QCOMPARE(seen.title, QStringLiteral("Falha ao iniciar"));
    QCOMPARE(seen.titleAlignment, Qt::AlignCenter);
    QVERIFY(seen.titleWraps);
    QCOMPARE(seen.message, QStringLiteral("Não foi possível iniciar cliente.exe."));
    QCOMPARE(seen.messageFormat, Qt::PlainText);
    QVERIFY(seen.messageWraps);
    QCOMPARE(seen.buttonText, QStringLiteral("OK"));
    QCOMPARE(seen.buttonSize, QSize(130, 38));
    QVERIFY(seen.buttonIsDefault);
    // The exact number of characters in the style sheet. An edit that changes its length has to
    // change this number too.
    QCOMPARE(seen.sheetLength, 464);
    // Built for the call and gone with it.
    QVERIFY(!window.findChild<QDialog *>());
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_LauncherNotice::plainText()
{
    MainWindow window;
    prepare(window);
    // Holds tags, an entity, a link and an image, which a label left to detect the format would
    // take for rich text.
    const QString message
        = QStringLiteral("<b>Atenção</b> &amp; <a href=\"https://x\">link</a> <img src=\"y\">");
    const Seen seen = showAndClose(
        &window, QStringLiteral("Aviso"), message, [](QDialog *dialog) { dialog->accept(); });
    QVERIFY(seen.found);
    QCOMPARE(seen.message, message);
    // text() returns the source string in either format, so it is this check that shows the markup
    // is displayed literally.
    QCOMPARE(seen.messageFormat, Qt::PlainText);
}

// A long message wraps within the fixed 500 pixels and the dialog grows downwards; a long
// title wraps too and stays centred.
void tst_LauncherNotice::wrapping()
{
    MainWindow window;
    prepare(window);
    const auto accept = [](QDialog *dialog) { dialog->accept(); };
    // The baseline for the height comparisons below, which thus hold for whatever font the machine
    // has.
    const Seen shortNotice = showAndClose(
        &window, QStringLiteral("Falha ao iniciar"), QStringLiteral("Curta."), accept);
    const QString longMessage = QStringLiteral(
        "O cliente não confirmou a autorização em 30 segundos. Feche o cliente e reabra o "
        "launcher para tentar novamente. Verifique se ambos foram atualizados juntos.");
    const QString longTitle = QStringLiteral(
        "Falha na autorização do cliente depois de uma espera muito longa e sem resposta");
    const Seen longNotice = showAndClose(&window, longTitle, longMessage, accept);
    QVERIFY(shortNotice.found);
    QVERIFY(longNotice.found);

    QCOMPARE(longNotice.geometry.width(), 500);
    // 448 pixels: the fixed width less 26 on each side.
    QCOMPARE(longNotice.messageWidth, 500 - 26 - 26);
    // Two line heights or more prove that the message wrapped. On failure the measured height is
    // printed.
    QVERIFY2(longNotice.messageHeight >= 2 * longNotice.lineSpacing,
        qPrintable(QString::number(longNotice.messageHeight)));
    QVERIFY(longNotice.messageHeight >= longNotice.messageHeightNeeded);
    QVERIFY(longNotice.titleHeight > shortNotice.titleHeight);
    QCOMPARE(longNotice.titleAlignment, Qt::AlignCenter);
    QVERIFY(longNotice.geometry.height() > shortNotice.geometry.height());
}

void tst_LauncherNotice::centring_data()
{
    QTest::addColumn<QPoint>("windowAt");
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("at the origin") << QPoint(0, 0) << QSize(1280, 720);
    QTest::newRow("moved") << QPoint(310, 205) << QSize(1280, 720);
    // Odd sizes test the rounding. QRect::center rounds down, which gives x = 639 for a width of
    // 1280 and 480 for 961.
    QTest::newRow("moved and resized") << QPoint(77, 33) << QSize(961, 541);
    // With no frame around it, this window has its centre at (-261, -41), and the dialog must
    // follow it there instead of being pushed back onto the screen.
    QTest::newRow("partly off screen, not clamped") << QPoint(-900, -400) << QSize(1280, 720);
}

void tst_LauncherNotice::centring()
{
    QFETCH(QPoint, windowAt);
    QFETCH(QSize, windowSize);

    MainWindow window;
    prepare(window);
    window.resize(windowSize);
    window.move(windowAt);
    // The window system may apply a move or resize later, so the test waits for both before the
    // dialog takes its position from the window.
    QTRY_COMPARE(window.pos(), windowAt);
    QTRY_COMPARE(window.size(), windowSize);

    const Seen seen = showAndClose(&window, QStringLiteral("Cliente não encontrado"),
        QStringLiteral("O arquivo cliente.exe não foi encontrado na "
                       "pasta do launcher."),
        [](QDialog *dialog) { dialog->accept(); });
    QVERIFY(seen.found);
    QCOMPARE(seen.parentCentre, window.mapToGlobal(window.rect().center()));
    // Centre lies on centre. A dialog 500 wide has its own centre at x = 249, so over a 1280 wide
    // window at the origin its left edge is at 639 - 249 = 390.
    QCOMPARE(seen.geometry.topLeft(), seen.parentCentre - seen.ownCentre);
}

void tst_LauncherNotice::closing_data()
{
    QTest::addColumn<int>("how"); // 0 Return, 1 Enter, 2 Escape, 3 click
    QTest::addColumn<int>("result");
    QTest::newRow("Return") << 0 << int(QDialog::Accepted);
    // Key_Enter is the key on the numeric keypad and has a code of its own, separate from
    // Key_Return.
    QTest::newRow("Enter") << 1 << int(QDialog::Accepted);
    QTest::newRow("Escape") << 2 << int(QDialog::Rejected);
    QTest::newRow("OK clicked") << 3 << int(QDialog::Accepted);
}

void tst_LauncherNotice::closing()
{
    QFETCH(int, how);
    QFETCH(int, result);

    MainWindow window;
    prepare(window);
    const Seen seen = showAndClose(&window, QStringLiteral("Falha ao iniciar"),
        QStringLiteral("Não foi possível iniciar cliente.exe."), [how](QDialog *dialog) {
            switch (how) {
            case 0:
                pressKey(dialog, Qt::Key_Return);
                break;
            case 1:
                pressKey(dialog, Qt::Key_Enter);
                break;
            case 2:
                pressKey(dialog, Qt::Key_Escape);
                break;
            default:
                // Without a position the click lands in the middle of the button.
                QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
            }
        });
    QVERIFY(seen.found);
    // Escape is the one way here that must count as rejected. A result of -1 would mean that
    // finished never arrived.
    QCOMPARE(seen.result, result);
    QVERIFY(!window.findChild<QDialog *>());
}

// Creates the QApplication that widgets need.
QTEST_MAIN(tst_LauncherNotice)
#include "tst_launchernotice.moc"
