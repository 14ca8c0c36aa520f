// The painted pictures of the launcher window: background and border, the cover-cropped
// panels with their shading, and the foreground overlay.

#include "artwork.h"
#include "mainwindow.h"
#include "support/windowtesting.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace WindowTesting;

namespace {
// Source rectangles are computed in floating point; the examples give them to a tenth of a pixel.
bool nearlyEqual(const QRectF &a, const QRectF &b)
{
    const auto near = [](double x, double y) { return qAbs(x - y) < 0.06; };
    return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width())
        && near(a.height(), b.height());
}

QString describe(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

const QRgb borderColour = qRgb(151, 105, 38);

// A picture split into a red part and a green part (and, with a second split, a blue part)
// along its rows or columns, saved as PNG in `folder`.
QString splitPicture(const QTemporaryDir &folder, const QSize &size, Qt::Orientation splitAxis,
    int firstSplit, int secondSplit = -1)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int at = splitAxis == Qt::Vertical ? y : x;
            line[x] = at < firstSplit                   ? qRgb(255, 0, 0)
                : (secondSplit < 0 || at < secondSplit) ? qRgb(0, 255, 0)
                                                        : qRgb(0, 0, 255);
        }
    }
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    return image.save(path) ? path : QString();
}

enum Hue { Red, Green, Blue };

bool hasHue(QRgb pixel, Hue hue)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    switch (hue) {
    case Red:
        return r > g + 10 && r > b + 10;
    case Green:
        return g > r + 10 && g > b + 10;
    case Blue:
        return b > r + 10 && b > g + 10;
    }
    return false;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// A plain magenta parent, to see what a child paints over what lies below it.
class Backdrop : public QWidget
{
public:
    Backdrop() { resize(400, 300); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::magenta); }
};
} // namespace

Q_DECLARE_METATYPE(Qt::Orientation)

class tst_Artwork : public QObject
{
    Q_OBJECT

private slots:
    void windowBorder_data();
    void windowBorder();
    void backgroundCoversWindow_data();
    void backgroundCoversWindow();
    void coverSource_data();
    void coverSource();
    void coverCropPainted_data();
    void coverCropPainted();
    void overlaySource_data();
    void overlaySource();
    void overlayPainted_data();
    void overlayPainted();
    void foregroundLinesUp_data();
    void foregroundLinesUp();
    void panelFrame_data();
    void panelFrame();
    void onePixelPanel();
    void missingPicture();
};

void tst_Artwork::windowBorder_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<int>("inset");
    QTest::newRow("1280x720") << QSize(1280, 720) << 2 << 8;
    QTest::newRow("960x540") << QSize(960, 540) << 2 << 6;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 4 << 12;
    QTest::newRow("1600x700") << QSize(1600, 700) << 2 << 8;
    QTest::newRow("1280x900") << QSize(1280, 900) << 2 << 8;
}

// The border is the outline of the window rectangle adjusted by (c, c, -c - 1, -c - 1): its
// lines run through x = c, x = w - c - 1, y = c and y = h - c - 1, penWidth pixels thick.
void tst_Artwork::windowBorder()
{
    QFETCH(QSize, windowSize);
    QFETCH(int, penWidth);
    QFETCH(int, inset);

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, windowSize));
    const QImage image = window.grab().toImage();
    QCOMPARE(image.size(), windowSize);
    const int w = windowSize.width();
    const int h = windowSize.height();

    // Runs of border pixels across each side, away from the children.
    const auto run = [&](QPoint from, QPoint step, int length) {
        QList<int> hits;
        for (int i = 0; i < length; ++i) {
            const QPoint p = from + step * i;
            if (image.pixel(p) == borderColour)
                hits.append(i);
        }
        return hits;
    };
    const int span = inset + penWidth + 4;
    const QList<int> left = run(QPoint(0, h / 2), QPoint(1, 0), span);
    const QList<int> right = run(QPoint(w - 1, h / 2), QPoint(-1, 0), span);
    const QList<int> top = run(QPoint(inset + 20, 0), QPoint(0, 1), span);
    const QList<int> bottom = run(QPoint(inset + 20, h - 1), QPoint(0, -1), span);
    for (const QList<int> &hits : {left, right, top, bottom}) {
        QCOMPARE(hits.size(), penWidth);
        QCOMPARE(hits.last() - hits.first() + 1, penWidth);
    }
    QVERIFY(left.contains(inset));
    QVERIFY(top.contains(inset));
    QVERIFY(right.contains(inset)); // x = w - 1 - inset
    QVERIFY(bottom.contains(inset));
}

void tst_Artwork::backgroundCoversWindow_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("1600x700, margins left and right") << QSize(1600, 700);
    QTest::newRow("1280x900, margins above and below") << QSize(1280, 900);
    QTest::newRow("1280x720") << QSize(1280, 720);
}

// The background picture is stretched over the whole window, margins included, not only over
// the centred design canvas.
void tst_Artwork::backgroundCoversWindow()
{
    QFETCH(QSize, windowSize);

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, windowSize));
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    QImage expected(windowSize, QImage::Format_RGB32);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(expected.rect(),
            QPixmap(QStringLiteral(":/assets/backgrounds/launcher_background.png")));
    }
    const int w = windowSize.width();
    const int h = windowSize.height();
    // Outside the border, and inside it where no child lies (margins and corners).
    for (const QPoint p : {QPoint(2, 2), QPoint(w - 3, h - 3), QPoint(2, h / 2), QPoint(w / 2, 3),
             QPoint(w / 2, h - 3), QPoint(20, h - 20), QPoint(w - 20, h / 2)}) {
        const QRgb got = image.pixel(p);
        const QRgb want = expected.pixel(p);
        QVERIFY2(qAbs(qRed(got) - qRed(want)) <= 2 && qAbs(qGreen(got) - qGreen(want)) <= 2
                && qAbs(qBlue(got) - qBlue(want)) <= 2,
            qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(describe(got), describe(want))));
    }
}

void tst_Artwork::coverSource_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QRectF>("source");
    QTest::newRow("hero panel at 1280x720 crops top and bottom")
        << QSizeF(1672, 941) << QSize(840, 292) << QRectF(0, 179.9, 1672, 581.2);
    QTest::newRow("news card at 1280x720 crops left and right")
        << QSizeF(1672, 941) << QSize(272, 164) << QRectF(55.7, 0, 1560.7, 941);
    QTest::newRow("hero panel at design size")
        << QSizeF(1672, 941) << QSize(1050, 365) << QRectF(0, 179.9, 1672, 581.2);
    QTest::newRow("same aspect keeps the whole picture")
        << QSizeF(1600, 900) << QSize(800, 450) << QRectF(0, 0, 1600, 900);
    QTest::newRow("height 0 counts as 1")
        << QSizeF(100, 100) << QSize(50, 0) << QRectF(0, 49, 100, 2);
}

void tst_Artwork::coverSource()
{
    QFETCH(QSizeF, picture);
    QFETCH(QSize, panel);
    QFETCH(QRectF, source);

    const QRectF actual = coverSourceRect(picture, panel);
    QVERIFY2(nearlyEqual(actual, source), qPrintable(describe(actual)));
}

void tst_Artwork::coverCropPainted_data()
{
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<bool>("hero");
    QTest::addColumn<Qt::Orientation>("splitAxis");
    QTest::addColumn<int>("firstSplit"); // picture row or column
    QTest::addColumn<int>("secondSplit"); // picture row or column
    QTest::addColumn<int>("across"); // the panel column or row sampled
    QTest::addColumn<int>("firstEdge"); // where the first split shows in the panel
    QTest::addColumn<int>("secondEdge"); // where the second split shows in the panel

    // Source (0, 179.9, 1672, 581.2): picture row 200 shows at panel row 10.1, row 740 at 281.4.
    QTest::newRow("hero panel 840x292")
        << QSize(840, 292) << true << Qt::Vertical << 200 << 740 << 700 << 10 << 281;
    // Source (55.7, 0, 1560.7, 941): picture column 100 shows at panel column 7.7, column 1570
    // at 263.9.
    QTest::newRow("news card 272x164")
        << QSize(272, 164) << false << Qt::Horizontal << 100 << 1570 << 20 << 8 << 264;
}

void tst_Artwork::coverCropPainted()
{
    QFETCH(QSize, panel);
    QFETCH(bool, hero);
    QFETCH(Qt::Orientation, splitAxis);
    QFETCH(int, firstSplit);
    QFETCH(int, secondSplit);
    QFETCH(int, across);
    QFETCH(int, firstEdge);
    QFETCH(int, secondEdge);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = splitPicture(folder, QSize(1672, 941), splitAxis, firstSplit, secondSplit);
    QVERIFY(!path.isEmpty());
    ArtworkPanel widget(path, hero, nullptr);
    widget.resize(panel);
    const QImage image = widget.grab().toImage();
    QCOMPARE(image.size(), panel);

    const auto at = [&](int along) {
        return splitAxis == Qt::Vertical ? image.pixel(across, along) : image.pixel(along, across);
    };
    const struct
    {
        int along;
        Hue hue;
    } expectations[] = {
        {firstEdge - 3, Red},
        {firstEdge + 3, Green},
        {(firstEdge + secondEdge) / 2, Green},
        {secondEdge - 3, Green},
        {secondEdge + 3, Blue},
    };
    for (const auto &expected : expectations) {
        const QRgb pixel = at(expected.along);
        QVERIFY2(hasHue(pixel, expected.hue),
            qPrintable(QStringLiteral("at %1: %2").arg(expected.along).arg(describe(pixel))));
    }
}

void tst_Artwork::overlaySource_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSize>("overlay");
    QTest::addColumn<QRectF>("source");
    QTest::newRow("design size shows rows 28.6 to 761.1")
        << QSizeF(1672, 941) << QSize(1050, 460) << QRectF(0, 28.6, 1672, 732.5);
    QTest::newRow("1280x720 layout")
        << QSizeF(1672, 941) << QSize(840, 368) << QRectF(0, 28.6, 1672, 732.5);
    QTest::newRow("short picture starts at the top")
        << QSizeF(1672, 400) << QSize(1050, 460) << QRectF(0, 0, 1672, 400);
    QTest::newRow("empty picture") << QSizeF() << QSize(1050, 460) << QRectF();
    QTest::newRow("zero-height overlay") << QSizeF(1672, 941) << QSize(1050, 0) << QRectF();
}

void tst_Artwork::overlaySource()
{
    QFETCH(QSizeF, picture);
    QFETCH(QSize, overlay);
    QFETCH(QRectF, source);

    const QRectF actual = overlaySourceRect(picture, overlay);
    QVERIFY2(nearlyEqual(actual, source), qPrintable(describe(actual)));
}

void tst_Artwork::overlayPainted_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("firstSplit");
    QTest::addColumn<int>("secondSplit");
    QTest::addColumn<int>("firstEdge");
    QTest::addColumn<int>("secondEdge");

    // 1050 x 460 over rows 28.6 to 761.1 (k = 0.628): row 100 shows at 44.8, row 700 at 421.6.
    QTest::newRow("design size") << QSize(1672, 941) << 100 << 700 << 45 << 422;
    // Rows 0 to 400 stretched to the full 460: row 100 at 115, row 300 at 345.
    QTest::newRow("short picture stretched") << QSize(1672, 400) << 100 << 300 << 115 << 345;
}

void tst_Artwork::overlayPainted()
{
    QFETCH(QSize, picture);
    QFETCH(int, firstSplit);
    QFETCH(int, secondSplit);
    QFETCH(int, firstEdge);
    QFETCH(int, secondEdge);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = splitPicture(folder, picture, Qt::Vertical, firstSplit, secondSplit);
    QVERIFY(!path.isEmpty());
    HeroForegroundOverlay overlay(path, nullptr);
    overlay.resize(1050, 460);
    const QImage image = overlay.grab().toImage();

    const struct
    {
        int row;
        Hue hue;
    } expectations[] = {
        {0, Red},
        {firstEdge - 3, Red},
        {firstEdge + 3, Green},
        {secondEdge - 3, Green},
        {secondEdge + 3, Blue},
        {459, Blue},
    };
    for (const auto &expected : expectations) {
        const QRgb pixel = image.pixel(500, expected.row);
        QVERIFY2(hasHue(pixel, expected.hue),
            qPrintable(QStringLiteral("row %1: %2").arg(expected.row).arg(describe(pixel))));
    }
}

void tst_Artwork::foregroundLinesUp_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("960x540") << QSize(960, 540);
    QTest::newRow("1600x700") << QSize(1600, 700);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

// In the laid-out window the overlay ends where the hero panel ends, and at the picture row
// where the panel's crop of a picture of the same size ends.
void tst_Artwork::foregroundLinesUp()
{
    QFETCH(QSize, windowSize);

    MainWindow window;
    removeUpdater(window);
    QVERIFY(showAtSize(window, windowSize));
    QWidget *panel = window.findChild<QWidget *>(QStringLiteral("heroPanel"));
    QWidget *overlay = placedWidgets(window).at(6);
    QCOMPARE(overlay->x(), panel->x());
    QCOMPARE(overlay->width(), panel->width());
    QVERIFY(qAbs(overlay->geometry().bottom() - panel->geometry().bottom()) <= 1);
    QVERIFY(overlay->y() < panel->y());

    const QSizeF picture(1672, 941);
    const double panelEnd = coverSourceRect(picture, panel->size()).bottom();
    const double overlayEnd = overlaySourceRect(picture, overlay->size()).bottom();
    // One window pixel of rounding is about two picture rows.
    QVERIFY2(qAbs(panelEnd - overlayEnd) < 2.5,
        qPrintable(QStringLiteral("%1 vs %2").arg(panelEnd).arg(overlayEnd)));
}

void tst_Artwork::panelFrame_data()
{
    QTest::addColumn<bool>("hero");
    QTest::addColumn<QRgb>("frame");
    QTest::addColumn<int>("frameWidth");
    QTest::newRow("hero panel") << true << qRgb(154, 111, 40) << 2;
    QTest::newRow("news card") << false << qRgb(123, 83, 40) << 1;
}

void tst_Artwork::panelFrame()
{
    QFETCH(bool, hero);
    QFETCH(QRgb, frame);
    QFETCH(int, frameWidth);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = splitPicture(folder, QSize(160, 90), Qt::Vertical, 90);
    ArtworkPanel widget(path, hero, nullptr);
    widget.resize(320, 180);
    const QImage image = widget.grab().toImage();

    int thickness = 0;
    while (thickness < 10 && image.pixel(thickness, 90) == frame)
        ++thickness;
    QVERIFY(thickness >= frameWidth - 1 && thickness <= frameWidth);
    QCOMPARE(image.pixel(160, 0), frame);
    QCOMPARE(image.pixel(319, 90), frame);
    QCOMPARE(image.pixel(160, 179), frame);

    // Veil and gradients darken the picture: less at the top right than at the bottom left.
    const QRgb topRight = image.pixel(300, 20);
    const QRgb bottomLeft = image.pixel(10, 170);
    QVERIFY2(qRed(topRight) > 200 && qRed(topRight) < 255, qPrintable(describe(topRight)));
    QVERIFY2(qRed(bottomLeft) < 60, qPrintable(describe(bottomLeft)));
}

void tst_Artwork::onePixelPanel()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = splitPicture(folder, QSize(1672, 941), Qt::Vertical, 400);
    for (bool hero : {true, false}) {
        ArtworkPanel panel(path, hero, nullptr);
        panel.resize(1, 1);
        QCOMPARE(panel.grab().toImage().size(), QSize(1, 1));
    }
    HeroForegroundOverlay overlay(path, nullptr);
    overlay.resize(1, 1);
    QCOMPARE(overlay.grab().toImage().size(), QSize(1, 1));
}

// A picture that cannot be loaded: the panel paints only its shading and frame (it is an
// opaque widget, so what lies below is whatever its area held before), the overlay paints
// nothing and the widgets below show through.
void tst_Artwork::missingPicture()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString missing = folder.filePath(QStringLiteral("missing.png"));

    Backdrop backdrop;
    auto *panel = new ArtworkPanel(missing, false, &backdrop);
    panel->setGeometry(20, 20, 160, 100);
    auto *overlay = new HeroForegroundOverlay(missing, &backdrop);
    overlay->setGeometry(220, 20, 160, 100);
    backdrop.show();
    const QImage image = backdrop.grab().toImage();

    QCOMPARE(image.pixel(20, 20), qRgb(123, 83, 40));
    QCOMPARE(image.pixel(179, 119), qRgb(123, 83, 40));
    for (const QPoint p : {QPoint(220, 20), QPoint(300, 70), QPoint(379, 119)})
        QCOMPARE(image.pixel(p), qRgb(255, 0, 255));
#ifdef Q_OS_WIN
    QSKIP("the shading lies over what the panel's area held before, which the Windows backing "
          "store leaves as it was (the backdrop's red, now and then): no dark veil to check");
#endif
    const QRgb veiled = image.pixel(100, 30);
    QVERIFY2(qRed(veiled) < 40 && qGreen(veiled) < 40 && qBlue(veiled) < 40,
        qPrintable(describe(veiled)));
}

QTEST_MAIN(tst_Artwork)
#include "tst_artwork.moc"
