#include "mainwindow.h"

#include "updaterservice.h"

#include <QLabel>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), updater(new UpdaterService(this))
{
    resize(1280, 720);
    auto *label = new QLabel(QStringLiteral("Zarvenor"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    QTimer::singleShot(500, updater, [this] { updater->startCheck(false); });
}

MainWindow::~MainWindow() = default;
