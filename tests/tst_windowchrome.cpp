// The frameless window's own chrome: the drag strip, the window buttons, the link buttons and
// their icons.

#include "mainwindow.h"
#include "noticecatcher.h"
#include "support/windowtesting.h"
#include "transparentmargins.h"

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace WindowTesting;

namespace {
// Sends a mouse event to `target` at the window point `at`, as the platform would deliver it
// to the widget under the cursor; unhandled presses travel on to the parents.
void sendMouse(MainWindow &window, QWidget *target, QEvent::Type type, QPoint at,
    Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // mapFrom() walks up the parents, so `target` has to be the window itself or lie inside it.
    // The same local point is passed as both the local and the window position.
    const QPointF local = target->mapFrom(&window, at);
    const QPointF global = window.mapToGlobal(QPointF(at));
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    // sendEvent() runs the handlers before it returns, so the event can live on the stack and a
    // test can look at the result next. Effects that go through the window system may still arrive
    // later.
    QApplication::sendEvent(target, &event);
}

QWidget *widgetNamed(MainWindow &window, const QString &name)
{
    // findChild() searches below the window and cannot return the window itself, so this word is
    // handled apart.
    if (name == QLatin1String("window"))
        return &window;
    // Depends on the logo staying first in the list that placedWidgets() returns.
    if (name == QLatin1String("logo"))
        return placedWidgets(window).at(0);
    // An unknown name gives null, which dragStrip() checks before it sends a press.
    return window.findChild<QWidget *>(name);
}

QString saveImage(const QTemporaryDir &folder, const QImage &image)
{
    // The fixed name means that a second image saved in the same folder replaces the first.
    const QString path = folder.filePath(QStringLiteral("icon.png"));
    // A failed save is reported as an empty path, and the caller has to test for it.
    return image.save(path) ? path : QString();
}
} // namespace

// addColumn() and QFETCH need these types known to the meta-type system. The macros have to stand
// at global scope, ahead of the first use.
Q_DECLARE_METATYPE(Qt::MouseButton)
Q_DECLARE_METATYPE(QList<Qt::Key>)

class tst_WindowChrome : public QObject
{
    Q_OBJECT

public slots:
    // QDesktopServices calls this slot by its name, so renaming it means changing the string in
    // recordOpenedUrls() too. Qt Test runs private slots as tests; a public one stays off that
    // list.
    void openUrl(const QUrl &url) { openedUrls.append(url); }

private slots:
    void dragStrip_data();
    void dragStrip();
    void dragKeepsCursorPlace();
    void moveWithoutLeftButton();
    void windowButtons();
    void closeButtonCloses();
    void minimiseButtonMinimises();
    void trimTransparentMargins_data();
    void trimTransparentMargins();
    void trimMissingPicture();
    void linkButtons_data();
    void linkButtons();
    void keyboard_data();
    void keyboard();

private:
    // From now until the returned guard goes, every https page that the window opens is
    // recorded in openedUrls instead of reaching a browser.
    auto recordOpenedUrls()
    {
        // One test object serves all data rows, so pages recorded by an earlier row have to go
        // first.
        openedUrls.clear();
        // The handler is registered for the whole process, not for one window, which is why it has
        // to be taken back afterwards.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        // The caller must keep the guard in a variable: a discarded one would unset the handler at
        // once. Since a failed check returns from the test function, the guard also covers that
        // way out.
        return qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    }

    QList<QUrl> openedUrls;
};

void tst_WindowChrome::dragStrip_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("drags");

    // At this size the strip takes the rows y 0 to 63, so 63 drags and 64 is the first row that
    // does not.
    const QSize initial(1280, 720);
    QTest::newRow("left at y 63") << initial << "window" << Qt::LeftButton << QPoint(20, 63)
                                  << true;
    QTest::newRow("left at y 64") << initial << "window" << Qt::LeftButton << QPoint(20, 64)
                                  << false;
    QTest::newRow("left at y 0") << initial << "window" << Qt::LeftButton << QPoint(700, 0) << true;
    QTest::newRow("right at y 10")
        << initial << "window" << Qt::RightButton << QPoint(20, 10) << false;
    QTest::newRow("middle at y 10")
        << initial << "window" << Qt::MiddleButton << QPoint(20, 10) << false;
    // The press is sent to the logo, yet the height decides as it does on the bare window: y 40
    // lies within the 64 rows and y 100 does not.
    QTest::newRow("left on the logo in the strip")
        << initial << "logo" << Qt::LeftButton << QPoint(200, 40) << true;
    QTest::newRow("left on the logo below the strip")
        << initial << "logo" << Qt::LeftButton << QPoint(200, 100) << false;
    // Both window buttons lie inside the strip at y 34. A push button accepts a left press, so the
    // press does not travel on to the window and no drag begins.
    QTest::newRow("left on the close button")
        << initial << "closeButton" << Qt::LeftButton << QPoint(1236, 34) << false;
    QTest::newRow("left on the minimise button")
        << initial << "windowButton" << Qt::LeftButton << QPoint(1182, 34) << false;

    const QSize tall(1280, 900); // the strip lies in the margin above the canvas
    QTest::newRow("1280x900 left at y 63")
        << tall << "window" << Qt::LeftButton << QPoint(600, 63) << true;
    QTest::newRow("1280x900 left at y 64")
        << tall << "window" << Qt::LeftButton << QPoint(600, 64) << false;
    // The strip shrinks with the window: 540 / 720 = 0.75 and 64 * 0.75 = 48, so y 47 is the last
    // row that drags.
    const QSize minimum(960, 540);
    QTest::newRow("960x540 left at y 47")
        << minimum << "window" << Qt::LeftButton << QPoint(20, 47) << true;
    QTest::newRow("960x540 left at y 48")
        << minimum << "window" << Qt::LeftButton << QPoint(20, 48) << false;
}

void tst_WindowChrome::dragStrip()
{
    QFETCH(QSize, windowSize);
    QFETCH(QString, target);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, at);
    QFETCH(bool, drags);

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, windowSize));
    // Every expected position below is counted from here. The window system may apply a move late,
    // so the place has to be reached before the press.
    window.move(100, 80);
    QTRY_COMPARE(window.pos(), QPoint(100, 80));
    QWidget *pressed = widgetNamed(window, target);
    QVERIFY(pressed);

    // Or-ing with NoButton turns the single button into the set of held buttons that the event
    // takes.
    sendMouse(window, pressed, QEvent::MouseButtonPress, at, button, button | Qt::NoButton);
    // The move arrives at the window with the left button held, as a drag would.
    sendMouse(window, &window, QEvent::MouseMove, at + QPoint(40, 25), Qt::NoButton,
        Qt::LeftButton | button);
    // A window that should stay put already matches the comparison below, which would pass at
    // once. The wait gives a wrong move time to show.
    if (!drags)
        QTest::qWait(20);
    // The cursor went by (40, 25), so a drag from (100, 80) ends at (140, 105).
    QTRY_COMPARE(window.pos(), drags ? QPoint(140, 105) : QPoint(100, 80));
    sendMouse(
        window, &window, QEvent::MouseButtonRelease, at + QPoint(40, 25), button, Qt::NoButton);

    // After the release no move drags, whatever the buttons say.
    const QPoint after = window.pos();
    // The left button is reported as held on purpose: if the release had not ended the drag, this
    // move would shift the window.
    sendMouse(
        window, &window, QEvent::MouseMove, at + QPoint(90, 60), Qt::NoButton, Qt::LeftButton);
    QTest::qWait(20);
    QCOMPARE(window.pos(), after);
}

// The window moves exactly as far as the cursor: the cursor keeps its place on the window.
void tst_WindowChrome::dragKeepsCursorPlace()
{
    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
    window.move(50, 40);
    QTRY_COMPARE(window.pos(), QPoint(50, 40));

    // At y 30 the grip is inside the 64-row strip, so the press starts a drag.
    const QPoint grip(300, 30);
    const QPoint start = window.mapToGlobal(grip);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(grip), QPointF(start),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);

    // The offsets count from the start of the drag and do not add up: the window goes to (87, 28),
    // then (-100, 300), then (53, 41).
    for (const QPoint delta : {QPoint(37, -12), QPoint(-150, 260), QPoint(3, 1)}) {
        // The fractions have to round away. With the cursor starting at y 70, the first step gives
        // 70 - 12 - 0.3 = 57.7, which rounds to 58; cutting it to 57 would leave the window one
        // pixel too high.
        const QPointF cursor = QPointF(start + delta) + QPointF(0.4, -0.3);
        // Taken from where the window is now, so the previous step's move has to be finished
        // before the next pass of the loop.
        const QPointF local = window.mapFromGlobal(cursor);
        QMouseEvent move(
            QEvent::MouseMove, local, local, cursor, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QTRY_COMPARE(window.pos(), QPoint(50, 40) + delta);
        QCOMPARE(window.mapFromGlobal(cursor.toPoint()), grip);
    }
}

// A move without the left button leaves the window and the drag as they are.
void tst_WindowChrome::moveWithoutLeftButton()
{
    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
    window.move(0, 0);
    QTRY_COMPARE(window.pos(), QPoint(0, 0));

    sendMouse(
        window, &window, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    // A drag is under way, but the move reports the right button alone.
    sendMouse(window, &window, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::RightButton);
    QTest::qWait(20);
    QCOMPARE(window.pos(), QPoint(0, 0));
    // No new press is sent, so this passes only if the first grip at (20, 20) is still in force:
    // (30, 25) - (20, 20) = (10, 5).
    sendMouse(window, &window, QEvent::MouseMove, QPoint(30, 25), Qt::NoButton, Qt::LeftButton);
    QTRY_COMPARE(window.pos(), QPoint(10, 5));
}

void tst_WindowChrome::windowButtons()
{
    MainWindow window;
    removeUpdater(window);
    auto *minimise = window.findChild<QPushButton *>(QStringLiteral("windowButton"));
    auto *close = window.findChild<QPushButton *>(QStringLiteral("closeButton"));
    // The dash and the cross are plain text, which is why the icons are expected to be null below.
    QCOMPARE(minimise->text(), QStringLiteral("\u2014"));
    QCOMPARE(close->text(), QStringLiteral("\u00d7"));
    for (QPushButton *button : {minimise, close}) {
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(button->icon().isNull());
    }
}

void tst_WindowChrome::closeButtonCloses()
{
    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
    auto *close = window.findChild<QPushButton *>(QStringLiteral("closeButton"));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
}

void tst_WindowChrome::minimiseButtonMinimises()
{
    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
    auto *minimise = window.findChild<QPushButton *>(QStringLiteral("windowButton"));
    QTest::mouseClick(minimise, Qt::LeftButton);
    // The minimised state can be reported by the window system after the click has returned, hence
    // the retrying check.
    QTRY_VERIFY(window.isMinimized());
}

void tst_WindowChrome::trimTransparentMargins_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QRect>("visible");

    // A new QImage holds undefined pixels, so each picture here is filled before single pixels are
    // set.
    QImage block(100, 100, QImage::Format_ARGB32);
    block.fill(Qt::transparent);
    // The upper bounds are exclusive: x 45 to 54 and y 40 to 59 make the 10x20 block.
    for (int y = 40; y < 60; ++y)
        for (int x = 45; x < 55; ++x)
            block.setPixel(x, y, qRgba(200, 150, 40, 255));
    QTest::newRow("10x20 block in the middle") << block << QRect(45, 40, 10, 20);

    // Alpha 8 still counts as transparent. With nothing visible to trim to, the whole picture is
    // expected back, not an empty one.
    QImage faint(100, 100, QImage::Format_ARGB32);
    faint.fill(qRgba(255, 255, 255, 8));
    faint.setPixel(10, 10, qRgba(255, 255, 255, 0));
    QTest::newRow("every alpha 8 or less is used whole") << faint << QRect(0, 0, 100, 100);

    QImage opaque(30, 40, QImage::Format_RGB32);
    opaque.fill(qRgb(20, 40, 60));
    QTest::newRow("opaque is used whole") << opaque << QRect(0, 0, 30, 40);

    // The other side of the limit: against a background of alpha 8, a single pixel of alpha 9 is
    // content and makes a 1x1 result.
    QImage single(50, 30, QImage::Format_ARGB32);
    single.fill(qRgba(0, 0, 0, 8));
    single.setPixel(7, 21, qRgba(0, 0, 0, 9));
    QTest::newRow("one pixel of alpha 9") << single << QRect(7, 21, 1, 1);

    // Both end pixels belong to the result: columns 0 to 63 give a width of 64, rows 5 to 40 a
    // height of 36. An off-by-one at either edge would show here.
    QImage corners(64, 48, QImage::Format_ARGB32);
    corners.fill(Qt::transparent);
    corners.setPixel(0, 5, qRgba(255, 0, 0, 255));
    corners.setPixel(63, 40, qRgba(255, 0, 0, 255));
    QTest::newRow("content reaching left and right edges") << corners << QRect(0, 5, 64, 36);
}

void tst_WindowChrome::trimTransparentMargins()
{
    QFETCH(QImage, image);
    QFETCH(QRect, visible);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = saveImage(folder, image);
    QVERIFY(!path.isEmpty());

    // The leading :: is needed, since inside this class the plain name means the test slot, not
    // the function under test.
    const QPixmap trimmed = ::trimTransparentMargins(path);
    QCOMPARE(trimmed.size(), visible.size());
    // Compared premultiplied: a pixmap keeps no colour in fully transparent pixels.
    const QImage expected
        = QImage(path).copy(visible).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The expected picture was read back from the saved file, so both sides have been through the
    // same PNG encoding.
    QCOMPARE(trimmed.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

void tst_WindowChrome::trimMissingPicture()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(::trimTransparentMargins(folder.filePath(QStringLiteral("none.png"))).isNull());
    // A folder where a picture is expected.
    QVERIFY(::trimTransparentMargins(folder.path()).isNull());
}

void tst_WindowChrome::linkButtons_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("query");
    // The test configuration's site host is 127.0.0.1.
    QTest::newRow("COMPRAR COINS")
        << QStringLiteral("COMPRAR COINS") << QStringLiteral("https://127.0.0.1/?account/manage")
        << QStringLiteral("account/manage");
    // An empty query here also means that the address must not end in a bare question mark; the
    // hasQuery() check in linkButtons() covers that.
    QTest::newRow("SITE OFICIAL") << QStringLiteral("SITE OFICIAL")
                                  << QStringLiteral("https://127.0.0.1/") << QString();
    QTest::newRow("CADASTRAR") << QStringLiteral("CADASTRAR")
                               << QStringLiteral("https://127.0.0.1/?account/create")
                               << QStringLiteral("account/create");
}

void tst_WindowChrome::linkButtons()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, query);

    // Has to come before the click and live until the function ends, or the page would go to a
    // real browser.
    const auto recording = recordOpenedUrls();

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
    QPushButton *button = nullptr;
    // The buttons are told apart by their captions. If two shared one, the last found would be
    // used; if none matches, the null pointer fails the check below.
    for (QPushButton *candidate : window.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            button = candidate;
    }
    QVERIFY(button);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!button->styleSheet().isEmpty());

    QTest::mouseClick(button, Qt::LeftButton);
    // first() below needs a list that is not empty.
    QTRY_COMPARE(openedUrls.size(), 1);
    const QUrl opened = openedUrls.first();
    QCOMPARE(opened.toString(), url);
    QCOMPARE(opened.scheme(), QStringLiteral("https"));
    QCOMPARE(opened.path(), QStringLiteral("/"));
    QCOMPARE(opened.query(), query);
    QCOMPARE(opened.hasQuery(), !query.isEmpty());
}

void tst_WindowChrome::keyboard_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<bool>("playEnabled");
    QTest::addColumn<int>("launches");

    for (const bool enabled : {false, true}) {
        const char *state = enabled ? "play enabled" : "play disabled";
        const int launches = enabled ? 1 : 0;
        // addRow() formats its name like printf; newRow() takes the text as it is.
        QTest::addRow("Space, %s", state) << QList<Qt::Key> {Qt::Key_Space} << enabled << launches;
        QTest::addRow("Return, %s", state)
            << QList<Qt::Key> {Qt::Key_Return} << enabled << launches;
        QTest::addRow("Enter, %s", state) << QList<Qt::Key> {Qt::Key_Enter} << enabled << launches;
        // If Tab could move the focus to a link button, Space would press that one and open a
        // page. The expected result is therefore the same as for Space alone.
        QTest::addRow("Tab, then Space, %s", state)
            << QList<Qt::Key> {Qt::Key_Tab, Qt::Key_Space} << enabled << launches;
    }
    QTest::newRow("Escape, play enabled") << QList<Qt::Key> {Qt::Key_Escape} << true << 0;
}

// Keys reach the active window as the platform delivers them (to the focus widget, if any).
// No link or window button takes keyboard focus, so no key opens a page or closes the window;
// Return, Enter and Space press the play button, and only while it is enabled.
void tst_WindowChrome::keyboard()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(bool, playEnabled);
    QFETCH(int, launches);

    const auto recording = recordOpenedUrls();

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, QSize(1280, 720)));
    // Keys go to the active window, so activation has to be complete before the first one is sent.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *play = window.findChild<QPushButton *>(QStringLiteral("playButton"));
    play->setEnabled(playEnabled);
    // The spy and the catcher are in place before the keys are sent, so a click and its notice
    // cannot be missed.
    QSignalSpy clicks(play, &QPushButton::clicked);
    // No client beside the test: a launch ends in a notice, which the catcher closes.
    NoticeCatcher notices;

    // Sending to the window handle leaves the choice of widget to Qt's focus handling. The handle
    // exists because the window has been shown.
    for (const Qt::Key key : keys)
        QTest::keyClick(window.windowHandle(), key);
    // Most rows of this test partly check that something does not happen, and an empty list
    // matches at once. The wait gives a stray page or click time to arrive.
    QTest::qWait(50);
    QCOMPARE(openedUrls, QList<QUrl>());
    QCOMPARE(clicks.count(), launches);
    QTRY_COMPARE(notices.titles.size(), launches);
    QVERIFY(window.isVisible());
    // With no focus widget the cast yields null and the check passes; it fails only when a push
    // button holds the focus.
    QVERIFY(!qobject_cast<QPushButton *>(QApplication::focusWidget()));
}

// Supplies main() with a QApplication, which widgets need. The class is declared in this source
// file, so its moc output is included after it.
QTEST_MAIN(tst_WindowChrome)
#include "tst_windowchrome.moc"
