// The launcher window's construction and its scaled, letterboxed layout.

#include "buildconfig.h"
#include "mainwindow.h"
#include "support/windowtesting.h"
#include "updaterservice.h"

#include <QLabel>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace WindowTesting;

// Most tests build a window of their own and take its update service away first, so that no check
// can change the texts or state being read. The size tests then show the window at the row's size
// and compare what the layout produced. Widgets without an object name are identified by their
// place in creation order, which ties childrenInOrder() and the row numbers of geometry()
// together: inserting a widget shifts both.
class tst_MainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void construction();
    void firstWindowGeometry_data();
    void firstWindowGeometry();
    void childrenInOrder();
    void startTexts();
    void geometry_data();
    void geometry();
    void iconEdge_data();
    void iconEdge();
    void sheetFixedFonts_data();
    void sheetFixedFonts();
    void cardTextsAtBottom_data();
    void cardTextsAtBottom();
    void checkStartsAfterHalfSecond();

private:
    // Kept out of the slots section, since Qt Test would take a private slot for a test.
    MainWindow *windowShownAt(const QSize &size);

    // geometry()'s window, kept for the following rows of the same size.
    std::unique_ptr<MainWindow> sizedWindow;
};

void tst_MainWindowLayout::initTestCase()
{
    // Runs once ahead of the other slots, so each window in this class is built with the version
    // already set.
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

void tst_MainWindowLayout::construction()
{
    MainWindow window;
    removeUpdater(window);

    QCOMPARE(window.windowTitle(), QStringLiteral("Zarvenor Launcher"));
    // An exact comparison: an extra window flag fails it as much as a missing one.
    QCOMPARE(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(window.testAttribute(Qt::WA_OpaquePaintEvent));
    QCOMPARE(window.minimumSize(), QSize(960, 540));
    // QWIDGETSIZE_MAX is Qt's default, so this states that the window has no upper size limit.
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(window.size(), QSize(1280, 720));
    // Centred on the screen's available area (the tests' screen is 1920 x 1080).
    const QRect available = window.screen()->availableGeometry();
    QCOMPARE(window.geometry().center(), available.center());
    QVERIFY(!window.centralWidget());

    const QMetaObject &meta = MainWindow::staticMetaObject;
    QCOMPARE(meta.className(), "MainWindow");
    // The window's own methods in declaration order, with normalised signatures: a const QString &
    // parameter appears as QString.
    const QList<QByteArray> slotSignatures {
        "launchGame()",
        "handleUpdaterStatus(QString,QString)",
        "handleUpdaterProgress(int)",
        "handleUpdaterCompleted(QString,int)",
        "handleUpdaterFailure(QString)",
    };
    // methodOffset() skips what is inherited from QMainWindow and above, so the difference counts
    // the methods moc recorded for MainWindow alone. Adding a signal, slot or invokable method
    // there means extending this list.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), int(slotSignatures.size()));
    for (int i = 0; i < slotSignatures.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), slotSignatures.at(i));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
    }
}

// In each row the size is 16k x 9k, where k is the smallest of 80, width / 16 and height / 9, cut
// to a whole number. Half of the space left over, cut again, gives the offset from the corner of
// the available area.
void tst_MainWindowLayout::firstWindowGeometry_data()
{
    QTest::addColumn<QRect>("available"); // the screen's area without the taskbar, logical px
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("1920 x 1080: the usual 1280 x 720, centred")
        << QRect(0, 0, 1920, 1080) << QRect(320, 180, 1280, 720);
    QTest::newRow("exactly 1280 x 720") << QRect(0, 0, 1280, 720) << QRect(0, 0, 1280, 720);
    // 680 / 9 cuts to k = 75, hence 1200 x 675; the 80 and 5 pixels left over give the offsets 40
    // and 2.
    QTest::newRow("1280 x 720 with a 40 px taskbar")
        << QRect(0, 0, 1280, 680) << QRect(40, 2, 1200, 675);
    QTest::newRow("1366 x 768 at 125 %") << QRect(0, 0, 1093, 614) << QRect(2, 1, 1088, 612);
    // The height decides: 582 / 9 cuts to 64, while the width alone would allow 68.
    QTest::newRow("1366 x 768 at 125 % with a 40 px taskbar")
        << QRect(0, 0, 1093, 582) << QRect(34, 3, 1024, 576);
    QTest::newRow("1600 x 900 at 150 %") << QRect(0, 0, 1067, 600) << QRect(5, 3, 1056, 594);
    QTest::newRow("1920 x 1080 at 200 %: just the minimum")
        << QRect(0, 0, 960, 540) << QRect(0, 0, 960, 540);
    // k = 53 gives a size under the window's 960 x 540 minimum; the function returns what fits the
    // screen and does not raise it.
    QTest::newRow("1280 x 720 at 150 %: below the minimum")
        << QRect(0, 0, 853, 480) << QRect(2, 1, 848, 477);
    // The area's own corner is added: 1980 + (1860 - 1280) / 2 = 2270.
    QTest::newRow("second screen, taskbar at its left")
        << QRect(1980, 0, 1860, 1080) << QRect(2270, 180, 1280, 720);
    // Here the width decides: 1080 / 16 cuts to 67, and the 1317 pixels of spare height put the
    // window at y = 658.
    QTest::newRow("portrait 1080 x 1920") << QRect(0, 0, 1080, 1920) << QRect(4, 658, 1072, 603);
}

// The largest size of exactly 16:9 (a multiple of 16 x 9) up to 1280 x 720 that fits the
// screen's available area, centred on it.
void tst_MainWindowLayout::firstWindowGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QRect, geometry);
    // The function is static and takes the area as an argument, so screens other than the one the
    // tests run on can be tried without a window.
    QCOMPARE(MainWindow::firstWindowGeometry(available), geometry);
}

void tst_MainWindowLayout::childrenInOrder()
{
    MainWindow window;
    removeUpdater(window);
    const QList<QWidget *> widgets = placedWidgets(window);
    // Creation order. The empty names stand for the logo, the foreground layer, the three link
    // buttons and the progress bar, which are told apart below by index and type.
    const QStringList names {
        "",
        "heading",
        "heroPanel",
        "newsCard",
        "newsCard",
        "newsCard",
        "",
        "heroTitle",
        "heroSummary",
        "",
        "",
        "",
        "statusLabel",
        "percentLabel",
        "",
        "resultLabel",
        "playButton",
        "versionLabel",
        "windowButton",
        "closeButton",
        "retryButton",
    };
    QCOMPARE(widgets.size(), names.size());
    for (int i = 0; i < widgets.size(); ++i)
        QCOMPARE(widgets.at(i)->objectName(), names.at(i));

    QVERIFY(qobject_cast<QLabel *>(widgets.at(0)));
    QVERIFY(qobject_cast<QLabel *>(widgets.at(1)));
    // Comparing the meta-objects themselves demands a plain QWidget; a qobject_cast would accept
    // labels and buttons too.
    QCOMPARE(widgets.at(2)->metaObject(), &QWidget::staticMetaObject);
    QCOMPARE(widgets.at(6)->metaObject(), &QWidget::staticMetaObject);
    // The foreground layer is created after the hero panel and covers its whole rectangle. It has
    // to let mouse events through and paint no background of its own, or it would block and hide
    // what lies beneath.
    QVERIFY(widgets.at(6)->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(widgets.at(6)->testAttribute(Qt::WA_NoSystemBackground));
    // The message prints i + 1 so that the number matches the 1-based rows of geometry_data().
    for (int i : {9, 10, 11, 16, 18, 19, 20})
        QVERIFY2(qobject_cast<QPushButton *>(widgets.at(i)), qPrintable(QString::number(i + 1)));
    QVERIFY(qobject_cast<QProgressBar *>(widgets.at(14)));
    QCOMPARE(qobject_cast<QPushButton *>(widgets.at(9))->text(), QStringLiteral("COMPRAR COINS"));
    QCOMPARE(qobject_cast<QPushButton *>(widgets.at(10))->text(), QStringLiteral("SITE OFICIAL"));
    QCOMPARE(qobject_cast<QPushButton *>(widgets.at(11))->text(), QStringLiteral("CADASTRAR"));
    // The retry button shares the play button's place and font, hidden until a check fails.
    auto *retry = qobject_cast<QPushButton *>(widgets.at(20));
    QCOMPARE(retry->text(), QStringLiteral("TENTAR NOVAMENTE"));
    QVERIFY(retry->isHidden());
    // The layout has to place the retry button even while it is hidden, so that it can take the
    // play button's place without a new layout.
    QCOMPARE(retry->geometry(), widgets.at(16)->geometry());
    QCOMPARE(retry->font().pixelSize(), widgets.at(16)->font().pixelSize());
    QCOMPARE(retry->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(retry->focusPolicy(), Qt::NoFocus);

    // The service is a child of the window, after the widgets.
    MainWindow other;
    // Counted on a second window because the first has lost its service to removeUpdater().
    QCOMPARE(other.findChildren<UpdaterService *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

// The texts and states between construction and the first report of a check, which is what a user
// sees when the launcher opens.
void tst_MainWindowLayout::startTexts()
{
    MainWindow window;
    removeUpdater(window);

    // The logo has no object name, so it is taken by position, the first of the placed widgets.
    auto *logo = qobject_cast<QLabel *>(placedWidgets(window).at(0));
    QVERIFY(logo->hasScaledContents());
    QVERIFY(!logo->pixmap().isNull());

    QCOMPARE(window.findChild<QLabel *>("heading")->text(), QStringLiteral("NOTÍCIAS"));
    QCOMPARE(window.findChild<QLabel *>("heroTitle")->text(), QStringLiteral("O REI RETORNA!"));
    QCOMPARE(window.findChild<QLabel *>("heroSummary")->text(),
        QStringLiteral("Um novo capítulo começa em Zarvenor."));

    // The three cards share one name; findChildren() returns them in creation order, which the two
    // lists below follow.
    const QList<QWidget *> cards = window.findChildren<QWidget *>("newsCard");
    const QStringList titles {"GUERRA DE GUILDS", "NOVAS MISSÕES", "EVENTO DE BÔNUS"};
    const QStringList summaries {"A batalha pela supremacia começou. Prepare-se!",
        "Desafios épicos aguardam os mais corajosos.",
        "Mais experiência e loot durante todo o mês!"};
    QCOMPARE(cards.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(cards.at(i)->findChild<QLabel *>("cardTitle")->text(), titles.at(i));
        auto *summary = cards.at(i)->findChild<QLabel *>("cardSummary");
        QCOMPARE(summary->text(), summaries.at(i));
        QVERIFY(summary->wordWrap());
    }

    QCOMPARE(window.findChild<QLabel *>("statusLabel")->text(),
        QStringLiteral("VERIFICANDO ARQUIVOS..."));
    auto *percent = window.findChild<QLabel *>("percentLabel");
    QCOMPARE(percent->text(), QStringLiteral("0%"));
    QCOMPARE(percent->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    auto *bar = window.findChild<QProgressBar *>();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(window.findChild<QLabel *>("resultLabel")->text(),
        QStringLiteral("Preparando verificação segura..."));
    auto *play = window.findChild<QPushButton *>("playButton");
    QCOMPARE(play->text(), QStringLiteral("JOGAR AGORA"));
    // The play button starts disabled, so no game can be launched before a check has ended.
    QVERIFY(!play->isEnabled());
    QCOMPARE(play->cursor().shape(), Qt::PointingHandCursor);
    auto *version = window.findChild<QLabel *>("versionLabel");
    // The version macro is a string literal, joined to the prefix by the compiler.
    QCOMPARE(version->text(), QStringLiteral("Versão " ZARVENOR_VERSION));
    QCOMPARE(version->alignment(), Qt::AlignRight | Qt::AlignVCenter);
}

// The layout scales by the smaller of the width and height ratios and centres the result, leaving
// bars on the other axis. Rows of one size stay together so that geometry() can reuse its window.
void tst_MainWindowLayout::geometry_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("row"); // 1-based, in creation order
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("fontPixelSize");

    // Reference size with no bars; the other sizes can be estimated from it, give or take a pixel
    // of rounding.
    const QSize initial(1280, 720);
    QTest::newRow("1280x720 play button") << initial << 17 << QRect(864, 588, 364, 92) << 25;
    QTest::newRow("1280x720 third link button") << initial << 12 << QRect(48, 513, 304, 66) << 16;
    QTest::newRow("1280x720 result line") << initial << 16 << QRect(280, 654, 536, 27) << 12;
    QTest::newRow("1280x720 logo") << initial << 1 << QRect(52, 32, 312, 312) << 13;
    QTest::newRow("1280x720 heading") << initial << 2 << QRect(400, 42, 288, 46) << 22;
    QTest::newRow("1280x720 hero panel") << initial << 3 << QRect(392, 84, 840, 292) << 13;
    QTest::newRow("1280x720 third card") << initial << 6 << QRect(960, 384, 272, 164) << 14;
    QTest::newRow("1280x720 foreground") << initial << 7 << QRect(392, 8, 840, 368) << 13;
    QTest::newRow("1280x720 version line") << initial << 18 << QRect(1072, 684, 156, 20) << 10;

    const QSize minimum(960, 540);
    // Three quarters of the 10 px at 1280x720 would be below 9, so this row shows the lower limit
    // on the font size.
    QTest::newRow("960x540 version line at 9 px") << minimum << 18 << QRect(804, 513, 117, 15) << 9;
    QTest::newRow("960x540 result line at 9 px") << minimum << 16 << QRect(210, 490, 402, 20) << 9;
    QTest::newRow("960x540 hero panel at 10 px") << minimum << 3 << QRect(294, 63, 630, 219) << 10;
    QTest::newRow("960x540 play button") << minimum << 17 << QRect(648, 441, 273, 69) << 19;

    // Wider than 16:9, so the height sets the scale, 700 / 720 = 0.972. The content is about 1244
    // pixels wide, leaving a bar of 178 on each side: the logo's x is 178 + 52 x 0.972, about 228.
    const QSize wide(1600, 700);
    QTest::newRow("1600x700 logo") << wide << 1 << QRect(228, 31, 303, 303) << 12;
    QTest::newRow("1600x700 close button") << wide << 20 << QRect(1358, 12, 45, 45) << 24;
    QTest::newRow("1600x700 first card") << wide << 4 << QRect(559, 373, 264, 159) << 13;
    QTest::newRow("1600x700 version line") << wide << 18 << QRect(1220, 665, 152, 19) << 9;

    // Taller than 16:9, so the scale stays 1 and a bar of (900 - 720) / 2 = 90 is added at the
    // top: the logo moves from y = 32 to 122 and keeps its size.
    const QSize tall(1280, 900);
    QTest::newRow("1280x900 close button") << tall << 20 << QRect(1214, 102, 46, 46) << 24;
    QTest::newRow("1280x900 logo") << tall << 1 << QRect(52, 122, 312, 312) << 13;
    QTest::newRow("1280x900 play button") << tall << 17 << QRect(864, 678, 364, 92) << 25;

    const QSize large(1920, 1080);
    QTest::newRow("1920x1080 play button") << large << 17 << QRect(1296, 882, 546, 138) << 37;
    QTest::newRow("1920x1080 status line") << large << 13 << QRect(420, 882, 672, 46) << 22;
    // Not exactly one and a half times the 1280x720 row, whose height of 66 would give 99:
    // positions and sizes are not derived from already rounded values. The 24 px font is scaled
    // from 16.
    QTest::newRow("1920x1080 third link button") << large << 12 << QRect(72, 769, 456, 98) << 24;
    // The 24 px here comes from the style sheet and not from scaling; the close button has the
    // same size in the smaller windows above.
    QTest::newRow("1920x1080 minimise button") << large << 19 << QRect(1740, 18, 70, 70) << 24;
}

void tst_MainWindowLayout::init()
{
    // Qt Test calls init() before each data row, not just before each test. The shared window must
    // therefore survive while geometry() is running, and it is released as soon as another test
    // begins.
    if (qstrcmp(QTest::currentTestFunction(), "geometry") != 0)
        sizedWindow.reset();
}

// A window without its update service, shown at `size`; consecutive rows of one size share
// it, since they only read a layout that depends on the size alone (a real window under Wine
// takes seconds to create and show). Null when the platform does not take the size.
MainWindow *tst_MainWindowLayout::windowShownAt(const QSize &size)
{
    // Compares the window's actual size, so a window that has been resized since is not handed out
    // for the old one.
    if (sizedWindow && sizedWindow->size() == size)
        return sizedWindow.get();
    // The new window is built before the assignment destroys the previous one, so the two exist
    // together for a moment.
    sizedWindow = std::make_unique<MainWindow>();
    // Done before showing, which may run the event loop and so give a check the chance to start.
    removeUpdater(*sizedWindow);
    if (!showAtSize(*sizedWindow, size)) {
        // Dropped so that the next row of this size tries again instead of finding a window that
        // never settled.
        sizedWindow.reset();
        return nullptr;
    }
    // The test keeps ownership: the pointer is good until a row of another size or another test
    // replaces the window.
    return sizedWindow.get();
}

void tst_MainWindowLayout::geometry()
{
    QFETCH(QSize, windowSize);
    QFETCH(int, row);
    QFETCH(QRect, rect);
    QFETCH(int, fontPixelSize);

    MainWindow *window = windowShownAt(windowSize);
    QVERIFY(window);
    // Rows count from 1 and the list from 0: row 17, the play button, is index 16.
    QWidget *widget = placedWidgets(*window).at(row - 1);
    QCOMPARE(widget->geometry(), rect);
    QCOMPARE(widget->font().pixelSize(), fontPixelSize);
}

// The edge of the square icons follows the same scale as the layout, so 1280x900 keeps the 38 of
// 1280x720 and 1600x700, limited by its height, gets 37.
void tst_MainWindowLayout::iconEdge_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("edge");
    QTest::newRow("1280x720") << QSize(1280, 720) << 38;
    QTest::newRow("960x540") << QSize(960, 540) << 29;
    QTest::newRow("1600x700") << QSize(1600, 700) << 37;
    QTest::newRow("1280x900") << QSize(1280, 900) << 38;
    // One and a half times 38 would be 57; the 58 shows that the edge is scaled first and rounded
    // afterwards.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 58;
}

void tst_MainWindowLayout::iconEdge()
{
    QFETCH(QSize, windowSize);
    QFETCH(int, edge);

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, windowSize));
    const QList<QPushButton *> buttons
        = window.findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    auto *play = window.findChild<QPushButton *>("playButton");
    auto *retry = window.findChild<QPushButton *>("retryButton");
    // What remains after the two exceptions are the link buttons and the window buttons, which
    // share one icon size.
    for (QPushButton *button : buttons) {
        if (button != play && button != retry)
            QCOMPARE(button->iconSize(), QSize(edge, edge));
    }
    // A fresh button supplies the style's default, so the comparison holds under whichever style
    // the platform uses.
    QCOMPARE(play->iconSize(), QPushButton().iconSize());
    QCOMPARE(retry->iconSize(), QPushButton().iconSize());
}

// Only the texts that follow the window have columns; the fixed sizes are the same for all rows
// and stand in the test itself.
void tst_MainWindowLayout::sheetFixedFonts_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("headingPixelSize");
    QTest::addColumn<int>("cardPixelSize");
    QTest::newRow("1280x720") << QSize(1280, 720) << 22 << 14;
    QTest::newRow("960x540") << QSize(960, 540) << 17 << 10;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 34 << 20;
}

// The window sheet's font sizes win over the scaled fonts: the hero texts and the window
// buttons keep theirs at every size, while the heading and the card texts follow the window.
void tst_MainWindowLayout::sheetFixedFonts()
{
    QFETCH(QSize, windowSize);
    QFETCH(int, headingPixelSize);
    QFETCH(int, cardPixelSize);

    MainWindow window;
    removeUpdater(window);
    // Qt resolves style sheet fonts when a widget is polished, which showing the window brings
    // about, so the fonts are read only after this.
    QVERIFY(showAtSize(window, windowSize));
    QCOMPARE(window.findChild<QLabel *>("heroTitle")->font().pixelSize(), 28);
    QCOMPARE(window.findChild<QLabel *>("heroSummary")->font().pixelSize(), 17);
    QCOMPARE(window.findChild<QPushButton *>("windowButton")->font().pixelSize(), 24);
    QCOMPARE(window.findChild<QPushButton *>("closeButton")->font().pixelSize(), 24);
    QVERIFY(window.findChild<QLabel *>("heroTitle")->font().bold());

    // From here on the sizes come from the row: these labels have to change with the window
    // although they are styled by the same sheet.
    QCOMPARE(window.findChild<QLabel *>("heading")->font().pixelSize(), headingPixelSize);
    for (QLabel *label : window.findChildren<QLabel *>("cardTitle"))
        QCOMPARE(label->font().pixelSize(), cardPixelSize);
    for (QLabel *label : window.findChildren<QLabel *>("cardSummary"))
        QCOMPARE(label->font().pixelSize(), cardPixelSize);
}

void tst_MainWindowLayout::cardTextsAtBottom_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("960x540") << QSize(960, 540);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

// The card texts sit above a fixed 18-pixel bottom margin, 22 pixels in from the sides,
// whatever the window's size.
void tst_MainWindowLayout::cardTextsAtBottom()
{
    QFETCH(QSize, windowSize);

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, windowSize));
    for (QWidget *card : window.findChildren<QWidget *>("newsCard")) {
        auto *title = card->findChild<QLabel *>("cardTitle");
        auto *summary = card->findChild<QLabel *>("cardSummary");
        // bottom() is the last pixel row inside the rectangle, hence the extra 1: in a card 164
        // high it is 145. The comparison is retried because a layout may settle only after the
        // window is shown.
        QTRY_COMPARE(summary->geometry().bottom(), card->height() - 18 - 1);
        QCOMPARE(summary->x(), 22);
        // Both side margins come off the width: a card 272 wide leaves 228 for the text.
        QCOMPARE(summary->width(), card->width() - 44);
        QCOMPARE(title->x(), 22);
        // The title has no fixed height to check, just that it ends above the first row of the
        // summary.
        QVERIFY(title->geometry().bottom() < summary->y());
    }
}

// The one test that lets the real check run, so the service is kept.
void tst_MainWindowLayout::checkStartsAfterHalfSecond()
{
    // Started before the window is built, so the measured time includes the whole delay and cannot
    // come out shorter than it.
    QElapsedTimer clock;
    clock.start();
    MainWindow window;
    auto *service = window.findChild<UpdaterService *>();
    QVERIFY(service);
    // Connected before the event loop first runs, so the first report cannot slip by.
    QSignalSpy statusSpy(service, &UpdaterService::statusChanged);
    QSignalSpy failureSpy(service, &UpdaterService::failed);

    // Whether the check gets as far as its first status depends on the folder the test runs
    // in; either its first status or its failure is the first report, and not before 500 ms.
    QTRY_VERIFY_WITH_TIMEOUT(statusSpy.count() + failureSpy.count() > 0, 10000);
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    auto *status = window.findChild<QLabel *>("statusLabel");
    // With a status on record the label only has to have left its start text, because a failure
    // may already have replaced that status. With none, the failure was the first report and its
    // headline must be showing.
    if (!statusSpy.isEmpty()) {
        QCOMPARE(statusSpy.first().at(0).toString(), QStringLiteral("VERIFICANDO VERSÃO..."));
        QVERIFY(status->text() != QStringLiteral("VERIFICANDO ARQUIVOS..."));
    } else {
        QCOMPARE(status->text(), QStringLiteral("ATUALIZAÇÃO INTERROMPIDA"));
    }
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(tst_MainWindowLayout)
#include "tst_mainwindowlayout.moc"
