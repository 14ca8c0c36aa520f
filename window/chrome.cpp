/*
 * Builds the site's web addresses, makes styled link buttons from a picture and an address, and
 * handles the window's keys and mouse. A link button takes its icon from the margin trimming and
 * hands its address to the desktop when clicked. A drag runs through three handlers that share
 * dragging and dragOffset: a left press in the top band stores the grab point, moves reposition
 * the window from it, and a release ends it.
 */
#include "chrome.h"

#include "buildconfig.h"
#include "layoutscale.h"
#include "mainwindow.h"

#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace {
// The band along the window's top edge that moves the window, in design pixels; measured
// from the window's own top edge, not from the top of the centred canvas.
constexpr double dragStripDesignHeight = 80.0;
constexpr int transparentAlphaLimit = 8;
constexpr int linkIconDesignEdge = 48;

QUrl sitePage(const char *suffix)
{
    return QUrl(QStringLiteral("https://%1/").arg(BuildConfig::siteHost()) + QLatin1String(suffix),
        QUrl::TolerantMode);
}

// Gives no font size, so the scaled one that applyLayout sets stays in force.
const char linkButtonSheet[]
    = "QPushButton { border: 1px solid #9b7130; border-left: 3px solid #c39039; color: #e4bd70; "
      "font-family: \"Georgia\"; font-weight: 700; text-align: left; padding-left: 22px; "
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(25, 36, 48, 245), "
      "stop:0.5 rgba(12, 20, 29, 248), stop:1 rgba(7, 12, 18, 250)); }"
      "QPushButton:hover { color: #ffe0a0; border-color: #e1ad54; background: "
      "qlineargradient(x1:0, "
      "y1:0, x2:0, y2:1, stop:0 rgba(42, 55, 68, 250), stop:1 rgba(12, 20, 29, 250)); }"
      "QPushButton:pressed { color: #c99a43; padding-top: 2px; background: rgba(5, 10, 15, 250); }"
      "QPushButton:disabled { color: #776747; border-color: #54462f; "
      "background: rgba(10, 14, 18, 220); }";
} // namespace

const QUrl siteRootUrl = sitePage("");
const QUrl accountCreationUrl = sitePage("?account/create");
const QUrl accountManagementUrl = sitePage("?account/manage");

QPixmap trimTransparentMargins(const QString &imagePath)
{
    // The scan line cast below needs this format, one QRgb per pixel; a failed load stays null
    // through the conversion.
    const QImage image = QImage(imagePath).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return QPixmap();

    // The bounds start inverted: the first visible pixel replaces all four, and if there is none
    // maxX stays -1, below minX.
    int minX = image.width();
    int minY = image.height();
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > transparentAlphaLimit) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < minX || maxY < minY)
        return QPixmap::fromImage(image);
    // Both bounds are inclusive, hence the + 1: columns 10 to 57 give a width of 48.
    return QPixmap::fromImage(image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1));
}

QPushButton *MainWindow::createLinkButton(
    const QString &text, const QString &iconPath, const QUrl &url)
{
    auto *button = new QPushButton(QIcon(trimTransparentMargins(iconPath)), text, this);
    // A starting size only: applyLayout sets the scaled edge once the button is placed.
    button->setIconSize(QSize(linkIconDesignEdge, linkIconDesignEdge));
    button->setCursor(Qt::PointingHandCursor);
    // No keyboard focus: the window draws no focus mark, and a key press must never open a page
    // through a button the player cannot see chosen.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QString::fromUtf8(linkButtonSheet));
    // Whether a browser opened is not reported to the user.
    connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
    return button;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool pressesDefault
        = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Enter on the numeric keypad carries KeypadModifier, so that one is ignored; with Ctrl, Shift
    // or Alt held the key goes to the base class.
    if (pressesDefault && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key repeats: it starts one launch, not one per repeat.
        if (!event->isAutoRepeat() && playButton->isEnabled())
            playButton->click();
        // Consumed even when the play button is disabled or the key repeats.
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    // At 1280 x 720 the scale is 0.8, so a left press above y = 64 starts a drag.
    if (event->button() == Qt::LeftButton
        && event->position().y() < dragStripDesignHeight * layoutScale(size())) {
        dragging = true;
        // Global coordinates, since the window moves under the cursor: a grab at (500, 130) with
        // the frame at (400, 100) stores (100, 30), and a cursor at (520, 140) then puts the
        // window at (420, 110).
        dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset);
        event->accept();
        return;
    }
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    QMainWindow::mouseReleaseEvent(event);
}
