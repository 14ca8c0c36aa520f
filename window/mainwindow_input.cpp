// The window's own handling of keys and of the mouse: Enter, Return and Space press the play
// button (or the retry button in its place); a drag along the top edge moves the frameless window,
// and the window buttons minimise and close it.

#include "layoutscale.h"
#include "mainwindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace {
// The band along the window's top edge that moves the window, in design pixels; measured
// from the window's own top edge, not from the top of the centred canvas.
constexpr double dragStripDesignHeight = 80.0;
} // namespace

void MainWindow::buildWindowButtons()
{
    // The frame's duties, since the window has no system frame.
    const auto addButton = [this](const QString &text, const QString &objectName, int x) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(objectName);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        place(button, QRect(x, 15, 58, 58), 16);
        return button;
    };
    connect(addButton(QStringLiteral("\u2014"), QStringLiteral("windowButton"), 1450),
        &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(addButton(QStringLiteral("\u00d7"), QStringLiteral("closeButton"), 1518),
        &QPushButton::clicked, this, &QWidget::close);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool pressesDefault
        = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (pressesDefault && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key repeats: it starts one launch or check, not one per repeat.
        if (!event->isAutoRepeat()) {
            if (!retryButton->isHidden())
                retryButton->click();
            else if (playButton->isEnabled())
                playButton->click();
        }
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton
        && event->position().y() < dragStripDesignHeight * layoutScale(size())) {
        dragging = true;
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
