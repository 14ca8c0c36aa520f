#include "mainwindow.h"

#include "clientfolderlock.h"
#include "layoutscale.h"
#include "updaterservice.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int checkStartDelayMs = 500;
constexpr int iconDesignEdge = 48;
constexpr int minimumFontPixelSize = 9;
// The first size where it fits, and the smallest size the window can be made where that fits.
constexpr QSize preferredSize(1280, 720);
constexpr QSize minimumWindowSize(960, 540);

// Set on the window and so inherited by every child. Where it gives a font size (hero title,
// hero summary, window buttons) it wins over the scaled font of applyLayout.
const char windowSheet[]
    = "QLabel { color: #eee4d2; background: transparent; }"
      "QLabel#heading, QLabel#statusLabel, QLabel#percentLabel { color: #d9ad5c; "
      "font-family: \"Georgia\"; font-weight: 700; }"
      "QWidget#heroPanel { background: transparent; border: none; }"
      "QLabel#heroTitle { color: #e1ae54; font-family: \"Georgia\"; font-size: 28px; "
      "font-weight: 700; }"
      "QLabel#heroSummary { color: #eee7dc; font-family: \"Georgia\"; font-size: 17px; }"
      "QWidget#newsCard { background: transparent; border: none; }"
      "QLabel#cardTitle { color: #deb25f; font-family: \"Georgia\"; font-weight: 700; }"
      "QLabel#cardSummary { color: #eee7dc; font-family: \"Georgia\"; }"
      "QPushButton#windowButton, QPushButton#closeButton { border: 1px solid #8b662d; "
      "background: rgba(9, 13, 17, 235); border-radius: 2px; color: #d5a54b; "
      "font-family: \"Segoe UI\"; font-weight: 700; font-size: 24px; }"
      "QPushButton#windowButton:hover { background: rgba(87, 63, 26, 230); }"
      "QPushButton#closeButton:hover { background: rgba(112, 25, 17, 235); }"
      "QProgressBar { border: 1px solid #8b662d; background: rgba(4, 8, 12, 235); padding: 3px; }"
      "QProgressBar::chunk { border: 1px solid #f0bf55; background: qlineargradient(x1:0, y1:0, "
      "x2:0, y2:1, stop:0 #f6c34f, stop:0.5 #bd7811, stop:1 #6d3a05); }"
      "QLabel#resultLabel { color: #bcae92; }"
      "QLabel#versionLabel { color: #887b67; }"
      "QPushButton#playButton { border: 3px solid #d5a23b; color: #251300; "
      "font-family: \"Georgia\"; font-weight: 700; background: qlineargradient(x1:0, y1:0, x2:0, "
      "y2:1, stop:0 #f0be4c, stop:0.22 #cb8719, stop:0.78 #9a5709, stop:1 #5e3103); }"
      "QPushButton#playButton:hover { color: #140b00; border-color: #ffe28a; "
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffe17e, stop:0.4 #dda02d, "
      "stop:1 #8a4b06); }"
      "QPushButton#playButton:pressed { color: #4b2c05; padding-top: 4px; background: #a8640e; }"
      "QPushButton#playButton:disabled { color: #786947; border-color: #655237; "
      "background: rgba(67, 55, 36, 230); }"
      "QMessageBox { background-color: #111820; }"
      "QMessageBox QLabel { color: #e8dcc5; background: transparent; min-width: 440px; }"
      "QMessageBox QPushButton { min-width: 105px; min-height: 30px; padding: 3px 14px; "
      "color: #e4bd70; background-color: #17232e; border: 1px solid #8b662d; }"
      "QMessageBox QPushButton:hover { color: #ffe0a0; border-color: #d5a23b; "
      "background-color: #243442; }"
      "QMessageBox QPushButton:pressed { background-color: #0b1117; }"
      // The retry button takes the play button's place after a failure, in its look.
      "QPushButton#retryButton { border: 3px solid #d5a23b; color: #251300; "
      "font-family: \"Georgia\"; font-weight: 700; background: qlineargradient(x1:0, y1:0, x2:0, "
      "y2:1, stop:0 #f0be4c, stop:0.22 #cb8719, stop:0.78 #9a5709, stop:1 #5e3103); }"
      "QPushButton#retryButton:hover { color: #140b00; border-color: #ffe28a; "
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffe17e, stop:0.4 #dda02d, "
      "stop:1 #8a4b06); }"
      "QPushButton#retryButton:pressed { color: #4b2c05; padding-top: 4px; background: #a8640e; }"
      "QPushButton#retryButton:disabled { color: #786947; border-color: #655237; "
      "background: rgba(67, 55, 36, 230); }";
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Zarvenor Launcher"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Sized for the screen it opens on: a frameless window that does not fit cannot be resized
    // by the player to bring the play button back. Where even the usual minimum does not fit,
    // the minimum is what fits; the layout scales to any size.
    const QScreen *initialScreen = screen();
    const QRect first = initialScreen ? firstWindowGeometry(initialScreen->availableGeometry())
                                      : QRect(QPoint(0, 0), preferredSize);
    setMinimumSize(minimumWindowSize.boundedTo(first.size()));
    resize(first.size());
    if (initialScreen)
        move(first.topLeft());

    logoLabel = new QLabel(this);
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/assets/branding/logo.png")));
    logoLabel->setScaledContents(true);
    place(logoLabel, QRect(65, 40, 390, 390), 16);

    // In the order of the design table (layoutEntries): later children stack above earlier
    // ones, and the retry button comes last.
    buildNews();
    buildLinks();
    buildStatusArea();
    buildWindowButtons();
    buildRetryButton();

    setStyleSheet(QString::fromUtf8(windowSheet));
    applyLayout();

    updater = new UpdaterService(this);
    connect(updater, &UpdaterService::statusChanged, this, &MainWindow::handleUpdaterStatus);
    connect(updater, &UpdaterService::progressChanged, this, &MainWindow::handleUpdaterProgress);
    connect(updater, &UpdaterService::updateCompleted, this, &MainWindow::handleUpdaterCompleted);
    connect(updater, &UpdaterService::failed, this, &MainWindow::handleUpdaterFailure);

    // The folder's lock is let go when the check ends, after the window has shown the end.
    checkLock = new ClientFolderLock(this);
    connect(updater, &UpdaterService::updateCompleted, checkLock, &ClientFolderLock::release);
    connect(updater, &UpdaterService::failed, checkLock, &ClientFolderLock::release);

    // The version-first check; later ones only through the retry button. The service is the
    // context of both, so a window whose service is gone starts nothing.
    QTimer::singleShot(checkStartDelayMs, updater, [this] { beginCheck(); });
    connect(retryButton, &QPushButton::clicked, updater, [this] { retryCheck(); });
}

MainWindow::~MainWindow() = default;

QRect MainWindow::firstWindowGeometry(const QRect &available)
{
    // Multiples of 16 x 9 are the sizes of exactly 16:9, so the canvas fills the window.
    const int steps = std::max(
        1, std::min({preferredSize.width() / 16, available.width() / 16, available.height() / 9}));
    const QSize size(16 * steps, 9 * steps);
    return QRect(QPoint(available.x() + (available.width() - size.width()) / 2,
                     available.y() + (available.height() - size.height()) / 2),
        size);
}

void MainWindow::beginCheck()
{
    const QPointer<UpdaterService> service = updater;
    checkLock->acquire(service->clientDirectoryPath(), [service] {
        if (service)
            service->startCheck(false);
    });
}

void MainWindow::retryCheck()
{
    if (retryButton->isHidden() || !retryButton->isEnabled())
        return;
    // Pressed once: the check's first report brings the checking state back; while another
    // launcher still checks the folder the button waits, disabled.
    retryButton->setEnabled(false);
    beginCheck();
}

void MainWindow::showRetry(bool retry)
{
    retryButton->setVisible(retry);
    retryButton->setEnabled(retry);
    playButton->setVisible(!retry);
}

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Loaded at every paint; the pixmap cache keeps repeated loads of the resource cheap.
    const QPixmap background(QStringLiteral(":/assets/backgrounds/launcher_background.png"));
    if (!background.isNull())
        painter.drawPixmap(rect(), background);

    const double s = layoutScale(size());
    const int inset = std::max(5, roundHalfAway(10 * s));
    painter.setPen(QPen(QColor(151, 105, 38, 255), std::max(2, roundHalfAway(3 * s))));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
}

QLabel *MainWindow::createLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text, this);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

void MainWindow::place(QWidget *widget, const QRect &designRect, int fontPixelSize)
{
    layoutEntries.append(LayoutEntry {widget, designRect, fontPixelSize});
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    applyLayout();
}

void MainWindow::applyLayout()
{
    const double s = layoutScale(size());
    const double ox = (width() - 1600 * s) * 0.5;
    const double oy = (height() - 900 * s) * 0.5;

    for (const LayoutEntry &entry : std::as_const(layoutEntries)) {
        const QRect &r = entry.designRect;
        entry.widget->setGeometry(roundHalfAway(r.x() * s + ox), roundHalfAway(r.y() * s + oy),
            roundHalfAway(r.width() * s), roundHalfAway(r.height() * s));
        QFont font = entry.widget->font();
        font.setPixelSize(std::max(minimumFontPixelSize, roundHalfAway(entry.fontPixelSize * s)));
        entry.widget->setFont(font);
    }

    const int iconEdge = roundHalfAway(iconDesignEdge * s);
    for (const LayoutEntry &entry : std::as_const(layoutEntries)) {
        auto *button = qobject_cast<QPushButton *>(entry.widget);
        if (button && button != playButton && button != retryButton)
            button->setIconSize(QSize(iconEdge, iconEdge));
    }
}
